/*
 * Starts a private Xvfb server and, if wanted, an openbox window manager on it, and drives and
 * inspects its windows through Xlib and XTest as a user or a pager would. An XServer comes first:
 * its display name, read from a pipe, is what WindowManager and XClient connect with. Requests to
 * the window manager return before it has acted, so callers poll the window's state with
 * waitUntil. A broken connection sets the client's m_lost, after which its queries give empty
 * results and its input calls do nothing. Both process owners end their child through stopProcess.
 */
#include "XServer.h"

#include <QByteArray>
#include <QFile>
#include <QElapsedTimer>
#include <QHash>
#include <QStringList>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

// Xlib last: its macros must not reach the Qt headers.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

// Applied to each stage separately: the XServer constructor may wait this long for the process to
// start and as long again for its display number.
constexpr int startTimeoutMs = 10000;
// Also applied per stage: once after SIGTERM and once more after SIGKILL.
constexpr int stopTimeoutMs = 5000;

// Only the last 2000 characters of the log are quoted, and an empty log adds no section to the
// message.
std::runtime_error startError(const QString &what, const QString &log)
{
    QString message = QStringLiteral("XServer: ") + what;
    const QString tail = log.trimmed().right(2000);
    if (!tail.isEmpty())
        message += QStringLiteral("\nXvfb said:\n") + tail;
    return std::runtime_error(message.toStdString());
}

// Reads the display number Xvfb writes to the -displayfd pipe ("N\n").  Returns -1 on
// timeout, or when the pipe closes first (Xvfb exited).
int readDisplayNumber(int fd, int timeoutMs)
{
    // One timer spans all the reads, so timeoutMs limits the whole wait and not each piece.
    QElapsedTimer timer;
    timer.start();
    QByteArray text;
    while (!text.contains('\n')) {
        const qint64 left = timeoutMs - timer.elapsed();
        if (left <= 0)
            return -1;
        pollfd pfd{fd, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        // Zero means that the remaining time ran out; a negative result here is an error other
        // than an interrupting signal.
        if (ready <= 0)
            return -1;
        char buffer[32];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero is end of file, which comes only when no process holds the write end any more. The
        // constructor closes its own copy for this reason.
        if (n <= 0)
            return -1;
        // The number may come in pieces: "1" followed by "2\n" must give 12, so nothing is parsed
        // before the newline is there.
        text.append(buffer, int(n));
    }
    bool ok = false;
    const int number = text.left(text.indexOf('\n')).trimmed().toInt(&ok);
    return ok ? number : -1;
}

// Xlib calls these instead of printing and exiting.  A protocol error makes the failing
// call return its failure value; a broken connection is marked on the display by Xlib
// itself (XlibDisplayIOError), and XClient stops talking to it (see ioErrorExit).
int ignoreError(Display *, XErrorEvent *)
{
    return 0;
}

// Once this returns, Xlib calls the display's exit handler, which by default ends the process;
// XClient's constructor puts ioErrorExit in its place.
int ignoreIOError(Display *)
{
    return 0;
}

// lost is the address of the client's m_lost, registered in its constructor, so the client must
// stay at that address while its display is open.
void ioErrorExit(Display *, void *lost)
{
    *static_cast<bool *>(lost) = true;
}

// Returns the bytes of a property of format 8. Another format gives an empty value, but type is
// still set, so a caller can tell a missing property (None) from one it cannot read.
QByteArray windowProperty(Display *display, Window window, Atom property, Atom *type)
{
    unsigned char *data = nullptr;
    int format = 0;
    unsigned long items = 0, remaining = 0;
    *type = None;
    // Xlib counts the length in units of four bytes: 1024 units are at most 4096 bytes, and
    // anything longer is cut off there.
    if (XGetWindowProperty(display, window, property, 0, 1024, False, AnyPropertyType, type,
                           &format, &items, &remaining, &data)
            != Success)
        return {};
    QByteArray value;
    if (data && format == 8)
        value = QByteArray(reinterpret_cast<const char *>(data), int(items));
    // Xlib may allocate data even when there are no items or the format is not the one wanted, so
    // freeing it does not depend on the copy above.
    if (data)
        XFree(data);
    return value;
}

// The UTF-8 name counts only if its type really is UTF8_STRING; otherwise the older WM_NAME is
// read as Latin-1. A window with neither gives an empty title.
QString titleOf(Display *display, Window window)
{
    Atom type = None;
    const QByteArray utf8Name = windowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), &type);
    if (type == XInternAtom(display, "UTF8_STRING", False))
        return QString::fromUtf8(utf8Name);
    const QByteArray name = windowProperty(display, window, XA_WM_NAME, &type);
    return type == None ? QString() : QString::fromLatin1(name);
}

