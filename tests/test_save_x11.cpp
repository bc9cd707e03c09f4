// Keeping the picture, in the real program under a real X server: Ctrl+S, a name typed into the
// file dialog and Enter save each file type (checked against the screen, the redraw routine and
// an independent SVG renderer); Ctrl+C and the drawing area's context menu put the picture on
// the clipboard, where another X client reads it as PNG and as SVG.
#include "ProgramSession.h"
#include "ScratchFiles.h"
#include "ScreenPicture.h"

#include <QElapsedTimer>
#include <QImageReader>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <memory>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr QSize DrawingArea {546, 514};

// Runs a tool to its end: its standard output, or a null array if it failed.
QByteArray Output(const QString &Program, const QStringList &Arguments, const QProcessEnvironment &Environment = {},
    bool Quiet = false)
{
    QProcess process;
    if (!Environment.isEmpty())
        process.setProcessEnvironment(Environment);
    process.start(Program, Arguments);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (!Quiet)
            qWarning().noquote() << Program << "failed:" << process.readAllStandardError();
        process.kill();
        process.waitForFinished();
        return {};
    }
    const QByteArray output = process.readAllStandardOutput();
    return output.isNull() ? QByteArray("") : output;
}

// A field of /proc/PID/status, in kB ("VmRSS", "VmHWM": resident memory now and at its peak).
long StatusKilobytes(qint64 Pid, const QByteArray &Field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(Pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(Field + ':'))
            return line.mid(Field.size() + 1).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Whether the program has a file in Folder open: a save's temporary file, which has no name
// there until the picture is whole (or a hidden one, where the file system cannot do that).
bool WritingIn(qint64 Pid, const QString &Folder)
{
    const QString descriptors = QStringLiteral("/proc/%1/fd").arg(Pid);
    for (const QString &descriptor : QDir(descriptors).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        if (QFile::symLinkTarget(descriptors + "/" + descriptor).startsWith(QDir(Folder).canonicalPath() + "/"))
            return true;
    return false;
}

// Whether the program has File open.
bool HasOpen(qint64 Pid, const QString &File)
{
    const QString descriptors = QStringLiteral("/proc/%1/fd").arg(Pid);
    for (const QString &descriptor : QDir(descriptors).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        if (QFile::symLinkTarget(descriptors + "/" + descriptor) == QFileInfo(File).canonicalFilePath())
            return true;
    return false;
}

// Whether the pipe that Reader reads holds all it can.
bool PipeFull(int Reader)
{
    int held = 0;
    return ::ioctl(Reader, FIONREAD, &held) == 0 && held > 0 && held >= ::fcntl(Reader, F_GETPIPE_SZ);
}

// Where the curve is: pixels far enough from the black background.
bool Covered(const QImage &Image, int X, int Y, int Threshold)
{
    const QRgb pixel = Image.pixel(X, Y);
    return std::max({qRed(pixel), qGreen(pixel), qBlue(pixel)}) > Threshold;
}
bool CoveredNear(const QImage &Image, int X, int Y, int Threshold)
{
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (Image.rect().contains(X + dx, Y + dy) && Covered(Image, X + dx, Y + dy, Threshold))
                return true;
    return false;
}
// The pixels that one image covers clearly and the other not at all, not even next to them:
// a chord missing from Other, or drawn off the chords.
int CoveredOnlyBy(const QImage &Image, const QImage &Other)
{
    int alone = 0;
    for (int y = 0; y < Image.height(); ++y)
        for (int x = 0; x < Image.width(); ++x)
            alone += Covered(Image, x, y, 96) && !CoveredNear(Other, x, y, 8);
    return alone;
}
}   // namespace

class TestSaveX11 : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void saveThroughTheDialog_data();
    void saveThroughTheDialog();
    void savingOverAFileLeavesNothingBehind_data();
    void savingOverAFileLeavesNothingBehind();
    void copyServesPngAndSvg();
    void menuCopies_data();
    void menuCopies();
    void copyOnWayland();
    void largeSaveKeepsTheWindowLive();
    void closingDuringASaveEndsCleanly();
    void saveThatCannotGoOnEnds_data();
    void saveThatCannotGoOnEnds();

private:
    void Start(int Ratio = 1, const QProcessEnvironment &Extra = {});
    // The program with the grid on, maximised on a 4K screen under a window manager, drawn and
    // active; the part of the window that a cover is put over (the drawing area's top right,
    // away from where the progress window appears and from the panel, whose focus frame fades
    // when that window takes the focus), and what it shows there.
    QRect StartMaximisedOn4K(QImage &Shown);
    // Covers that part with another window and takes it away again: how long the program took
    // to paint it again as it was, in ms (over 5 s: not at all).
    qint64 RepaintAfterUncovering(const QRect &Part, const QImage &Shown);
    QImage DrawingAreaPixels() { return F->Client.grab({F->WindowRect.topLeft(), DrawingArea * F->Ratio}); }
    QByteArray Clipboard(const QString &Type)
    {
        // Polled: nothing there yet is no failure.
        return Output("xclip", {"-selection", "clipboard", "-t", Type, "-o"}, F->Server.environment(), true);
    }

    std::unique_ptr<QTemporaryDir> Home;   // the program's home, where the file dialog opens
    std::unique_ptr<TProgramSession> F;
};

void TestSaveX11::init()
{
    Home = std::make_unique<QTemporaryDir>();
    qputenv("HOME", Home->path().toLocal8Bit());
    qunsetenv("XDG_CONFIG_HOME");
}

void TestSaveX11::cleanup()
{
    F.reset();
    Home.reset();
}

void TestSaveX11::Start(int Ratio, const QProcessEnvironment &Extra)
{
    F = std::make_unique<TProgramSession>(Ratio);
    F->ExtraEnvironment = Extra;
    QVERIFY(F->Start());
    QVERIFY(WaitUntilShown([this] { return DrawingAreaPixels(); }, ExpectedPicture({}, Ratio), "first-picture"));
    // The window active, as a window manager makes a new one; the first slider has the focus.
    F->Client.click(F->WindowRect.topLeft() + QPoint(20, 20));
    QVERIFY(waitUntil([&] { return F->Client.hasFocus(F->Window); }, 3000));
}

void TestSaveX11::saveThroughTheDialog_data()
{
    QTest::addColumn<int>("ratio");
    QTest::addColumn<int>("type");   // the dialog's file type, from the first
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("factor");   // the PNG's size, of the screen's; 0 for SVG
    QTest::newRow("PNG as on screen") << 1 << 0 << "star"
                                      << "star.png" << 1;
    QTest::newRow("PNG as on screen, scale 2") << 2 << 0 << "star.png"
                                               << "star.png" << 1;
    QTest::newRow("PNG at twice the size") << 1 << 1 << "star.png"
                                           << "star.png" << 2;
    QTest::newRow("PNG at four times, scale 2") << 2 << 2 << "star"
                                                << "star.png" << 4;
    QTest::newRow("SVG") << 1 << 3 << "star"
                         << "star.svg" << 0;
    QTest::newRow("the name's .svg wins over a PNG type") << 1 << 1 << "star.svg"
                                                          << "star.svg" << 0;
    QTest::newRow("SVG for a plotter") << 1 << 4 << "star"
                                       << "star.svg" << 0;
}

void TestSaveX11::saveThroughTheDialog()
{
    QFETCH(int, ratio);
    QFETCH(int, type);
    QFETCH(QString, typed);
    QFETCH(QString, file);
    QFETCH(int, factor);
    Start(ratio);
    const QImage shown = DrawingAreaPixels();

    const unsigned long dialog = F->SaveThroughDialog(type, typed);
    QVERIFY(dialog);

    const QString path = Home->filePath(file);
    // Written whole or not at all: once the name is there, so is the picture. (At four times a
    // screen of ratio 2 the picture has 18 million pixels to draw and encode.)
    QVERIFY2(waitUntil([&] { return QFileInfo::exists(path); }, 60000), qPrintable(path));
    QVERIFY(waitUntil([&] { return !F->Client.isViewable(dialog); }, 3000));
    QCOMPARE(QDir(Home->path()).entryList(QDir::Files | QDir::Hidden), QStringList {file});
    if (factor == 0) {
        QVERIFY(!Output("xmllint", {"--noout", path}).isNull());
        const QByteArray svg = Output("cat", {path});
        QVERIFY(svg.contains("<title>外旋轮线星形</title>"));
        QVERIFY(svg.contains("a = 15，b = 0.2，c = 5"));
        // The plotter's: solid paths in a layer, no dotted lines.
        QCOMPARE(svg.contains("inkscape:groupmode=\"layer\""), type == 4);
        QCOMPARE(svg.contains("<line"), type != 4);
        // An independent renderer at the drawing area's size covers the chords as the PNG does.
        const QString rendered = Home->filePath("rendered.png");
        QVERIFY(!Output("rsvg-convert", {"-w", "546", "-h", "514", "-o", rendered, path}).isNull());
        const QImage vector(rendered);
        const QImage png = ExpectedPicture({}, 1);
        QCOMPARE(vector.size(), png.size());
        QCOMPARE(CoveredOnlyBy(png, vector), 0);
        QCOMPARE(CoveredOnlyBy(vector, png), 0);
    } else {
        QImage saved(path);
        QCOMPARE(saved.size(), DrawingArea * ratio * factor);
        QCOMPARE(saved.text("Title"), "外旋轮线星形");
        QVERIFY(saved.text("Description").startsWith("a = 15，b = 0.2，c = 5，"));
        QVERIFY(saved.text("Software").startsWith("epitrochoid "));
        saved = saved.convertToFormat(QImage::Format_RGB32);
        if (factor == 1)
            QVERIFY(saved == shown);   // pixel for pixel what the screen shows
        else
            QVERIFY(saved == ExpectedPicture({}, ratio * factor));   // drawn at that ratio, not scaled up
    }
    QVERIFY(F->ClosesCleanly());
}

void TestSaveX11::savingOverAFileLeavesNothingBehind_data()
{
    QTest::addColumn<bool>("windowManager");
    QTest::addColumn<QString>("typed");
    // With its extension the dialog asks itself; without, the program does once it has closed.
    QTest::newRow("star.png, without a window manager") << false << "star.png";
    QTest::newRow("star, without a window manager") << false << "star";
    QTest::newRow("star.png, under openbox") << true << "star.png";
    QTest::newRow("star, under openbox") << true << "star";
}

// A change by hand, then the name of a file that is there typed at once, Enter, and yes to
// replacing it: the dialog, its completion list and the question go, and the next key goes to
// the window: Ctrl+Z undoes the change.
void TestSaveX11::savingOverAFileLeavesNothingBehind()
{
    QFETCH(bool, windowManager);
    QFETCH(QString, typed);
    const QString path = Home->filePath("star.png");
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
    old.close();
    F = std::make_unique<TProgramSession>();
    QVERIFY(F->StartWithKeyboard(windowManager,
        [this] { return WaitUntilShown([this] { return DrawingAreaPixels(); }, ExpectedPicture({}), "first-picture"); }));
    // The first slider has the focus: a step to the right, which its value label shows.
    const QRect label(F->WindowRect.topLeft() + QPoint(546 + 64, 24), QSize(100, 15));
    const QImage labelBefore = F->Client.grab(label);
    F->Client.key("Right");
    QVERIFY(waitUntil(
        [&] { return F->Client.grab(label) != labelBefore && DrawingAreaPixels() != ExpectedPicture({}); }, 3000));
    const QImage changed = DrawingAreaPixels();

    F->Client.key("Control_L+s");
    const unsigned long dialog = F->Client.waitForWindow("图片另存为", 5000);
    QVERIFY(dialog);
    QVERIFY(waitUntil([&] { return F->Client.hasFocus(dialog); }, 3000));
    F->Type(typed);
    F->Client.key("Return");
    // The question has the keyboard.
    QVERIFY(F->WaitForQuestion(dialog));
    F->Client.key("y");
    QVERIFY(waitUntil([&] { return QImage(path).convertToFormat(QImage::Format_RGB32) == changed; }, 10000));
    QVERIFY(waitUntil([&] { return !F->Client.isViewable(dialog); }, 3000));

    F->Client.key("Control_L+z");
    QVERIFY(WaitUntilShown([this] { return DrawingAreaPixels(); }, ExpectedPicture({}), "undone"));
    QVERIFY(waitUntil([&] { return F->Client.grab(label) == labelBefore; }, 3000));
    QVERIFY(F->OnlyTheWindowShows(windowManager ? "saved-under-openbox" : "saved"));
    QVERIFY(F->ClosesCleanly());
}

void TestSaveX11::copyServesPngAndSvg()
{
    Start();
    const QImage shown = DrawingAreaPixels();
    F->Client.key("Control_L+c");
    QByteArray png;
    QVERIFY(waitUntil([&] { return !(png = Clipboard("image/png")).isEmpty(); }, 3000));
    QCOMPARE(QImage::fromData(png, "png").convertToFormat(QImage::Format_RGB32), shown);
    const QByteArray svg = Clipboard("image/svg+xml");
    QVERIFY(svg.startsWith("<?xml") && svg.contains("<line"));
    const QString file = Home->filePath("pasted.svg");
    QFile pasted(file);
    QVERIFY(pasted.open(QIODevice::WriteOnly) && pasted.write(svg) == svg.size());
    pasted.close();
    QVERIFY(!Output("xmllint", {"--noout", file}).isNull());

    // A slider moves, the picture changes; what was copied stays as it was.
    F->Client.key("Right");
    TPicture moved;
    moved.a = 16;
    QVERIFY(WaitUntilShown([this] { return DrawingAreaPixels(); }, ExpectedPicture(moved), "moved"));
    QCOMPARE(QImage::fromData(Clipboard("image/png"), "png").convertToFormat(QImage::Format_RGB32), shown);
    QVERIFY(F->ClosesCleanly());
}

void TestSaveX11::menuCopies_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Menu key") << "Menu";
    QTest::newRow("Shift+F10") << "Shift_L+F10";
    QTest::newRow("right click") << "";
}

