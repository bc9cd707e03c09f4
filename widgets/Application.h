#pragma once

#include "Component.h"

#include <QApplication>
#include <QPointer>
#include <QTranslator>

#include <functional>
#include <memory>
#include <vector>

class QMessageBox;
class QSocketNotifier;
class QWidget;

// The application object. It owns Qt's application and the forms, runs the event loop, and
// handles exceptions that escape an event handler (Qt cannot propagate them through its loop).
// When a dialog closes, it reactivates the window the dialog belongs to, with or without a window
// manager.
class TApplication {
public:
    // Connects to the window system Qt chooses (QT_QPA_PLATFORM, or Qt's default). If none can be
    // opened, prints one line to stderr and exits with status 1.
    TApplication(int &argc, char **argv);
    ~TApplication();

    // The language of the forms' texts ("zh_CN"). Qt's own dialogs (the colour chooser, message
    // boxes) are translated into it whatever the user's locale, so that they do not show a second
    // language next to the forms. If empty, Qt's dialogs follow the locale.
    QString FormsLanguage;

    // Sets the program's icon on the windows (the images :/icons/<desktop id>-<size>.png) and
    // installs the translation of Qt's own dialogs into the forms' language.
    void Initialize();

    // Registers a form class; Run creates it and stores it in Reference. The first one
    // registered becomes the main window.
    template <class TFormClass>
    void CreateForm(TFormClass *&Reference)
    {
        FPendingForms.push_back([&Reference] {
            auto form = std::make_unique<TFormClass>();
            Reference = form.get();
            return std::unique_ptr<QWidget>(std::move(form));
        });
    }

    // Creates the registered forms, shows the main one and runs the event loop until it is closed,
    // either by the user or by SIGTERM, which an ending desktop session sends to its programs.
    // Then the forms are destroyed, which cancels anything they run (such as a save), and Run waits
    // for the work on Qt's thread pool, at most EndingWaitMs after the loop ends. Work still
    // running after that is stuck where a cancel cannot reach it (a driver that ignores O_NONBLOCK,
    // a hung network file system), so the process calls OnWorkLeft and exits at once with the
    // loop's status.
    int Run();
    static constexpr int EndingWaitMs = 1500;
    // Cleans up what must not outlive work still running at exit (the temporary files of a save).
    std::function<void()> OnWorkLeft;

    void HandleException(const QString &Message);
    // Called by HandleException; ShowException by default, and tests may replace it.
    std::function<void(const QString &Message)> OnException;
    void ShowException(const QString &Message);

private:
    std::unique_ptr<QApplication> FQtApp;
    std::unique_ptr<QSocketNotifier> FTerminateNotifier;   // closes the windows on SIGTERM
    std::unique_ptr<QObject> FDialogCloseWatch;   // reactivates the owner window when a dialog closes
    QTranslator FQtTranslator;
    std::vector<std::function<std::unique_ptr<QWidget>()>> FPendingForms;
    std::vector<std::unique_ptr<QWidget>> FForms;
    QPointer<QMessageBox> FExceptionBox;
};

extern TApplication *Application;

// Calls an event handler. Any exception it throws goes to the application's exception handler,
// or to stderr if there is no application object.
void Raise(const TNotifyEvent &Event, TObject *Sender);