// The items of a property of format 32 (Xlib hands them over as longs).
QList<unsigned long> longsProperty(Display *display, Window window, const char *name)
{
    unsigned char *data = nullptr;
    int format = 0;
    unsigned long items = 0, remaining = 0;
    Atom type = None;
    // Up to 4194304 items, because icons are long: one of 128 x 128 alone takes 16386.
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1 << 22, False, AnyPropertyType,
                           &type, &format, &items, &remaining, &data)
            != Success)
        return {};
    QList<unsigned long> values;
    if (data && format == 32) {
        // Where long has 64 bits, each 32-bit item still fills a whole long, so the data must be
        // walked as longs and not as 32-bit integers.
        const auto *longs = reinterpret_cast<const unsigned long *>(data);
        values = QList<unsigned long>(longs, longs + items);
    }
    if (data)
        XFree(data);
    return values;
}

// The topmost viewable window with the title among parent's children, or below them down to
// depth levels (a window manager puts a top-level window inside its frame).
Window findViewable(Display *display, Window parent, const QString &title, int depth)
{
    Window root = 0, grandParent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &grandParent, &children, &count))
        return 0;
    Window found = 0;
    // Children come bottom to top; the topmost match wins.
    for (unsigned int i = count; i-- > 0 && !found;) {
        XWindowAttributes attributes;
        // A window may vanish between the tree query and this call, which then fails and skips it.
        // Skipping an unviewable window's children loses nothing, as no window below it can be
        // viewable.
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        // A match ends the descent, so an outer window is preferred to a child that bears the same
        // title.
        if (titleOf(display, children[i]) == title)
            found = children[i];
        else if (depth > 0)
            found = findViewable(display, children[i], title, depth - 1);
    }
    if (children)
        XFree(children);
    return found;
}

// Sends a window manager the client message a pager sends it about a window.
void askWindowManager(Display *display, Window window, const char *message, std::initializer_list<long> data)
{
    XEvent event{};
    // The event is sent to the root window, so this field is what tells the window manager which
    // window is meant.
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, message, False);
    event.xclient.format = 32;
    int i = 0;
    // A client message of format 32 has five slots, so data may hold five items at most; slots not
    // given stay zero.
    for (const long item : data)
        event.xclient.data.l[i++] = item;
    // With these two masks the event reaches the client that manages the root's children, which is
    // the window manager.
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    // This waits until the server has handled the request, not until the window manager has acted
    // on it.
    XSync(display, False);
}

// Maps raw pixel values of the root visual to RGB.
class PixelConverter
{
public:
    PixelConverter(Display *display, Visual *visual)
        : m_display(display), m_visual(visual), m_colormap(DefaultColormap(display, DefaultScreen(display)))
    {
    }