// The menu opens at the drawing area; its fifth entry from the end copies (opening and pasting
// come before it, copying the settings, saving and printing after it).
void TestSaveX11::menuCopies()
{
    QFETCH(QString, how);
    Start();
    const QImage shown = DrawingAreaPixels();
    if (how.isEmpty())
        F->Client.click(F->WindowRect.topLeft() + QPoint(100, 100), 3);
    else
        F->Client.key(how);
    QVERIFY(waitUntil([&] { return DrawingAreaPixels() != shown; }, 3000));   // the menu over it
    for (int up = 0; up < 5; ++up)
        F->Client.key("Up");
    F->Client.key("Return");
    QByteArray png;
    QVERIFY(waitUntil([&] { return !(png = Clipboard("image/png")).isEmpty(); }, 3000));
    QCOMPARE(QImage::fromData(png, "png").convertToFormat(QImage::Format_RGB32), shown);
    QVERIFY(F->ClosesCleanly());
}

// The program on Wayland, in Debian's weston with its X11 back end in an Xvfb of the test's own (the
// headless back end has no seat, so no keyboard and no clipboard): Ctrl+C, read back with wl-paste.
void TestSaveX11::copyOnWayland()
{
    if (QStandardPaths::findExecutable("wl-paste").isEmpty())
        QSKIP("wl-paste (wl-clipboard) is not installed");
    XServer server({1280, 1024});
    XClient client(server.display());
    QTemporaryDir runtime;   // mode 0700, as a session's XDG_RUNTIME_DIR must be
    QProcessEnvironment environment = server.environment();
    environment.insert("XDG_RUNTIME_DIR", runtime.path());
    QProcess weston;
    weston.setProcessEnvironment(environment);
    weston.start("weston",
        {"--backend=x11-backend.so", "--use-pixman", "--no-config", "--idle-time=0", "--socket=wayland-save",
            "--width=1000", "--height=800", "--log=" + runtime.filePath("log")});
    QVERIFY(waitUntil([&] { return QFileInfo::exists(runtime.filePath("wayland-save")); }, 10000));
    environment.remove("DISPLAY");
    environment.insert("WAYLAND_DISPLAY", "wayland-save");
    environment.insert("QT_QPA_PLATFORM", "wayland");
    environment.insert("LC_ALL", "C.UTF-8");
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(EPITROCHOID_PATH, {});

    // Wherever weston put the window; the pointer, which weston draws into its picture, in a corner.
    client.mouseMove({995, 795});
    const QImage picture = ExpectedPicture({});
    QPoint at(-1, -1);
    const bool shown = waitUntil(
        [&] {
            return (at = FindPicture(client.grab({0, 0, 1280, 1024}), picture)).x() >= 0;
        },
        30000);
    if (!shown)
        client.grab({0, 0, 1280, 1024}).save("wayland-seen.png");
    QVERIFY(shown);
    client.click(at + QPoint(20, 20));
    client.key("Control_L+c");
    const auto paste = [&](const QString &Type) {
        return Output("wl-paste", {"--no-newline", "--type", Type}, environment, true);
    };
    QByteArray png;
    QVERIFY(waitUntil([&] { return !(png = paste("image/png")).isEmpty(); }, 5000));
    QVERIFY(png.startsWith("\x89PNG"));
    QCOMPARE(QImage::fromData(png, "png").convertToFormat(QImage::Format_RGB32), picture);
    const QByteArray svg = paste("image/svg+xml");
    QVERIFY(svg.startsWith("<?xml") && svg.contains("<line"));

    // Qt's Wayland platform leaves the data of a clipboard it owns unfreed at exit, which the
    // sanitizer build reports on stderr: the program must end, and no more is asked here.
    program.terminate();
    QVERIFY(program.waitForFinished(10000));
    stopProcess(weston);
}

