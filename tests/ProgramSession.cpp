/*
 * Drives the program under test in an X server started for it: builds its environment, starts it,
 * finds its window, and then works it with keys, clicks and close requests sent through the X
 * client connection. Start fills in Window and WindowRect, which the later steps rely on, so it
 * has to succeed before a dialog is opened or the window is closed. Waiting is done by polling
 * with a time limit, and a step that does not come is reported through the return value.
 */
#include "ProgramSession.h"

#include <QDebug>
#include <QDir>
#include <QHash>

// The members are initialised in the order they are declared, so Root is ready before RuntimeDir
// and Server use it. An empty Root is kept empty, because QDir would turn it into the current
// directory; this->Root is the cleaned member, where plain Root is the parameter.
TProgramSession::TProgramSession(int Ratio, QSize Screen, const QString &Root)
    : Ratio(Ratio)
    , Screen(Screen)
    , Root(Root.isEmpty() ? QString() : QDir::cleanPath(QDir(Root).absolutePath()))
    , Path(EPITROCHOID_PATH)
    , RuntimeDir(this->Root.isEmpty() ? QDir::tempPath() + "/runtime-XXXXXX" : this->Root + "/tmp/runtime-XXXXXX")
    , Server(Screen * Ratio, 24, this->Root)
    , Client(Server.display())
{
}

TProgramSession::~TProgramSession()
{
    if (Program.state() == QProcess::NotRunning)
        return;
    // Asked to close first, so that the program can end by itself; it is killed only after 3
    // seconds.
    Client.closeWindow(Window);
    if (!Program.waitForFinished(3000)) {
        Program.kill();
        Program.waitForFinished(3000);
    }
}

// With a root, its prefix is cut from the runtime directory: for the root /srv/deb,
// /srv/deb/tmp/runtime-abc is passed as /tmp/runtime-abc.
void TProgramSession::Launch()
{
    QProcessEnvironment environment = Server.environment();
    if (!Root.isEmpty()) {
        // What a user's session in that root would hand the program.
        environment = QProcessEnvironment();
        environment.insert("DISPLAY", Server.display());
        environment.insert("HOME", "/root");
        environment.insert("PATH", "/usr/local/bin:/usr/bin:/bin");
    }
    environment.insert("LC_ALL", Locale);
    // As a desktop session has it; seen from inside the root when there is one.
    environment.insert("XDG_RUNTIME_DIR", RuntimeDir.path().mid(Root.size()));
    if (Ratio != 1)
        environment.insert("QT_SCALE_FACTOR", QString::number(Ratio));
    // Inserted last, so that a variable set here replaces one of the same name from above.
    environment.insert(ExtraEnvironment);
    Program.setProcessEnvironment(environment);
    if (Root.isEmpty())
        Program.start(Path, Arguments);
    else
        Program.start("chroot", {Root, "/usr/bin/epitrochoid"});
}

bool TProgramSession::Start()
{
    Launch();
    if (!RuntimeDir.isValid() || !Program.waitForStarted(5000))
        return false;
    Window = Client.waitForWindow(Title, 10000);
    WindowRect = Client.geometry(Window);
    return Window != 0;
}

bool TProgramSession::ClosesCleanly(int TimeoutMs)
{
    Client.closeWindow(Window);
    const bool clean = EndsCleanly(Program, TimeoutMs);
    Client.mouseRelease();   // in case a test left the button down
    return clean;
}

bool TProgramSession::StartWithKeyboard(bool WindowManager, const std::function<bool()> &FirstPictureShown)
{
    // The manager has to be there before the program; the click below then uses the WindowRect
    // that AwaitFramed has renewed.
    if (WindowManager)
        StartWindowManager();
    if (!Start() || (WindowManager && !AwaitFramed()) || !FirstPictureShown())
        return false;
    Client.click(WindowRect.topLeft() + QPoint(20, 20));
    return waitUntil([this] { return Client.hasFocus(Window); }, 3000);
}

bool TProgramSession::AwaitFramed(int TimeoutMs)
{
    const QPoint centre = QRect(QPoint(0, 0), Screen * Ratio).center();
    const bool framed = waitUntil(
        [&] {
            const QMargins frame = Client.frameExtents(Window);
            const QRect outer = Client.geometry(Window).marginsAdded(frame);
            // The centre is rounded to whole pixels, so a difference of 2 in all is accepted: a
            // 1280 by 1024 screen has its centre at 639, 511.
            return frame.top() > 0 && (outer.center() - centre).manhattanLength() <= 2;
        },
        TimeoutMs);
    WindowRect = Client.geometry(Window);
    return framed;
}