    QRgb operator()(unsigned long pixel)
    {
        // TrueColor pixels carry their channels in themselves and are decoded locally. Other
        // visuals need a question to the server, so each pixel value is asked for once and then
        // kept.
        if (m_visual->c_class == TrueColor)
            return qRgb(channel(pixel, m_visual->red_mask), channel(pixel, m_visual->green_mask),
                        channel(pixel, m_visual->blue_mask));
        const auto cached = m_cache.constFind(pixel);
        if (cached != m_cache.constEnd())
            return *cached;
        XColor colour{};
        colour.pixel = pixel;
        XQueryColor(m_display, m_colormap, &colour);
        // X gives colours 16 bits per channel; the upper eight are what QRgb holds.
        const QRgb rgb = qRgb(colour.red >> 8, colour.green >> 8, colour.blue >> 8);
        m_cache.insert(pixel, rgb);
        return rgb;
    }

private:
    // Scales one channel to 0..255 whatever its width. With mask 0xF800 the shift is 11 and max is
    // 31, so a channel value of 16 becomes 16 * 255 / 31 = 131.
    static int channel(unsigned long pixel, unsigned long mask)
    {
        if (!mask)
            return 0;
        int shift = 0;
        while (!((mask >> shift) & 1))
            ++shift;
        const unsigned long max = mask >> shift;
        return int(((pixel & mask) >> shift) * 255 / max);
    }

    Display *m_display;
    Visual *m_visual;
    Colormap m_colormap;
    // Lives as long as the converter, which grab makes anew for each picture, so a colour changed
    // between two grabs is not read from an old entry.
    QHash<unsigned long, QRgb> m_cache;
};

} // namespace

// ---------------------------------------------------------------- XServer

XServer::XServer(QSize screen, int depth, const QString &root)
    : m_process(std::make_unique<QProcess>()), m_log(std::make_unique<QTemporaryFile>())
{
    // Opening creates the file and gives it the name that Xvfb's error output is directed to
    // below.
    if (!m_log->open())
        throw startError(QStringLiteral("cannot create a log file"), {});

    int fds[2];
    // O_CLOEXEC keeps both ends out of other programs started meanwhile; a stray copy of the write
    // end would keep the pipe open after Xvfb had gone.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw startError(QStringLiteral("cannot create a pipe"), {});
    const int writeEnd = fds[1];

    // Only the write end is handed down to Xvfb.  Xvfb also goes when this process dies
    // without running destructors (a crash, or a test timeout's kill); strictly, when the
    // thread that started it ends.
    const pid_t parent = ::getpid();
    // Runs in the child between fork and exec, where only plain system calls are in order. The
    // descriptor and the parent's id are captured by value for it.
    m_process->setChildProcessModifier([writeEnd, parent] {
        ::fcntl(writeEnd, F_SETFD, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no signal would ever come. The child then
        // has another parent, and ends itself.
        if (::getppid() != parent)
            ::_exit(1);
    });
    m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->setStandardOutputFile(QProcess::nullDevice());
    // A file rather than a pipe: a pipe nobody drains could fill up and stall the server.
    m_process->setStandardErrorFile(m_log->fileName());
    // chroot execs Xvfb in its own process: the process id and the pipe stay Xvfb's.  Xvfb picks
    // the first display whose sockets are all free, the abstract one shared with the host
    // included, so even in a root of its own it never takes another server's display.
    QStringList command{QStringLiteral("Xvfb"), QStringLiteral("-displayfd"), QString::number(writeEnd),
                        QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("%1x%2x%3").arg(screen.width()).arg(screen.height()).arg(depth),
                        QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset"),
                        QStringLiteral("-br")};
    if (!root.isEmpty())
        command = QStringList{QStringLiteral("chroot"), root} + command;
    // takeFirst leaves just the arguments in the list. The child has its own copy of the write end
    // by the time start returns, so ours is closed next; otherwise the read below would not see
    // end of file if Xvfb exited early.
    m_process->start(command.takeFirst(), command);
    ::close(writeEnd);

    const int number = m_process->waitForStarted(startTimeoutMs)
                               ? readDisplayNumber(fds[0], startTimeoutMs)
                               : -1;
    ::close(fds[0]);
    if (number < 0) {
        // Tells a missing or unusable program, where errorString has the reason, from an Xvfb that
        // ran but gave no display, where its log has it.
        const bool ran = m_process->error() != QProcess::FailedToStart;
        const QString reason = ran ? QStringLiteral("Xvfb did not become ready")
                                   : QStringLiteral("cannot run Xvfb: ") + m_process->errorString();
        // A constructor that throws gets no destructor call, so the process has to be stopped
        // here.
        m_process->kill();
        m_process->waitForFinished(stopTimeoutMs);
        throw startError(reason, QString::fromLocal8Bit(m_log->readAll()));
    }
    m_display = QStringLiteral(":%1").arg(number);
}

XServer::~XServer()
{
    stopProcess(*m_process);
}

QString XServer::display() const
{
    return m_display;
}

// The caller's environment with DISPLAY replaced. QT_QPA_PLATFORM is removed because an inherited
// value, such as offscreen, would keep a Qt program off this server.
QProcessEnvironment XServer::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return environment;
}