QRect TestSaveX11::StartMaximisedOn4K(QImage &Shown)
{
    F = std::make_unique<TProgramSession>(1, QSize(3840, 2160));
    F->Arguments = QStringList {"--grid"};
    F->StartWindowManager();
    // Bounds for a loaded machine and the sanitizer build: each wait ends as soon as it is met.
    // Each failed step says which it was.
    const auto failed = [](const char *Step) {
        qWarning("the maximised window was not ready: %s", Step);
        return QRect();
    };
    if (!F->Start())
        return failed("the program did not start");
    if (!waitUntil([&] { return F->Client.hasFocus(F->Window); }, 30000))
        return failed("the new window did not get the focus");
    F->Client.maximize(F->Window);
    QRect client;
    if (!waitUntil([&] { return (client = F->Client.geometry(F->Window)).width() > 3700 && client.height() > 2000; }, 30000))
        return failed("the window was not maximised");
    // Drawn in the new size, and still: the window in place, two looks a little apart agree, and
    // show the grid's dots. The part is taken from the window's place at each look: the window
    // manager may still be moving it when it has its new size. (Maximised before the first
    // picture's tick, the window is still black for a while.)
    QRect part;
    const bool settled = waitUntil(
        [&] {
            client = F->Client.geometry(F->Window);
            part = QRect(client.right() - 168 - 400, client.top(), 400, 400);
            if (!QRect(QPoint(0, 0), F->Screen * F->Ratio).contains(part))
                return false;
            const QImage before = F->Client.grab(part);
            QThread::msleep(300);
            return F->Client.geometry(F->Window) == client && (Shown = F->Client.grab(part)) == before
                && Shown.convertToFormat(QImage::Format_Indexed8).colorCount() > 1;
        },
        30000);
    if (!settled) {
        qWarning("the window at %d,%d %dx%d shows %d colours in the part looked at", client.x(), client.y(),
            client.width(), client.height(), int(Shown.convertToFormat(QImage::Format_Indexed8).colorCount()));
        return failed("the grid's dots were not drawn, still, in the maximised window");
    }
    if (!waitUntil([&] { return F->Client.hasFocus(F->Window); }, 30000))
        return failed("the maximised window lost the focus");
    return part;
}

