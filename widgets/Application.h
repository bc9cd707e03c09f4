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

// The application object: owns Qt's application and the forms, runs the event loop, and is
// where exceptions that escape an event handler end up (Qt cannot carry them through its loop).
// When a dialog closes, the window it belongs to is active again, with or without a window manager.
class TApplication {
public:
    // Opens the window system Qt chooses (QT_QPA_PLATFORM, or Qt's default). When there is none
    // to open, says so in one line on stderr and ends the process with status 1.
    TApplication(int &argc, char **argv);
    ~TApplication();

    // The language the forms are written in ("zh_CN"): Qt's own dialogs (the colour chooser,
    // message boxes) speak it too, whatever the user's locale, or they would be the only other
    // language beside the forms. Empty: Qt's dialogs follow the locale.
    QString FormsLanguage;

    // Gives the windows the program's icon, the renders :/icons/<desktop id>-<size>.png, and makes
    // Qt's own dialogs speak the forms' language.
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

    // Creates the registered forms, shows the main one and runs the loop until it is closed: by
    // the user, or by SIGTERM, with which a session that ends asks its programs to end. Then the
    // forms go, and with them what they run (a save is cancelled), and work on Qt's thread pool
    // is waited for, EndingWaitMs at most from the loop's end. Work still running then is stuck
    // where a cancel cannot reach (a driver that ignores O_NONBLOCK, a network file system that
    // hangs): the process ends at once with the loop's status, after OnWorkLeft.
    int Run();
    static constexpr int EndingWaitMs = 1500;
    // What must not outlive work left running at the end (the temporary files of a save).
    std::function<void()> OnWorkLeft;

    void HandleException(const QString &Message);
    // Replaceable; by default ShowException.
    std::function<void(const QString &Message)> OnException;
    void ShowException(const QString &Message);

private:
    std::unique_ptr<QApplication> FQtApp;
    std::unique_ptr<QSocketNotifier> FTerminateNotifier;   // SIGTERM closes the windows
    std::unique_ptr<QObject> FDialogCloseWatch;   // a dialog that closes gives the activation back
    QTranslator FQtTranslator;
    std::vector<std::function<std::unique_ptr<QWidget>()>> FPendingForms;
    std::vector<std::unique_ptr<QWidget>> FForms;
    QPointer<QMessageBox> FExceptionBox;
};

extern TApplication *Application;

// Calls an event handler; anything it throws goes to the application's exception handler
// (or to stderr when there is no application object).
void Raise(const TNotifyEvent &Event, TObject *Sender);