// ---------------------------------------------------------------- WindowManager

namespace {
// What the tests use of a desktop's window manager: Debian's default bindings for them.
const char openboxConfig[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <theme><name>Clearlooks</name></theme>
  <desktops><number>1</number></desktops>
  <keyboard>
    <keybind key="A-F4"><action name="Close"/></keybind>
  </keyboard>
  <mouse>
    <context name="Titlebar">
      <mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
      <mousebind button="Left" action="DoubleClick"><action name="ToggleMaximize"/></mousebind>
    </context>
  </mouse>
</openbox_config>
)";
} // namespace

// Returns only when openbox has announced itself on the root window, so windows opened afterwards
// are managed from the start. The server is used during construction only, but must be running
// already.
WindowManager::WindowManager(const XServer &server)
    : m_home(std::make_unique<QTemporaryDir>()), m_process(std::make_unique<QProcess>())
{
    QFile config(m_home->filePath(QStringLiteral("rc.xml")));
    if (!m_home->isValid() || !config.open(QIODevice::WriteOnly) || config.write(openboxConfig) < 0)
        throw std::runtime_error("WindowManager: cannot write openbox's configuration");
    // Closing flushes the text to disk before openbox, a separate process, reads it.
    config.close();

    QProcessEnvironment environment = server.environment();
    // All four point into the temporary directory, so the user's own settings and caches neither
    // influence openbox nor get changed by it.
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
        environment.insert(QLatin1String(name), m_home->path());
    m_process->setProcessEnvironment(environment);
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->setStandardErrorFile(m_home->filePath(QStringLiteral("openbox.log")));
    m_process->start(QStringLiteral("openbox"),
                     {QStringLiteral("--sm-disable"), QStringLiteral("--config-file"), config.fileName()});

    XClient client(server.display());
    // If the process does not start, the second wait is skipped. Otherwise a started openbox has
    // its own full time to take the screen.
    if (!m_process->waitForStarted(startTimeoutMs)
        || !waitUntil([&] { return client.windowManagerRunning(); }, startTimeoutMs)) {
        QFile log(m_home->filePath(QStringLiteral("openbox.log")));
        log.open(QIODevice::ReadOnly);
        m_process->kill();
        m_process->waitForFinished(stopTimeoutMs);
        throw std::runtime_error("WindowManager: openbox did not take the screen: "
                                 + (m_process->errorString() + QLatin1Char('\n') + log.readAll()).toStdString());
    }
}

// The process is stopped in the body, before the members go, so the directory with its
// configuration and log outlasts it.
WindowManager::~WindowManager()
{
    stopProcess(*m_process);
}

// ---------------------------------------------------------------- XClient

XClient::XClient(const QString &display)
{
    // These two handlers hold for the whole process and not just this client. They are set before
    // connecting so that a failure while opening is covered too.
    XSetErrorHandler(ignoreError);
    XSetIOErrorHandler(ignoreIOError);
    m_display = XOpenDisplay(display.toLocal8Bit().constData());
    if (!m_display)
        throw std::runtime_error("XClient: cannot open display " + display.toStdString());
    // Unlike the handlers above, this one belongs to a single display and can only be set once
    // that is open.
    XSetIOErrorExitHandler(m_display, ioErrorExit, &m_lost);
}