qint64 TestSaveX11::RepaintAfterUncovering(const QRect &Part, const QImage &Shown)
{
    const unsigned long cover = F->Client.createCover(Part, 0xFF00FF);
    if (!cover || !waitUntil([&] { return F->Client.grab(Part).pixel(0, 0) == 0xFFFF00FF; }, 3000))
        return -1;
    QElapsedTimer timer;
    timer.start();
    F->Client.destroyWindow(cover);
    waitUntil([&] { return F->Client.grab(Part) == Shown; }, 5000);
    return timer.elapsed();
}

// A PNG at four times a maximised 4K window (14,688 x 8,640 pixels) is drawn and encoded off the
// window's thread: covered and uncovered meanwhile, the window paints itself again at once, and
// the memory of the save is bounded by its bands, not the picture.
void TestSaveX11::largeSaveKeepsTheWindowLive()
{
    QImage shown;
    const QRect part = StartMaximisedOn4K(shown);
    QVERIFY(!part.isEmpty());
    QVERIFY(shown.convertToFormat(QImage::Format_Indexed8).colorCount() > 1);   // the grid's dots
    const QSize drawing = F->Client.geometry(F->Window).size() - QSize(168, 0);
    const qint64 pid = F->Program.processId();

    // The probe sees a window that does not paint: a stopped program leaves the cover's trace.
    QVERIFY(::kill(pid_t(pid), SIGSTOP) == 0);
    const unsigned long cover = F->Client.createCover(part, 0xFF00FF);
    QVERIFY(waitUntil([&] { return F->Client.grab(part).pixel(0, 0) == 0xFFFF00FF; }, 3000));
    F->Client.destroyWindow(cover);
    QThread::msleep(500);
    const bool paintedWhileStopped = F->Client.grab(part) == shown;
    QVERIFY(::kill(pid_t(pid), SIGCONT) == 0);
    QVERIFY(!paintedWhileStopped);
    QVERIFY(waitUntil([&] { return F->Client.grab(part) == shown; }, 5000));

    const long idle = StatusKilobytes(pid, "VmRSS");
    const unsigned long dialog = F->SaveThroughDialog(2, "large");
    QVERIFY(dialog);
    QVERIFY(waitUntil([&] { return !F->Client.isViewable(dialog); }, 3000));
    const QString path = Home->filePath("large.png");
    QElapsedTimer saving;
    saving.start();
    int uncovered = 0;
    qint64 slowest = 0;
    for (bool during = true; during && saving.elapsed() < 300000; QThread::msleep(50)) {
        during = !QFileInfo::exists(path);   // uncovered in a moment: while the save runs
        const qint64 repaint = RepaintAfterUncovering(part, shown);
        QVERIFY(repaint >= 0);
        uncovered += during;
        slowest = std::max(slowest, repaint);
    }
    QVERIFY(QFileInfo::exists(path));
    const long peak = StatusKilobytes(pid, "VmHWM");
    qInfo("saved in about %lld ms; uncovered %d times meanwhile, repainted within %lld ms at the slowest; "
          "resident memory %ld MB before, peak %ld MB (%ld MB above)",
        saving.elapsed(), uncovered, slowest, idle / 1024, peak / 1024, (peak - idle) / 1024);
    QVERIFY2(uncovered >= 2, "the save ended before the window was uncovered twice");
    QVERIFY(slowest <= 250);
#if !defined(__SANITIZE_ADDRESS__)
    // (AddressSanitizer's allocator keeps freed memory aside, 256 MB of it by default, to catch
    // late uses: there the peak says little about the program's own.)
    QVERIFY(peak - idle <= 300 * 1024);
#endif

    QImageReader::setAllocationLimit(1024);
    QImageReader reader(path);
    const QImage saved = reader.read();
    QVERIFY2(!saved.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(saved.size(), drawing * 4);
    QCOMPARE(saved.text("Title"), "外旋轮线星形");
    QCOMPARE(QDir(Home->path()).entryList(QDir::Files | QDir::Hidden), QStringList {"large.png"});
    QVERIFY(F->ClosesCleanly());
}

// Closing the window while a large save is being written cancels it: the program ends with
// status 0 and nothing written, not even its temporary file.
void TestSaveX11::closingDuringASaveEndsCleanly()
{
    QImage shown;
    QVERIFY(!StartMaximisedOn4K(shown).isEmpty());
    QVERIFY(F->SaveThroughDialog(2, "large"));
    const QDir home(Home->path());
    QVERIFY(waitUntil([&] { return WritingIn(F->Program.processId(), home.path()); }, 30000));
    QVERIFY2(!home.exists("large.png"), "the save ended before the window could be closed");
    QVERIFY(F->ClosesCleanly(30000));
    QCOMPARE(home.entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestSaveX11::saveThatCannotGoOnEnds_data()
{
    QTest::addColumn<bool>("pipe");   // a named pipe that its reader keeps open and never reads;
                                      // else a folder without O_TMPFILE where writes never return
    QTest::addColumn<QString>("how");   // 取消, closing the window, or the signal sent
    QTest::addColumn<int>("signal");   // sent, 0 for none
    QTest::addColumn<bool>("endsBySignal");   // the program; else with status 0
    QTest::addColumn<int>("withinMs");
    QTest::newRow("stalled pipe, 取消") << true << "cancel" << 0 << false << 1000;
    QTest::newRow("stalled pipe, the window closed") << true << "close" << 0 << false << 2000;
    QTest::newRow("stalled pipe, SIGTERM") << true << "signal" << int(SIGTERM) << false << 2000;
    // What a cancel cannot reach is left after a second and a half; its temporary file goes.
    QTest::newRow("a write that never returns, the window closed") << false << "close" << 0 << false << 2500;
    QTest::newRow("a write that never returns, SIGTERM") << false << "signal" << int(SIGTERM) << false << 2500;
    QTest::newRow("a write that never returns, SIGINT") << false << "signal" << int(SIGINT) << true << 2000;
    QTest::newRow("a write that never returns, SIGHUP") << false << "signal" << int(SIGHUP) << true << 2000;
}

// A save of a 4x PNG that cannot go on: 取消 ends it and the window goes on; closing the window or
// a signal ends the program in time. Nothing is left but the pipe, still a pipe.
void TestSaveX11::saveThatCannotGoOnEnds()
{
    QFETCH(bool, pipe);
    QFETCH(QString, how);
    QFETCH(int, signal);
    QFETCH(bool, endsBySignal);
    QFETCH(int, withinMs);
    const QDir home(Home->path());
    QProcessEnvironment environment;
    QTemporaryDir elsewhere;
    const QString hung = elsewhere.filePath("hung");
    int reader = -1;
    const auto closeReader = qScopeGuard([&] {
        if (reader >= 0)
            ::close(reader);
    });
    if (pipe) {
        QVERIFY(::mkfifo(QFile::encodeName(home.filePath("stall.png")).constData(), 0600) == 0);
        reader = ::open(QFile::encodeName(home.filePath("stall.png")).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(reader >= 0);
    } else {
        environment.insert("LD_PRELOAD", HUNG_WRITE_PRELOAD ":" NO_TMPFILE_PRELOAD);
        QVERIFY(home.mkdir("stuck"));
        environment.insert("HANG_WRITES_TO", home.filePath("stuck") + "/");
        environment.insert("HUNG_WRITE_SEEN", hung);
        // The sanitizers' runtime then comes after the preloaded libraries, which it lets be.
        environment.insert("ASAN_OPTIONS", qEnvironmentVariable("ASAN_OPTIONS") + ":verify_asan_link_order=0");
    }
    Start(1, environment);
    const qint64 pid = F->Program.processId();
    const unsigned long dialog = F->SaveThroughDialog(2, pipe ? "stall.png" : "stuck/star.png");
    QVERIFY(dialog);
    if (pipe) {
        // The pipe is there: the dialog asks whether to replace it.
        QVERIFY(F->WaitForQuestion(dialog));
        F->Client.key("y");
    }
    const unsigned long progress = F->Client.waitForWindow("正在保存图片", 10000);
    QVERIFY(progress);
    QVERIFY(waitUntil([&] { return pipe ? PipeFull(reader) : QFileInfo::exists(hung); }, 10000));

    QElapsedTimer ending;
    ending.start();
    if (how == "cancel") {
        // The button, the dialog's only control, has its keyboard.
        F->Client.click(F->Client.geometry(progress).topLeft() + QPoint(10, 10));
        QVERIFY(waitUntil([&] { return F->Client.hasFocus(progress); }, 3000));
        ending.start();
        F->Client.key("space");
        QVERIFY2(waitUntil([&] { return !F->Client.isViewable(progress) && !HasOpen(pid, home.filePath("stall.png")); }, withinMs),
            qPrintable(QStringLiteral("still saving after %1 ms").arg(ending.elapsed())));
        QVERIFY(F->IsRunning());
        QVERIFY(F->ClosesCleanly());
    } else {
        if (how == "close")
            F->Client.closeWindow(F->Window);
        else
            QVERIFY(::kill(pid_t(pid), signal) == 0);
        const bool ended = F->Program.waitForFinished(withinMs);
        if (!ended)
            F->Program.kill();
        QVERIFY2(ended, qPrintable(QStringLiteral("still running after %1 ms").arg(ending.elapsed())));
        qInfo("ended in %lld ms", ending.elapsed());
        QCOMPARE(F->Program.readAllStandardError(), QByteArray());
        QCOMPARE(F->Program.exitStatus(), endsBySignal ? QProcess::CrashExit : QProcess::NormalExit);
        QCOMPARE(F->Program.exitCode(), endsBySignal ? signal : 0);
    }
    QCOMPARE(home.entryList(QDir::Files | QDir::Hidden | QDir::System), pipe ? QStringList {"stall.png"} : QStringList());
    if (pipe)
        QCOMPARE(Type(home.filePath("stall.png")), mode_t(S_IFIFO));
    else
        QCOMPARE(QDir(home.filePath("stuck")).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
}

QTEST_GUILESS_MAIN(TestSaveX11)
#include "test_save_x11.moc"
