#pragma once

// Helpers for tests that drive a real program inside a real X server: a private Xvfb,
// an Xlib client that finds windows, reads back screen pixels and injects input through
// XTest, and a polling wait.  Xlib headers stay out of this header on purpose: their
// macros (None, Bool, Status, ...) clash with Qt.

#include <QImage>
#include <QList>
#include <QMargins>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QTemporaryDir;
class QTemporaryFile;
struct _XDisplay;

// An Xvfb of its own on a free display, started in the constructor (throws
// std::runtime_error if it is not ready within a few seconds) and stopped in the destructor,
// or when the thread that created it ends.  Given a root directory, it is the Xvfb installed
// there, run with chroot; clients outside reach it all the same, through its abstract socket.
class XServer
{
public:
    explicit XServer(QSize screen = {1280, 1024}, int depth = 24, const QString &root = {});
    ~XServer();
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    QString display() const; // ":N"
    // The current environment with DISPLAY set to display() and QT_QPA_PLATFORM removed.
    QProcessEnvironment environment() const;

private:
    std::unique_ptr<QProcess> m_process;
    std::unique_ptr<QTemporaryFile> m_log; // Xvfb's stderr
    QString m_display;
};

// Debian's openbox managing an XServer, started in the constructor (throws std::runtime_error if
// it has not taken the screen within a few seconds) and stopped by its process id in the
// destructor.  It runs with a home and a configuration of its own, so nothing of the machine's
// user reaches it; the configuration binds Alt+F4 to closing the active window and a double
// click on a title bar to maximising, as Debian's default one does.
class WindowManager
{
public:
    explicit WindowManager(const XServer &server);
    ~WindowManager();
    WindowManager(const WindowManager &) = delete;
    WindowManager &operator=(const WindowManager &) = delete;

private:
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QProcess> m_process;
};

// An Xlib connection to an X server, closed in the destructor.  The constructor throws
// std::runtime_error if the display cannot be opened.  Protocol errors (a window that has
// gone away, ...) and a lost connection make the calls below fail softly (0, false, an
// empty QRect or a null QImage) instead of ending the process.
class XClient
{
public:
    explicit XClient(const QString &display);
    ~XClient();
    XClient(const XClient &) = delete;
    XClient &operator=(const XClient &) = delete;

    // A mapped (viewable) top-level window whose WM_NAME or _NET_WM_NAME equals title (a
    // child of the root, or of a window manager's frame); 0 if none appears within timeoutMs.
    unsigned long waitForWindow(const QString &title, int timeoutMs = 5000);
    bool isViewable(unsigned long window);
    // Whether keys go to the window now: it or one of its children has the input focus.
    bool hasFocus(unsigned long window);
    // The titled window that has the input focus, itself or through a child; 0 if none has.
    unsigned long focusedWindow();
    // The window's inside area in root coordinates; empty if the window does not exist.
    QRect geometry(unsigned long window);
    // Screen pixels as QImage::Format_RGB32 of rootRect's size; parts outside the screen
    // are black.  Null for an empty rect or on failure.
    QImage grab(const QRect &rootRect);
    QImage grabWindow(unsigned long window); // grab(geometry(window))

    // Input through XTest, each call flushed with XSync.
    void mouseMove(QPoint rootPos);
    void mousePress(int button = 1);
    void mouseRelease(int button = 1);
    void click(QPoint rootPos, int button = 1);
    // Press at from, move there in steps (a few ms apart), release at to.
    void drag(QPoint from, QPoint to, int steps = 20);
    // Press and release of the key for an X keysym name ("Tab", "Home", "space", "a", "A"),
    // with Shift held when the keysym sits on the shifted level; keys named before it with
    // "+" are held down meanwhile ("Alt_L+F4").  Throws std::invalid_argument for a name the
    // keyboard map cannot produce.
    void key(const QString &keysym);

    void closeWindow(unsigned long window); // WM_PROTOCOLS / WM_DELETE_WINDOW, as a window manager sends it

    // What a pager or a task bar reads of a top-level window and asks its window manager.
    bool windowManagerRunning(); // _NET_SUPPORTING_WM_CHECK on the root
    QStringList windowClass(unsigned long window); // WM_CLASS: instance, class
    QString windowTitle(unsigned long window); // _NET_WM_NAME, or WM_NAME
    // The sizes of the icons in _NET_WM_ICON, checked to be complete ARGB images.
    QList<QSize> iconSizes(unsigned long window);
    // _NET_FRAME_EXTENTS as left, top, right, bottom; null if the window has no frame.
    QMargins frameExtents(unsigned long window);
    QStringList netWmState(unsigned long window); // _NET_WM_STATE's atom names
    bool isIconic(unsigned long window); // WM_STATE is IconicState
    // _NET_WM_STATE client message to the root: adds (or removes) both maximised states.
    void maximize(unsigned long window, bool on = true);
    void iconify(unsigned long window); // WM_CHANGE_STATE with IconicState
    void closeThroughWindowManager(unsigned long window); // _NET_CLOSE_WINDOW
    void activate(unsigned long window); // _NET_ACTIVE_WINDOW, as a task bar restores a window
    void resize(unsigned long window, QSize size);
    void unmap(unsigned long window);
    void map(unsigned long window);
    // A window of one colour over rootRect that no window manager handles (as a menu or a
    // tooltip is), mapped at once; 0 on failure. Unmapping it exposes what it covered.
    unsigned long createCover(const QRect &rootRect, QRgb color);
    void destroyWindow(unsigned long window);
    void sync();

private:
    _XDisplay *m_display = nullptr;
    bool m_lost = false; // set once Xlib reports the connection broken
};

// Polls pred() every few milliseconds, without processing any events, until it returns
// true or timeoutMs has passed; returns pred()'s last value.
bool waitUntil(const std::function<bool()> &pred, int timeoutMs);

// Ends a service a test started: SIGTERM to its process id, SIGKILL if it is still there after a
// few seconds.
void stopProcess(QProcess &process);