XClient::~XClient()
{
    XCloseDisplay(m_display);
}

// Returns 0 if no such window is viewable in time. The search goes through the root's children and
// three levels below them; a lost connection is not reported early but uses up the whole timeout.
unsigned long XClient::waitForWindow(const QString &title, int timeoutMs)
{
    Window found = 0;
    waitUntil(
            [&] {
                if (!m_lost)
                    found = findViewable(m_display, DefaultRootWindow(m_display), title, 3);
                return found != 0;
            },
            timeoutMs);
    return found;
}

// Viewable means that the window and all its ancestors are mapped; it may still be covered by
// others or lie off the screen.
bool XClient::isViewable(unsigned long window)
{
    XWindowAttributes attributes;
    return !m_lost && XGetWindowAttributes(m_display, window, &attributes)
           && attributes.map_state == IsViewable;
}

bool XClient::hasFocus(unsigned long window)
{
    if (m_lost)
        return false;
    Window focus = 0;
    int revert = 0;
    // The answer may also be None (0) or PointerRoot, neither of which is a window to walk up
    // from.
    XGetInputFocus(m_display, &focus, &revert);
    // Walk up from the focused window: keys for a child reach the window too.
    while (focus != 0 && focus != PointerRoot) {
        if (focus == window)
            return true;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(m_display, focus, &root, &parent, &children, &count))
            return false;
        if (children)
            XFree(children);
        // A top-level window was reached without a match; the root itself is not compared.
        if (parent == root)
            return false;
        focus = parent;
    }
    return false;
}

// Walks up from the focused window to the first one with a title, since toolkits often give the
// focus to an untitled child. Returns 0 if there is none below the root.
unsigned long XClient::focusedWindow()
{
    if (m_lost)
        return 0;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(m_display, &focus, &revert);
    while (focus != 0 && focus != PointerRoot) {
        if (!windowTitle(focus).isEmpty())
            return focus;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(m_display, focus, &root, &parent, &children, &count))
            return 0;
        if (children)
            XFree(children);
        if (parent == root)
            return 0;
        focus = parent;
    }
    return 0;
}

// The client area in root coordinates, without border or frame; empty on failure. The position is
// translated because the attributes give it relative to the parent, which is the frame once a
// window manager has put the window in one.
QRect XClient::geometry(unsigned long window)
{
    if (m_lost)
        return {};
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(m_display, window, &attributes))
        return {};
    int x = 0, y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), 0, 0, &x, &y, &child))
        return {};
    return QRect(x, y, attributes.width, attributes.height);
}

