#include "Application.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QRegularExpression>
#include <QIcon>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QThreadPool>
#include <QTimer>
#include <QTranslator>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

TApplication *Application = nullptr;

namespace {

// A message Qt logs while connecting to the window system. Messages are held back until it is
// known whether the connection succeeded.
struct THeldMessage {
    QtMsgType Type;
    QByteArray File, Function, Category;
    int Line;
    QString Text;
};
std::mutex HeldMessagesLock;
std::vector<THeldMessage> HeldMessages;
QtMessageHandler PassOn = nullptr;   // the handler installed before ours (Qt's own)
QString ProgramName;
QString PlatformArgument;   // the value of -platform, saved because Qt removes it from the arguments

// The settings that told Qt which window system to connect to.
QStringList WindowSystemSettings()
{
    QStringList settings;
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (const QString value = qEnvironmentVariable(name); !value.isEmpty())
            settings << QStringLiteral("%1=%2").arg(QLatin1String(name), value);
    if (!PlatformArgument.isEmpty())
        settings << QStringLiteral("-platform %1").arg(PlatformArgument);
    return settings;
}

// The message shown when no window system can be opened: what is missing and what to do about it.
QString NoWindowSystemMessage()
{
    QStringList settings = WindowSystemSettings();
    const bool noDisplay = qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (noDisplay)
        settings.prepend(QStringLiteral("neither DISPLAY nor WAYLAND_DISPLAY is set"));
    // If only Wayland was requested, the program needs a compositor whatever DISPLAY says.
    const QString platform = PlatformArgument.isEmpty() ? qEnvironmentVariable("QT_QPA_PLATFORM") : PlatformArgument;
    const QStringList platforms = platform.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    const bool waylandOnly = !platforms.isEmpty()
        && std::all_of(platforms.begin(), platforms.end(), [](const QString &Name) { return Name.startsWith(QLatin1String("wayland")); });
    QString advice = QStringLiteral("set DISPLAY");
    if (waylandOnly)
        advice = QStringLiteral("set WAYLAND_DISPLAY to a Wayland compositor that is running");
    else if (!noDisplay)
        advice += QStringLiteral(" to a display that is running");
    return QStringLiteral("%1: %2 (%3). Start it from a desktop session, or %4.")
        .arg(ProgramName,
             noDisplay ? QStringLiteral("no display to open its window on") : QStringLiteral("cannot open its window on the display"),
             settings.join(QStringLiteral(", ")), advice);
}

// The platform plugins that Qt was asked for but could not find, taken from the warnings it logged
// before the fatal message.
QStringList PlatformsNotFound(const std::vector<THeldMessage> &Messages)
{
    static const QRegularExpression notFound(QStringLiteral("^Could not find the Qt platform plugin \"([^\"]*)\""));
    QStringList names;
    for (const THeldMessage &held : Messages)
        if (const QRegularExpressionMatch match = notFound.match(held.Text); match.hasMatch())
            names << match.captured(1);
    return names;
}

// The message shown when a display exists but the requested platform plugin does not: which plugin
// is missing, which ones are available, and which package provides the Wayland plugin.
QString PlatformNotFoundMessage(const QStringList &Missing, const QString &Fatal)
{
    static const QRegularExpression availableLine(QStringLiteral("Available platform plugins are: (.*)\\."));
    const QString available = availableLine.match(Fatal).captured(1);
    QStringList quoted;
    for (const QString &name : Missing)
        quoted << QLatin1Char('"') + name + QLatin1Char('"');
    QString message = QStringLiteral("%1: Qt's platform plugin %2 is not installed (%3). ")
                          .arg(ProgramName, quoted.join(QStringLiteral(", ")), WindowSystemSettings().join(QStringLiteral(", ")));
    if (available.isEmpty()) {
        QStringList places;
        for (const QString &path : QCoreApplication::libraryPaths())
            places << path + QStringLiteral("/platforms");
        message += QStringLiteral("No platform plugin is installed where Qt looks (%1).").arg(places.join(QStringLiteral(", ")));
    } else {
        message += QStringLiteral("Installed are: %1.").arg(available);
    }
    if (std::any_of(Missing.begin(), Missing.end(), [](const QString &Name) { return Name.startsWith(QLatin1String("wayland")); }))
        message += QStringLiteral(" Wayland's comes with Debian's package qt6-wayland.");
    if (!available.isEmpty())
        message += QStringLiteral(" Choose an installed one with QT_QPA_PLATFORM or -platform.");
    return message;
}

// Passes the held messages on to Qt's own handler, in their original order.
void PassOnHeld(const std::vector<THeldMessage> &Messages)
{
    const auto text = [](const QByteArray &Item) { return Item.isNull() ? nullptr : Item.constData(); };
    for (const THeldMessage &held : Messages)
        PassOn(held.Type, QMessageLogContext(text(held.File), held.Line, text(held.Function), text(held.Category)),
               held.Text);
}

// If Qt cannot open the window system, it logs a fatal message and aborts, and its advice (to
// reinstall) fits neither a missing display nor a missing plugin. Instead, the user gets one line
// saying what is missing; if a display exists, Qt's own messages follow it. The process exits here,
// inside Qt's constructor, with _exit, so that no exit-time code of Qt's or ours runs.
void HoldMessage(QtMsgType Type, const QMessageLogContext &Context, const QString &Text)
{
    std::vector<THeldMessage> held;
    {
        const std::lock_guard lock(HeldMessagesLock);
        if (Type != QtFatalMsg) {
            HeldMessages.push_back({Type, Context.file, Context.function, Context.category, Context.line, Text});
            return;
        }
        held.swap(HeldMessages);
    }
    qInstallMessageHandler(PassOn);
    const bool noDisplay = qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    const QStringList missing = noDisplay ? QStringList() : PlatformsNotFound(held);
    if (missing.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(NoWindowSystemMessage()));
    } else {
        std::fprintf(stderr, "%s\n", qPrintable(PlatformNotFoundMessage(missing, Text)));
        PassOnHeld(held);
        PassOn(Type, Context, Text);
    }
    std::fflush(stderr);
    ::_exit(1);
}