// With Type 2 the keys are Tab, Down twice, Shift+Tab and Ctrl+A, which selects the name already
// there so that typing replaces it.
unsigned long TProgramSession::SaveThroughDialog(int Type, const QString &Name)
{
    // Right after a save the file may be there before the program has heard that the save is
    // over, and Ctrl+S waits for that: pressed again, as a user would.
    unsigned long dialog = 0;
    for (int attempt = 0; attempt < 3 && !dialog; ++attempt) {
        Client.key("Control_L+s");
        dialog = Client.waitForWindow("图片另存为", 2500);
    }
    if (!dialog || !waitUntil([&] { return Client.hasFocus(dialog); }, 3000))
        return 0;
    // From the name to the type right after it, choose, and back.
    for (const QString &key : QStringList {"Tab"} + QStringList(Type, "Down") + QStringList {"Shift_L+Tab", "Control_L+a"})
        Client.key(key);
    // The parameter Type hides the method of that name, hence this.
    this->Type(Name);
    Client.key("Return");
    return dialog;
}

bool TProgramSession::WaitForQuestion(unsigned long Dialog)
{
    // The question has the dialog's title: it is the other window of that title with the focus.
    return waitUntil(
        [&] {
            const unsigned long focused = Client.focusedWindow();
            return focused && focused != Dialog && focused != Window && Client.windowTitle(focused) == "图片另存为"
                && Client.isViewable(focused);
        },
        5000);
}

unsigned long TProgramSession::OpenThroughDialog(const QString &Name)
{
    Client.key("Control_L+o");
    const unsigned long dialog = Client.waitForWindow("打开图片", 5000);
    if (!dialog || !waitUntil([&] { return Client.hasFocus(dialog); }, 3000))
        return 0;
    Type(Name);
    Client.key("Return");
    return dialog;
}

void TProgramSession::Type(const QString &Text)
{
    // These characters are sent by their key names, others as they are: a-1.png becomes a, minus,
    // 1, period, p, n, g.
    const QHash<QChar, QString> names {{'.', "period"}, {'/', "slash"}, {'-', "minus"}, {'_', "underscore"}};
    for (const QChar c : Text)
        Client.key(names.value(c, QString(c)));
}

bool TProgramSession::OnlyTheWindowShows(const char *Name)
{
    const QRect window = Client.geometry(Window).marginsAdded(Client.frameExtents(Window));
    const QImage screen = Client.grab({QPoint(0, 0), Screen * Ratio});
    for (int y = 0; y < screen.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(screen.constScanLine(y));
        // The colour is rebuilt from its three parts to make it opaque, so that the alpha byte
        // plays no part in the comparison with black.
        for (int x = 0; x < screen.width(); ++x)
            if (qRgb(qRed(line[x]), qGreen(line[x]), qBlue(line[x])) != qRgb(0, 0, 0) && !window.contains(x, y)) {
                const QString file = QStringLiteral("%1/%2-screen.png").arg(QDir::currentPath(), Name);
                screen.save(file);
                qWarning().noquote() << "something besides the window shows at" << x << y << "; see" << file;
                return false;
            }
    }
    // A grab that failed has no rows to check and must not pass for an empty screen.
    return !screen.isNull();
}

bool EndsCleanly(QProcess &Program, int TimeoutMs)
{
    const bool finished = Program.waitForFinished(TimeoutMs);
    const QByteArray errors = Program.readAllStandardError().trimmed();
    if (!errors.isEmpty())
        qWarning().noquote() << "the program wrote on stderr:" << errors;
    if (!finished)
        qWarning() << "the program did not end within" << TimeoutMs << "ms of being asked to";
    else if (Program.exitStatus() != QProcess::NormalExit || Program.exitCode() != 0)
        qWarning() << "the program ended with status" << Program.exitCode() << Program.exitStatus();
    // One line on stderr is enough to fail, even with exit status 0.
    return finished && errors.isEmpty() && Program.exitStatus() == QProcess::NormalExit && Program.exitCode() == 0;
}