// The result has the size asked for even where rootRect leaves the screen; those parts stay black.
// A null image means an empty rectangle, a lost connection or a failed read.
QImage XClient::grab(const QRect &rootRect)
{
    if (rootRect.isEmpty() || m_lost)
        return {};
    const int screen = DefaultScreen(m_display);
    // XGetImage fails for an area that reaches beyond the screen, so only the visible part is
    // read. For x from -10 and width 100 that is x 0 and width 90, put into the image at offset
    // 10.
    const QRect visible = rootRect & QRect(0, 0, DisplayWidth(m_display, screen), DisplayHeight(m_display, screen));
    QImage image(rootRect.size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    if (visible.isEmpty())
        return image;

    // Reading the root window yields what is on the screen, including menus and other windows that
    // overlap the area.
    XImage *pixels = XGetImage(m_display, DefaultRootWindow(m_display), visible.x(), visible.y(),
                               unsigned(visible.width()), unsigned(visible.height()), AllPlanes, ZPixmap);
    if (!pixels)
        return {};
    Visual *visual = DefaultVisual(m_display, screen);
    const QPoint offset = visible.topLeft() - rootRect.topLeft();
    // The fast path reads whole 32-bit values straight from memory, which only works if the
    // server's byte order is this machine's.
    const bool hostOrder = pixels->byte_order == (Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? LSBFirst : MSBFirst);
    if (pixels->bits_per_pixel == 32 && hostOrder && visual->c_class == TrueColor && visual->red_mask == 0xff0000
        && visual->green_mask == 0xff00 && visual->blue_mask == 0xff) {
        // The usual 24/32-bit layout is already RGB32's, apart from the unused top byte.
        for (int y = 0; y < visible.height(); ++y) {
            const auto *source = reinterpret_cast<const quint32 *>(pixels->data + y * pixels->bytes_per_line);
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(offset.y() + y)) + offset.x();
            for (int x = 0; x < visible.width(); ++x)
                line[x] = source[x] | 0xff000000u;
        }
    } else {
        // XGetPixel copes with any byte order and pixel size, at the price of a call per pixel.
        PixelConverter toRgb(m_display, visual);
        for (int y = 0; y < visible.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(offset.y() + y)) + offset.x();
            for (int x = 0; x < visible.width(); ++x)
                line[x] = toRgb(XGetPixel(pixels, x, y));
        }
    }
    // Frees the pixel data along with the structure, so pixels must not be used after this.
    XDestroyImage(pixels);
    return image;
}

// Takes the window's area of the screen, so anything lying over the window is in the picture. An
// unknown window has an empty geometry and gives a null image.
QImage XClient::grabWindow(unsigned long window)
{
    return grab(geometry(window));
}

void XClient::mouseMove(QPoint rootPos)
{
    if (m_lost)
        return;
    // The last argument of the XTest calls is a delay in milliseconds; CurrentTime is 0, so the
    // event happens at once.
    XTestFakeMotionEvent(m_display, DefaultScreen(m_display), rootPos.x(), rootPos.y(), CurrentTime);
    sync();
}

void XClient::mousePress(int button)
{
    if (m_lost)
        return;
    XTestFakeButtonEvent(m_display, unsigned(button), True, CurrentTime);
    sync();
}

void XClient::mouseRelease(int button)
{
    if (m_lost)
        return;
    XTestFakeButtonEvent(m_display, unsigned(button), False, CurrentTime);
    sync();
}

// Two calls at the same point in quick succession make a double click, which is how the tests
// produce one.
void XClient::click(QPoint rootPos, int button)
{
    mouseMove(rootPos);
    mousePress(button);
    mouseRelease(button);
}

void XClient::drag(QPoint from, QPoint to, int steps)
{
    // At least one step, or the division below would be by zero and the pointer would not get to
    // the end point.
    steps = qMax(steps, 1);
    mouseMove(from);
    mousePress();
    for (int i = 1; i <= steps; ++i) {
        // A short pause per step, or the client merges the whole path into one motion.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Multiplying before dividing makes the last step land exactly on to: from x 0 to 10 in
        // four steps, the second is at 10 * 2 / 4 = 5 and the fourth at 10.
        mouseMove(from + (to - from) * i / steps);
    }
    mouseRelease();
}

