/*
 * Runs a headless weston and the program under test as child processes that meet at a socket in a
 * private temporary directory. The constructor returns only once that socket exists. Launch and
 * Screenshot then start from the environment stored in Compositor and add the socket's name, so
 * both reach this compositor and not the desktop the test runs on.
 */
#include "WaylandSession.h"

#include "XServer.h"

#include <QDir>
#include <QFileInfo>

#include <stdexcept>

#include <signal.h>
#include <sys/prctl.h>

namespace {
const QString SocketName = QStringLiteral("epitrochoid-test");
}

TWaylandSession::TWaylandSession(QSize Screen)
{
    if (!RuntimeDir.isValid())
        throw std::runtime_error("TWaylandSession: no runtime directory");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_RUNTIME_DIR", RuntimeDir.path());
    environment.remove("WAYLAND_DISPLAY");
    environment.remove("DISPLAY");
    Compositor.setProcessEnvironment(environment);
    // Weston also goes when the test dies without running destructors.
    Compositor.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    Compositor.setStandardInputFile(QProcess::nullDevice());
    Compositor.setStandardOutputFile(QProcess::nullDevice());
    Compositor.setStandardErrorFile(QProcess::nullDevice());
    const QString log = RuntimeDir.filePath("weston.log");
    Compositor.start("weston", {"--backend=headless-backend.so", "--use-pixman", "--no-config", "--idle-time=0",
                                "--debug", "--socket=" + SocketName, "--log=" + log,
                                QStringLiteral("--width=%1").arg(Screen.width()),
                                QStringLiteral("--height=%1").arg(Screen.height())});
    const QString socket = RuntimeDir.filePath(SocketName);
    // A started process is not yet a listening one, so the socket is awaited as well, each wait
    // lasting up to 10 s.
    if (!Compositor.waitForStarted(10000) || !waitUntil([&] { return QFileInfo::exists(socket); }, 10000)) {
        // The destructor does not run when the constructor throws, so weston is stopped here.
        stopProcess(Compositor);
        QFile file(log);
        file.open(QIODevice::ReadOnly);
        // The log vanishes with RuntimeDir, so its last 2000 bytes travel in the exception.
        throw std::runtime_error("TWaylandSession: weston did not start: " + file.readAll().right(2000).toStdString());
    }
}

TWaylandSession::~TWaylandSession()
{
    if (Program.state() != QProcess::NotRunning) {
        Program.kill();
        Program.waitForFinished(3000);
    }
    stopProcess(Compositor);
}

void TWaylandSession::Launch(const QProcessEnvironment &Extra)
{
    QProcessEnvironment environment = Compositor.processEnvironment();
    environment.remove("QT_QPA_PLATFORM");
    environment.insert("WAYLAND_DISPLAY", SocketName);
    environment.insert("LC_ALL", "C.UTF-8");
    // Extra goes in last, so its LC_ALL, for example, replaces the one above.
    for (const QString &name : Extra.keys())
        environment.insert(name, Extra.value(name));
#if defined(__SANITIZE_ADDRESS__)
    // (keep_libraries_preload.cpp says why; ASan's runtime then comes second, which it allows
    // when told.)
    environment.insert("LD_PRELOAD", KEEP_LIBRARIES_PRELOAD);
    // Appending keeps options already set: "a=1" becomes "a=1:verify_asan_link_order=0".
    environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
#endif
    Program.setProcessEnvironment(environment);
    // This returns without waiting; a caller has to wait for the window itself.
    Program.start(EPITROCHOID_PATH, {});
}

QImage TWaylandSession::Screenshot()
{
    // The screenshooter writes wayland-screenshot-<time>.png into its working directory.
    QTemporaryDir shots;
    QProcess shooter;
    QProcessEnvironment environment = Compositor.processEnvironment();
    environment.insert("WAYLAND_DISPLAY", SocketName);
    shooter.setProcessEnvironment(environment);
    shooter.setWorkingDirectory(shots.path());
    shooter.setProcessChannelMode(QProcess::MergedChannels);
    shooter.start("weston-screenshooter", {});
    if (!shooter.waitForFinished(10000) || shooter.exitCode() != 0)
        return {};
    const QStringList files = QDir(shots.path()).entryList({"*.png"}, QDir::Files);
    // The image is loaded before the temporary folder is deleted, in the format ExpectedPicture
    // uses, so that the two can be compared. An unreadable file gives a null image.
    return files.isEmpty() ? QImage() : QImage(shots.filePath(files.first())).convertToFormat(QImage::Format_RGB32);
}
