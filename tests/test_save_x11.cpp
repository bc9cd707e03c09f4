// Keeping the picture, in the real program under a real X server: Ctrl+S, a name typed into the
// file dialog and Enter save each file type (checked against the screen, the redraw routine and
// an independent SVG renderer); Ctrl+C and the drawing area's context menu put the picture on
// the clipboard, where another X client reads it as PNG and as SVG.
#include "ProgramSession.h"
#include "ScreenPicture.h"

#include <QStandardPaths>
#include <QTest>

#include <memory>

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
    void copyServesPngAndSvg();
    void menuCopies_data();
    void menuCopies();
    void copyOnWayland();

private:
    void Start(int Ratio = 1);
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

void TestSaveX11::Start(int Ratio)
{
    F = std::make_unique<TProgramSession>(Ratio);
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

// The menu opens at the drawing area; its last entry but one copies (opening and pasting come
// before it, saving after it).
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
    F->Client.key("Up");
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

QTEST_GUILESS_MAIN(TestSaveX11)
#include "test_save_x11.moc"