// Takes X keysym names joined by '+', such as "Control_L+Shift_L+z": all but the last are held
// while the last is pressed. Since '+' separates, the plus sign itself has to be given by its
// name, plus.
void XClient::key(const QString &keysym)
{
    if (m_lost)
        return;
    QList<KeyCode> held;
    const QStringList names = keysym.split(QLatin1Char('+'));
    for (const QString &name : names) {
        const KeySym symbol = XStringToKeysym(name.toLatin1().constData());
        const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(m_display, symbol);
        // Every name is checked before the first event goes out, so an unknown one throws without
        // leaving a key pressed.
        if (!code)
            throw std::invalid_argument("XClient::key: no key produces " + name.toStdString());
        // held grows by one for each name before the last. For "Control_L+z" the first name finds
        // 0 < 1 and is kept; the second finds 1 < 1 false and goes on to be typed.
        if (held.size() < names.size() - 1) {
            held.append(code);
            continue;
        }
        // A keycode stands for a key and not for a character. On a US layout "A" is on the second
        // level of the key whose first is "a", so Shift must be held to produce it.
        const bool shifted = XkbKeycodeToKeysym(m_display, code, 0, 0) != symbol
                             && XkbKeycodeToKeysym(m_display, code, 0, 1) == symbol;
        if (shifted)
            held.append(XKeysymToKeycode(m_display, XK_Shift_L));
        for (const KeyCode down : held)
            XTestFakeKeyEvent(m_display, down, True, CurrentTime);
        XTestFakeKeyEvent(m_display, code, True, CurrentTime);
        XTestFakeKeyEvent(m_display, code, False, CurrentTime);
        // Released in reverse order and after the key itself, so the modifiers apply to the whole
        // stroke and none stays down for the next call.
        for (auto up = held.crbegin(); up != held.crend(); ++up)
            XTestFakeKeyEvent(m_display, *up, False, CurrentTime);
    }
    sync();
}

// Asks the program itself to close the window, so it also works with no window manager running.
// closeThroughWindowManager takes the other route.
void XClient::closeWindow(unsigned long window)
{
    if (m_lost)
        return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    XSendEvent(m_display, window, False, NoEventMask, &event);
    sync();
}

bool XClient::windowManagerRunning()
{
    // A window manager that follows the EWMH standard sets this property on the root window.
    return !m_lost && !longsProperty(m_display, DefaultRootWindow(m_display), "_NET_SUPPORTING_WM_CHECK").isEmpty();
}

// WM_CLASS is two strings, each ended by a NUL: instance name, then class name. Splitting at the
// NULs leaves an empty piece after the last one, which is skipped.
QStringList XClient::windowClass(unsigned long window)
{
    Atom type = None;
    if (m_lost)
        return {};
    return QString::fromLatin1(windowProperty(m_display, window, XA_WM_CLASS, &type))
            .split(QLatin1Char('\0'), Qt::SkipEmptyParts);
}

QString XClient::windowTitle(unsigned long window)
{
    return m_lost ? QString() : titleOf(m_display, window);
}

QList<QSize> XClient::iconSizes(unsigned long window)
{
    if (m_lost)
        return {};
    // Width, height, then width x height ARGB pixels, for each icon.
    const QList<unsigned long> icons = longsProperty(m_display, window, "_NET_WM_ICON");
    QList<QSize> sizes;
    for (qsizetype at = 0; at + 2 <= icons.size();) {
        const QSize size(int(icons[at]), int(icons[at + 1]));
        // Moves past the header and pixels before the check below, so an icon whose pixels run
        // beyond the end is not listed. A 16 x 16 icon takes 2 + 256 = 258 items, so the next
        // begins at 258.
        at += 2 + qsizetype(size.width()) * size.height();
        if (size.isEmpty() || at > icons.size())
            break;
        sizes.append(size);
    }
    return sizes;
}

QMargins XClient::frameExtents(unsigned long window)
{
    const QList<unsigned long> extents = m_lost ? QList<unsigned long>() : longsProperty(m_display, window, "_NET_FRAME_EXTENTS");
    if (extents.size() != 4)
        return {};
    // The property's order is left, right, top, bottom, while QMargins takes left, top, right,
    // bottom; hence 0, 2, 1, 3. Until the property is set the margins are all zero.
    return QMargins(int(extents[0]), int(extents[2]), int(extents[1]), int(extents[3]));
}

QStringList XClient::netWmState(unsigned long window)
{
    QStringList names;
    for (const unsigned long atom : m_lost ? QList<unsigned long>() : longsProperty(m_display, window, "_NET_WM_STATE")) {
        if (char *name = XGetAtomName(m_display, Atom(atom))) {
            names.append(QString::fromLatin1(name));
            XFree(name);
        }
    }
    return names;
}

