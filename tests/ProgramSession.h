#pragma once

#include "XServer.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <functional>
#include <memory>

// Waits for the program to end: true if it exited normally with status 0 and wrote nothing on
// stderr (in the sanitizer build a report would be written there); otherwise says what it saw.
bool EndsCleanly(QProcess &Program, int TimeoutMs = 10000);

// The real program in an X server of its own, as the real-X tests drive it: one per test. The
// program sees a desktop session's environment (a runtime directory, a UTF-8 locale) and the
// device-pixel ratio asked for. Torn down in reverse order: program, window manager (if any),
// connection, server.
class TProgramSession {
public:
    // The screen is Screen logical units at Ratio device pixels each. The program is the build's,
    // or, given a Debian root, the one installed there as /usr/bin/epitrochoid: then it and its
    // X server run in that root (with chroot), and the program sees nothing of this process's
    // environment.
    explicit TProgramSession(int Ratio = 1, QSize Screen = {1280, 1024}, const QString &Root = {});
    ~TProgramSession();
    TProgramSession(const TProgramSession &) = delete;
    TProgramSession &operator=(const TProgramSession &) = delete;

    // Puts a window manager on the screen; the program started after it is managed by it.
    void StartWindowManager() { Manager = std::make_unique<WindowManager>(Server); }
    // Starts the program without waiting for anything.
    void Launch();
    // Starts the program and waits for its window (titled Title); false if none appears.
    bool Start();
    bool IsRunning() const { return Program.state() == QProcess::Running; }
    // Closes the window as a window manager does, and EndsCleanly.
    bool ClosesCleanly(int TimeoutMs = 10000);
    // Under a window manager, after Start: waits until it has framed the window and the program
    // has centred it again, frame and all, and takes WindowRect from there; false if not in time.
    bool AwaitFramed(int TimeoutMs = 5000);
    // Starts the program (under openbox if WindowManager), waits until FirstPictureShown, then
    // clicks in the drawing area and waits until the window has the keyboard; false if any step
    // did not come.
    bool StartWithKeyboard(bool WindowManager, const std::function<bool()> &FirstPictureShown);
    // Ctrl+S, then in the file dialog the type Type places after the first, the name typed and
    // Enter: the dialog's window, or 0 if it did not open and take the focus.
    unsigned long SaveThroughDialog(int Type, const QString &Name);
    // After Enter in the save dialog on a name that is there: waits until the question whether to
    // replace it has the keyboard; false if it did not come.
    bool WaitForQuestion(unsigned long Dialog);
    // Ctrl+O, then in the file dialog the name typed and Enter: the dialog's window, or 0 if it did
    // not open and take the focus.
    unsigned long OpenThroughDialog(const QString &Name);
    // Types text with the keyboard, punctuation of file names included.
    void Type(const QString &Text);
    // Whether the screen shows the window (with its frame, if any) on the bare black root and
    // nothing else: no dialog, menu or completion list left behind. If not, the screen is saved
    // in the current directory as Name-screen.png.
    bool OnlyTheWindowShows(const char *Name);

    const int Ratio;
    const QSize Screen;   // in logical units
    const QString Root;
    // What Launch starts, and the title of its window: by default the build's program.
    QString Path;
    QStringList Arguments;
    QString Title = QStringLiteral("Form1");
    QString Locale = QStringLiteral("C.UTF-8");   // LC_ALL of the program started next
    // Added to the program's environment by Launch, over what it sets itself (CUPS_SERVER for a
    // test's own print server).
    QProcessEnvironment ExtraEnvironment;
    QTemporaryDir RuntimeDir;
    XServer Server;
    XClient Client;
    std::unique_ptr<WindowManager> Manager;
    QProcess Program;
    unsigned long Window = 0;
    QRect WindowRect;   // at start, in the screen's device pixels
};
