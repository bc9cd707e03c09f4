#pragma once

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

// The real program in a Wayland compositor of its own, as the Wayland test drives it: Debian's
// weston in its headless back end (drawn by pixman, with the desktop shell) on a socket of its
// own in a runtime directory of its own, started in the constructor (throws std::runtime_error
// if its socket does not appear) and stopped by its process id after the program. --debug lets
// weston-screenshooter read the screen.
class TWaylandSession {
public:
    explicit TWaylandSession(QSize Screen = {1280, 1024});
    ~TWaylandSession();
    TWaylandSession(const TWaylandSession &) = delete;
    TWaylandSession &operator=(const TWaylandSession &) = delete;

    // Starts the program with the compositor's WAYLAND_DISPLAY, no X display, no
    // QT_QPA_PLATFORM, and the variables of Extra.
    void Launch(const QProcessEnvironment &Extra);
    // The compositor's whole screen; null if the screenshooter fails.
    QImage Screenshot();

    QTemporaryDir RuntimeDir;   // mode 0700, as a session's XDG_RUNTIME_DIR must be
    QProcess Compositor;
    QProcess Program;
};