std::unique_ptr<QApplication> OpenWindowSystem(int &argc, char **argv)
{
    ProgramName = QString::fromLocal8Bit(argc > 0 ? argv[0] : "").section(QLatin1Char('/'), -1);
    for (int i = 1; i + 1 < argc; ++i)
        if (qstrcmp(argv[i], "-platform") == 0 || qstrcmp(argv[i], "--platform") == 0)
            PlatformArgument = QString::fromLocal8Bit(argv[i + 1]);
    PassOn = qInstallMessageHandler(HoldMessage);
    auto application = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(PassOn);
    const std::lock_guard lock(HeldMessagesLock);
    PassOnHeld(HeldMessages);
    HeldMessages.clear();
    return application;
}

// The SIGTERM handler writes a byte to this pipe, which the event loop watches, because a signal
// handler must not call Qt.
int TerminatePipe[2] = {-1, -1};

void OnTerminate(int)
{
    const int interrupted = errno;   // restored below for the code the signal interrupted
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = ::write(TerminatePipe[1], &byte, 1);
    errno = interrupted;
}

// An ending session (a logout, a service manager, `kill`) asks its programs to quit with SIGTERM.
// The windows then close as if the user had closed them, and the program exits with status 0.
std::unique_ptr<QSocketNotifier> CloseWindowsOnTerminate()
{
    if (::pipe2(TerminatePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return nullptr;
    auto notifier = std::make_unique<QSocketNotifier>(TerminatePipe[0], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [] {
        char byte;
        while (::read(TerminatePipe[0], &byte, 1) > 0) {
        }
        QApplication::closeAllWindows();
        // Not quit(): Qt 6 refuses to quit while a window ignores its close event.
        QCoreApplication::exit(0);
    });
    struct sigaction action = {};
    action.sa_handler = OnTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    return notifier;
}

void StopClosingWindowsOnTerminate()
{
    std::signal(SIGTERM, SIG_DFL);
    for (int &end : TerminatePipe) {
        if (end >= 0)
            ::close(end);
        end = -1;
    }
}

// Without a window manager, nothing reactivates a window when a dialog closes: no window has the
// keyboard focus, and the window's shortcuts do nothing until the user clicks it. So when a dialog
// is hidden and deactivated, this filter activates the next window once the hiding is done, as a
// window manager would: a modal dialog that is still open, otherwise the dialog's owner window.
// It does nothing if a window manager has already activated a window by then.
class TDialogCloseWatch : public QObject {
protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        const auto *dialog = Event->type() == QEvent::WindowDeactivate ? qobject_cast<QWidget *>(Watched) : nullptr;
        if (dialog && dialog->windowType() == Qt::Dialog && dialog->isHidden()) {
            const QPointer<QWidget> owner = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
            QTimer::singleShot(0, this, [owner] {
                if (QApplication::activeWindow())
                    return;
                QWidget *next = QApplication::activeModalWidget();
                if (!next)
                    next = owner;
                if (next && next->isVisible())
                    next->activateWindow();
            });
        }
        return QObject::eventFilter(Watched, Event);
    }
};

} // namespace