// A window without WM_STATE, such as one that no window manager has taken on, counts as not
// iconic.
bool XClient::isIconic(unsigned long window)
{
    const QList<unsigned long> state = m_lost ? QList<unsigned long>() : longsProperty(m_display, window, "WM_STATE");
    return !state.isEmpty() && state.first() == IconicState;
}

void XClient::maximize(unsigned long window, bool on)
{
    if (m_lost)
        return;
    // 1 adds, 0 removes; the last item says the request comes from a pager.
    askWindowManager(m_display, window, "_NET_WM_STATE",
                     {on ? 1 : 0, long(XInternAtom(m_display, "_NET_WM_STATE_MAXIMIZED_VERT", False)),
                      long(XInternAtom(m_display, "_NET_WM_STATE_MAXIMIZED_HORZ", False)), 2});
}

void XClient::iconify(unsigned long window)
{
    if (!m_lost)
        askWindowManager(m_display, window, "WM_CHANGE_STATE", {IconicState});
}

void XClient::closeThroughWindowManager(unsigned long window)
{
    // Here the time comes first and the source second; _NET_ACTIVE_WINDOW below wants them the
    // other way round, followed by the requester's active window, 0 for none.
    if (!m_lost)
        askWindowManager(m_display, window, "_NET_CLOSE_WINDOW", {CurrentTime, 2});
}

void XClient::activate(unsigned long window)
{
    if (!m_lost)
        askWindowManager(m_display, window, "_NET_ACTIVE_WINDOW", {2, CurrentTime, 0});
}

// Under a window manager this is only a request, which it may alter or refuse, so the size should
// be read back with geometry.
void XClient::resize(unsigned long window, QSize size)
{
    if (m_lost)
        return;
    XResizeWindow(m_display, window, unsigned(size.width()), unsigned(size.height()));
    sync();
}

void XClient::unmap(unsigned long window)
{
    if (m_lost)
        return;
    XUnmapWindow(m_display, window);
    sync();
}

void XClient::map(unsigned long window)
{
    if (m_lost)
        return;
    XMapWindow(m_display, window);
    sync();
}

unsigned long XClient::createCover(const QRect &rootRect, QRgb color)
{
    if (m_lost || rootRect.isEmpty())
        return 0;
    XSetWindowAttributes attributes {};
    // Keeps a window manager from framing, placing or focusing the cover, so it lies exactly on
    // rootRect.
    attributes.override_redirect = True;
    attributes.background_pixel = color & 0xFFFFFF;   // the default TrueColor visual's layout
    const Window window = XCreateWindow(m_display, DefaultRootWindow(m_display), rootRect.x(), rootRect.y(),
        unsigned(rootRect.width()), unsigned(rootRect.height()), 0, CopyFromParent, InputOutput, CopyFromParent,
        CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(m_display, window);
    sync();
    // The connection may have broken during the calls above, in which case the id names no usable
    // window.
    return m_lost ? 0 : window;
}

void XClient::destroyWindow(unsigned long window)
{
    if (m_lost)
        return;
    XDestroyWindow(m_display, window);
    sync();
}

void XClient::sync()
{
    // Waits until the server has handled everything sent so far; False leaves queued events in
    // place.
    if (!m_lost)
        XSync(m_display, False);
}

// ---------------------------------------------------------------- waitUntil, stopProcess

bool waitUntil(const std::function<bool()> &pred, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        // The condition is tried before the clock is looked at, so it runs at least once even with
        // a timeout of 0, and the result is always that of the latest try. A slow condition can
        // overrun the timeout.
        const bool done = pred();
        if (done || timer.hasExpired(timeoutMs))
            return done;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void stopProcess(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    // Asks with SIGTERM first, so that the program can tidy up, and kills it only if it has not
    // ended in time.
    process.terminate();
    if (!process.waitForFinished(stopTimeoutMs)) {
        process.kill();
        process.waitForFinished(stopTimeoutMs);
    }
}
