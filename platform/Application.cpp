#include "Application.h"

#include <QDir>
#include <QIcon>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>
#include <QWidget>

#include <cstdio>
#include <exception>

TApplication *Application = nullptr;

TApplication::TApplication(int &argc, char **argv)
    : FQtApp(argc, argv)
{
    Application = this;
}

TApplication::~TApplication()
{
    FForms.clear();
    if (Application == this)
        Application = nullptr;
}

// The name the desktop knows the program by: its launcher is epitrochoid.desktop and its icon
// in the icon theme is epitrochoid.
static const QString DesktopId = QStringLiteral("epitrochoid");

// The forms are written in Simplified Chinese; Qt's own dialogs (the colour chooser, message
// boxes) speak the same language whatever the user's locale, or they would be the only
// English beside a Chinese panel.
static const QString FormsLanguage = QStringLiteral("zh_CN");

void TApplication::Initialize()
{
    QCoreApplication::setApplicationName(DesktopId);
    QCoreApplication::setApplicationVersion(QStringLiteral(EPITROCHOID_VERSION));
    QGuiApplication::setDesktopFileName(DesktopId);

    // PNG renders of the scalable icon, one per size: no SVG plugin is needed to show them.
    QIcon icon;
    const QDir icons(QStringLiteral(":/icons"));
    for (const QString &file : icons.entryList({DesktopId + QStringLiteral("-*.png")}))
        icon.addFile(icons.filePath(file));
    QApplication::setWindowIcon(icon);

    const QString translations = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (FQtTranslator.load(QStringLiteral("qtbase_") + FormsLanguage, translations))
        QCoreApplication::installTranslator(&FQtTranslator);
    else
        std::fprintf(stderr, "Qt's translations for %s are not installed in %s: Qt's dialogs will be in English.\n",
                     qPrintable(FormsLanguage), qPrintable(translations));
}

int TApplication::Run()
{
    for (auto &create : FPendingForms)
        FForms.push_back(create());
    FPendingForms.clear();
    if (FForms.empty())
        return 0;
    FForms.front()->show();
    return QApplication::exec();
}

void TApplication::HandleException(const QString &Message)
{
    if (OnException)
        OnException(Message);
    else
        ShowException(Message);
}

void TApplication::ShowException(const QString &Message)
{
    // Repeats of the message while its box is still open (a drag raises one per move) are merged.
    if (FExceptionBox && FExceptionBox->text() == Message)
        return;
    std::fprintf(stderr, "%s\n", qPrintable(Message));
    if (FExceptionBox)
        FExceptionBox->close();
    // Non-modal: a modal box would run a nested loop in the middle of the user's drag.
    auto *box = new QMessageBox(QMessageBox::Critical, QCoreApplication::applicationName(),
                                Message, QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
    FExceptionBox = box;
}

static void ReportException(const QString &Message)
{
    if (Application)
        Application->HandleException(Message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(Message));
}

void Raise(const TNotifyEvent &Event, TObject *Sender)
{
    if (!Event)
        return;
    try {
        Event(Sender);
    } catch (const std::exception &e) {
        ReportException(QString::fromUtf8(e.what()));
    } catch (...) {
        ReportException(QStringLiteral("Unknown exception"));
    }
}