TApplication::TApplication(int &argc, char **argv)
    : FQtApp(OpenWindowSystem(argc, argv))
    , FTerminateNotifier(CloseWindowsOnTerminate())
    , FDialogCloseWatch(std::make_unique<TDialogCloseWatch>())
{
    Application = this;
    FQtApp->installEventFilter(FDialogCloseWatch.get());
    // Saving to a pipe whose reader has gone away fails with EPIPE, which the save reports as an
    // error. Without this, SIGPIPE would end the program and close the window.
    std::signal(SIGPIPE, SIG_IGN);
}

TApplication::~TApplication()
{
    FForms.clear();
    FTerminateNotifier.reset();
    StopClosingWindowsOnTerminate();
    if (Application == this)
        Application = nullptr;
}

void TApplication::Initialize()
{
    // The icon comes as PNG images rendered from the SVG, one per size, so that no SVG plugin is
    // needed to show it.
    QIcon icon;
    const QDir icons(QStringLiteral(":/icons"));
    for (const QString &file : icons.entryList({QGuiApplication::desktopFileName() + QStringLiteral("-*.png")}))
        icon.addFile(icons.filePath(file));
    QApplication::setWindowIcon(icon);

    if (FormsLanguage.isEmpty())
        return;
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
    const int status = QApplication::exec();
    const QDeadlineTimer ending(EndingWaitMs);
    FForms.clear();
    if (!QThreadPool::globalInstance()->waitForDone(int(std::max<qint64>(0, ending.remainingTime())))) {
        if (OnWorkLeft)
            OnWorkLeft();
        std::fflush(nullptr);
        ::_exit(status);
    }
    return status;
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
    // Ignore repeats of the message while its box is still open (a drag raises one per mouse move).
    if (FExceptionBox && FExceptionBox->text() == Message)
        return;
    std::fprintf(stderr, "%s\n", qPrintable(Message));
    if (FExceptionBox)
        FExceptionBox->close();
    // The box is not modal, because a modal box would run a nested event loop in the middle of the
    // user's drag. Its parent is the main form, so the window system keeps it above the form
    // (Wayland can only place it that way), and closing the form ends the program even while the
    // box is open.
    QWidget *form = FForms.empty() ? nullptr : FForms.front().get();
    auto *box = new QMessageBox(QMessageBox::Critical, QCoreApplication::applicationName(), Message,
                                QMessageBox::Ok, form);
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
