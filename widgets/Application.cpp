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

// Qt's messages while it opens the window system, held back until it is known whether there is one.
struct THeldMessage {
    QtMsgType Type;
    QByteArray File, Function, Category;
    int Line;
    QString Text;
};
std::mutex HeldMessagesLock;
std::vector<THeldMessage> HeldMessages;
QtMessageHandler PassOn = nullptr;   // the handler before ours: Qt's own
QString ProgramName;
QString PlatformArgument;   // -platform's value: Qt takes it out of the arguments

// What told Qt where to open the window.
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

// What the user reads when there is no window system to open: what is missing, and what to do.
QString NoWindowSystemMessage()
{
    QStringList settings = WindowSystemSettings();
    const bool noDisplay = qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (noDisplay)
        settings.prepend(QStringLiteral("neither DISPLAY nor WAYLAND_DISPLAY is set"));
    // Asked for Wayland alone, the program needs a compositor, whatever DISPLAY says.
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

// The platform plugins Qt was asked for and did not find, as its warnings before the fatal message name them.
QStringList PlatformsNotFound(const std::vector<THeldMessage> &Messages)
{
    static const QRegularExpression notFound(QStringLiteral("^Could not find the Qt platform plugin \"([^\"]*)\""));
    QStringList names;
    for (const THeldMessage &held : Messages)
        if (const QRegularExpressionMatch match = notFound.match(held.Text); match.hasMatch())
            names << match.captured(1);
    return names;
}

// What the user reads when the display is there but the platform plugin asked for is not: which
// one, which ones are, and where Wayland's comes from.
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

// Passes the held messages on to Qt's own handler, in their order.
void PassOnHeld(const std::vector<THeldMessage> &Messages)
{
    const auto text = [](const QByteArray &Item) { return Item.isNull() ? nullptr : Item.constData(); };
    for (const THeldMessage &held : Messages)
        PassOn(held.Type, QMessageLogContext(text(held.File), held.Line, text(held.Function), text(held.Category)),
               held.Text);
}

// Qt's fatal message while it opens the window system is followed by an abort, and its advice
// (reinstall) fits neither a missing display nor a missing plugin: the user reads one line on
// what is missing instead. With a display there, Qt's own words follow it. The process ends here,
// inside Qt's constructor: no exit-time code of Qt's or ours may run.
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

// SIGTERM, turned into a byte on a pipe that the event loop watches: a signal handler may not call Qt.
int TerminatePipe[2] = {-1, -1};

void OnTerminate(int)
{
    const int interrupted = errno;   // of the code the signal interrupted
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = ::write(TerminatePipe[1], &byte, 1);
    errno = interrupted;
}

// A session that ends (a logout, a service manager, `kill`) asks its programs to end with SIGTERM:
// the windows close as when the user closes them, and the program ends with status 0.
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
        // Not quit(): Qt 6 refuses it while a window ignores its close.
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

// Without a window manager nothing gives the keyboard back when a dialog closes: the focus goes
// to no window, and the window's shortcuts do nothing until the user clicks it. A dialog that
// loses the activation as it hides hands it on, as a window manager would, once the hiding is
// done: to the modal dialog still open, if any, else to the window it belongs to; unless a window
// manager has passed it on by then.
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
    // A picture saved to a pipe whose reader goes away fails with EPIPE, which the save words;
    // the signal would end the program with the window.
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
    // PNG renders of the scalable icon, one per size: no SVG plugin is needed to show them.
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
    // Repeats of the message while its box is still open (a drag raises one per move) are merged.
    if (FExceptionBox && FExceptionBox->text() == Message)
        return;
    std::fprintf(stderr, "%s\n", qPrintable(Message));
    if (FExceptionBox)
        FExceptionBox->close();
    // Non-modal: a modal box would run a nested loop in the middle of the user's drag. The main
    // form is its parent: the window system keeps it above the form (Wayland places it only so),
    // and closing the form ends the program, box or not.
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
