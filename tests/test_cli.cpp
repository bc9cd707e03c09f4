// The program run from the command line with no display (DISPLAY, WAYLAND_DISPLAY and
// QT_QPA_PLATFORM unset): help and version, each type of file it writes, standard output, wrong
// usage, files it cannot read or write, a series of frames; and what -o writes against what the
// window's "图片另存为…" saves for the same settings.
#include "FormFixture.h"
#include "PictureCommands.h"
#include "PictureReader.h"
#include "ScratchFiles.h"
#include "TestMain.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {
struct TRun {
    int Status = -1;
    QByteArray Out, Err;
};

// The program in Folder, with no display to open (through Wrapper, when given: its arguments
// come first).
TRun Run(const QStringList &Arguments, const QString &Folder = QDir::tempPath(), const QString &Locale = "C.UTF-8",
    const QStringList &Wrapper = {})
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(name);
    environment.insert("LC_ALL", Locale);
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(Folder);
    if (Wrapper.isEmpty())
        program.start(EPITROCHOID_PATH, Arguments);
    else
        program.start(Wrapper[0], Wrapper.mid(1) + Arguments);
    if (!program.waitForFinished(60000) || program.exitStatus() != QProcess::NormalExit)
        return {};
    return {program.exitCode(), program.readAllStandardOutput(), program.readAllStandardError()};
}

QImage Pixels(const QImage &Image)
{
    return Image.convertToFormat(QImage::Format_ARGB32);
}

TSettings SettingsOf(const QString &FileName)
{
    return ReadPictureFile(FileName).Settings.value_or(TSettings {-1});
}

// The settings as options.
QStringList Options(const TSettings &Settings)
{
    const auto colour = [](TAlphaColor Color) { return QStringLiteral("#%1").arg(Color, 8, 16, QLatin1Char('0')); };
    return {"-x", QString::number(Settings.X), "-y", QString::number(Settings.Y), "-d",
        QString::number(Settings.Distance), Settings.Grid ? "--grid" : "--no-grid", "--grid-color",
        colour(Settings.GridColor), "--curve-color", colour(Settings.CurveColor), "--background-color",
        colour(Settings.BackgroundColor)};
}
}   // namespace

class TestCli : public QObject {
    Q_OBJECT
private slots:
    void helpAndVersion_data();
    void helpAndVersion();
    void writesEachType_data();
    void writesEachType();
    void writesToAPipe();
    void wrongUsageWritesNothing_data();
    void wrongUsageWritesNothing();
    void plotterSvgIsTheWindowsPlotterSave();
    void unwritablePlace();
    void tooLargeForItsFormat();
    void unreadableStart_data();
    void unreadableStart();
    void optionsOverrideTheFilesSettings();
    void seriesOfFiveFrames();
    void progressOnATerminal();
    void numbersAreReadInTheCLocale();
    void qtOptionsAreIgnored();
    void writesWhatTheWindowSaves();
};

void TestCli::helpAndVersion_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("start");
    QTest::newRow("--help") << QStringList {"--help"} << QByteArray("Usage: epitrochoid [OPTION]... [FILE]\n");
    QTest::newRow("-h") << QStringList {"-h"} << QByteArray("Usage: epitrochoid [OPTION]... [FILE]\n");
    QTest::newRow("--version") << QStringList {"--version"} << QByteArray("epitrochoid " PROJECT_VERSION "\n");
    QTest::newRow("-v") << QStringList {"-v"} << QByteArray("epitrochoid " PROJECT_VERSION "\n");
}

void TestCli::helpAndVersion()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, start);
    const TRun run = Run(arguments);
    QCOMPARE(run.Status, 0);
    QVERIFY2(run.Out.startsWith(start), run.Out.constData());
    QCOMPARE(run.Err, QByteArray());
    if (arguments[0].contains('h'))
        for (const char *option : {"--x-value", "--distance", "--no-grid", "--curve-color", "--output", "--format",
                 "--size", "--scale", "--plotter", "Exit status"})
            QVERIFY2(run.Out.contains(option), option);
}

void TestCli::writesEachType_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("pixels");   // none for SVG
    QTest::newRow("png") << QStringList {"-o", "a.png"} << "a.png" << QSize(546, 514);
    QTest::newRow("png at a size and scale") << QStringList {"-o", "a.png", "--size=300x200", "--scale=2.5"} << "a.png"
                                             << QSize(750, 500);
    QTest::newRow("svg") << QStringList {"--output=a.svg", "--size", "300x200"} << "a.svg" << QSize();
    QTest::newRow("jpg") << QStringList {"-o", "a.jpg"} << "a.jpg" << QSize(546, 514);
    QTest::newRow("bmp by --format") << QStringList {"-o", "a.picture", "--format=bmp"} << "a.picture" << QSize(546, 514);
    QTest::newRow("pdf") << QStringList {"-o", "a.pdf", "--size", "300x200"} << "a.pdf" << QSize();
    QTest::newRow("pdf on a page") << QStringList {"-o", "a.PDF", "--page-size=A4"} << "a.PDF" << QSize();
}

void TestCli::writesEachType()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, file);
    QFETCH(QSize, pixels);
    QTemporaryDir dir;
    const TRun run = Run(QStringList {"-d", "80", "-g"} + arguments, dir.path());
    QCOMPARE(run.Err, QByteArray());
    QCOMPARE(run.Status, 0);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList {file});   // no temporary file left
    if (pixels.isValid()) {
        QCOMPARE(QImage(dir.filePath(file)).size(), pixels);
    } else if (file.endsWith(".pdf", Qt::CaseInsensitive)) {
        const QByteArray pdf = Contents(dir.filePath(file));
        QVERIFY(pdf.startsWith("%PDF-") && pdf.trimmed().endsWith("%%EOF"));
    } else {
        const QByteArray svg = Contents(dir.filePath(file));
        QVERIFY(svg.contains("viewBox=\"0 0 300 200\""));
    }
    if (file.endsWith(".png") || file.endsWith(".svg")) {
        const TSettings settings = SettingsOf(dir.filePath(file));
        QCOMPARE(settings.Distance, 80.f);
        QVERIFY(settings.Grid);
    }
}

// Standard output takes what a file would hold, byte for byte.
void TestCli::writesToAPipe()
{
    QTemporaryDir dir;
    for (const char *format : {"png", "svg"}) {
        const TRun piped = Run({"-x", "7", "-o", "-", "--format", format}, dir.path());
        QCOMPARE(piped.Status, 0);
        QCOMPARE(piped.Err, QByteArray());
        const QString file = QStringLiteral("a.") + format;
        QCOMPARE(Run({"-x", "7", "-o", file}, dir.path()).Status, 0);
        QCOMPARE(piped.Out, Contents(dir.filePath(file)));
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), (QStringList {"a.png", "a.svg"}));
    // A PDF names the time it was made: whole, not the same bytes.
    const TRun pdf = Run({"-o", "-", "--format", "pdf"}, dir.path());
    QCOMPARE(pdf.Status, 0);
    QVERIFY(pdf.Out.startsWith("%PDF-") && pdf.Out.trimmed().endsWith("%%EOF"));
}

void TestCli::wrongUsageWritesNothing_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("unknown option") << QStringList {"--frobnicate", "-o", "a.png"}
                                    << QByteArray("epitrochoid: unknown option '--frobnicate'; see epitrochoid --help\n");
    QTest::newRow("no number") << QStringList {"-d", "far", "-o", "a.png"}
                               << QByteArray("epitrochoid: --distance (-d) must be a number from 1 to 100, or a series "
                                             "START:END:STEP within it; got 'far'\n");
    QTest::newRow("outside the range") << QStringList {"-y", "0", "-o", "a.png"}
                                       << QByteArray("epitrochoid: --y-value (-y) must be a number from 1 to 100, or a "
                                                     "series START:END:STEP within it; got '0'\n");
    QTest::newRow("no colour") << QStringList {"--background-color=dark", "-o", "a.png"}
                               << QByteArray("epitrochoid: --background-color must be #rrggbb, #aarrggbb or an SVG "
                                             "colour name (red, ghostwhite, ...); got 'dark'\n");
    QTest::newRow("malformed size") << QStringList {"--size=1920*1080", "-o", "a.png"}
                                    << QByteArray("epitrochoid: --size must be WIDTHxHEIGHT in logical pixels, each "
                                                  "from 1 to 16384; got '1920*1080'\n");
    QTest::newRow("series without %d") << QStringList {"-d", "10:50:10", "-o", "a.png"}
                                       << QByteArray("epitrochoid: a series writes one file a frame: --output (-o) must "
                                                     "hold one %d or %0Nd (N from 1 to 9) for the frame's number, and "
                                                     "%% for a percent sign; got 'a.png'\n");
    QTest::newRow("--size without -o") << QStringList {"--size=10x10"}
                                       << QByteArray("epitrochoid: --size needs --output (-o); without it the window opens\n");
}

void TestCli::wrongUsageWritesNothing()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, message);
    QTemporaryDir dir;
    const TRun run = Run(arguments, dir.path());
    QCOMPARE(run.Status, 2);
    QCOMPARE(run.Err, message);
    QCOMPARE(run.Out, QByteArray());
    QVERIFY(QDir(dir.path()).isEmpty());
}

// The plotter's SVG: what the window's plotter type saves, to a file and to standard output.
void TestCli::plotterSvgIsTheWindowsPlotterSave()
{
    TFixture f(TFixture::TPictures::Painted);
    f.Show();
    f.Form.Button2Click(nullptr);
    f.Form.CheckBox1->setChecked(true);
    f.Form.TrackBar3->SetValue(100);
    QTemporaryDir dir;
    QVERIFY(f.Form.PictureCommands->SavePicture(dir.filePath("window.svg"), TPictureCommands::PlotterSvg));
    QCOMPARE(Run({"-d", "100", "--grid", "--plotter", "-o", "line.svg"}, dir.path()).Status, 0);
    const TRun piped = Run({"-d", "100", "--grid", "-o", "-", "--format=plotter-svg"}, dir.path());
    QCOMPARE(piped.Status, 0);
    const QByteArray window = Contents(dir.filePath("window.svg"));
    QVERIFY(window.contains("inkscape:groupmode=\"layer\""));
    QCOMPARE(Contents(dir.filePath("line.svg")), window);
    QCOMPARE(piped.Out, window);
}

void TestCli::unwritablePlace()
{
    QTemporaryDir dir;
    QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
    QVERIFY(QDir(dir.path()).mkdir("locked"));
    QVERIFY(::chmod(QFile::encodeName(dir.filePath("locked")).constData(), 0555) == 0);
    // As the user nobody when root (root writes anywhere), real and effective ids alike: a
    // program started with only the effective id changed runs as a set-user-id one, in which
    // the sanitizers' leak checker cannot work.
    const QStringList nobody = geteuid() == 0
        ? QStringList {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", EPITROCHOID_PATH}
        : QStringList {};
    const TRun run = Run({"-o", dir.filePath("locked/a.png")}, dir.path(), "C.UTF-8", nobody);
    QCOMPARE(run.Status, 1);
    QCOMPARE(run.Err, QStringLiteral("epitrochoid: cannot write '%1': Permission denied\n").arg(dir.filePath("locked/a.png")).toUtf8());
    QVERIFY(QDir(dir.filePath("locked")).isEmpty());
}

// WebP ends at 16383 pixels a side, below the command line's own bound.
void TestCli::tooLargeForItsFormat()
{
    if (!CanWritePictureFormat(TPictureFormat::Webp))
        QSKIP("Qt's WebP plugin is not installed");
    QTemporaryDir dir;
    const TRun run = Run({"-o", "wide.webp", "--size=16384x10"}, dir.path());
    QCOMPARE(run.Status, 1);
    QCOMPARE(run.Err, QByteArray("epitrochoid: cannot write 'wide.webp': 16384 x 10 pixels is too large for a WebP file (at most 16383 pixels a side)\n"));
    QVERIFY(QDir(dir.path()).isEmpty());
}

void TestCli::unreadableStart_data()
{
    QTest::addColumn<QString>("file");   // made in the folder: foreign.png, not.svg, wide.svg, newer.svg; else missing
    QTest::addColumn<QString>("reason");
    QTest::newRow("a PNG from elsewhere") << "foreign.png" << "not a picture saved by epitrochoid (it carries none of its settings)";
    QTest::newRow("no picture")
        << "not.svg"
        << "not a picture saved by epitrochoid (neither PNG, JPEG nor SVG) nor its settings record";
    QTest::newRow("missing") << "missing.png" << "No such file or directory";
    QTest::newRow("a folder") << "." << "Is a directory";
    // The reader's reasons in the command line's words, the slider's name as --help has it.
    QTest::newRow("a value out of range") << "wide.svg" << "X值 31 is out of its range, 0 to 30";
    QTest::newRow("a newer record") << "newer.svg"
                                    << "the picture comes from a newer epitrochoid (settings record version 2); this "
                                       "one reads version 1 only, please update it";
}

void TestCli::unreadableStart()
{
    QFETCH(QString, file);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QImage foreign(20, 20, QImage::Format_RGB32);
    foreign.fill(Qt::red);
    QVERIFY(foreign.save(dir.filePath("foreign.png")));
    QFile text(dir.filePath("not.svg"));
    QVERIFY(text.open(QIODevice::WriteOnly) && text.write("plain words\n") > 0);
    text.close();
    for (const auto &[name, values] : {std::pair {"wide.svg", "\"version\":1,\"x\":31"}, {"newer.svg", "\"version\":2,\"x\":3"}}) {
        QFile svg(dir.filePath(name));
        QVERIFY(svg.open(QIODevice::WriteOnly));
        svg.write(QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"><metadata><settings xmlns=\"urn:epitrochoid:settings:1\">"
                             "{\"format\":\"epitrochoid\",")
            + values
            + ",\"y\":20,\"distance\":50,\"grid\":false,\"gridColor\":\"#fff8f8ff\",\"curveColor\":\"#ff8a2be2\","
              "\"backgroundColor\":\"#ff000000\"}</settings></metadata></svg>\n");
    }
    const TRun run = Run({file, "-o", "out.png"}, dir.path());
    QCOMPARE(run.Status, 1);
    QCOMPARE(QString::fromUtf8(run.Err), QStringLiteral("epitrochoid: cannot start from '%1': %2\n").arg(file, reason));
    QVERIFY(!QFile::exists(dir.filePath("out.png")));
}

void TestCli::optionsOverrideTheFilesSettings()
{
    QTemporaryDir dir;
    for (const QString start : {"start.svg", "start.jpg"}) {
        QCOMPARE(
            Run({"-x", "3", "-y", "4", "-d", "5", "--grid", "--curve-color=red", "-o", start}, dir.path()).Status, 0);
        QCOMPARE(Run({start, "-d", "80", "--no-grid", "-o", "next.png"}, dir.path()).Status, 0);
        QCOMPARE(SettingsOf(dir.filePath("next.png")),
            (TSettings {3, 4, 80, false, TAlphaColors::Ghostwhite, 0xFFFF0000, TAlphaColors::Black}));
    }
}

void TestCli::seriesOfFiveFrames()
{
    QTemporaryDir dir;
    const TRun run = Run({"-d", "10:50:10", "--size=200x150", "-o", "frame-%03d.png"}, dir.path());
    QCOMPARE(run.Err, QByteArray());   // no progress line: stderr is no terminal
    QCOMPARE(run.Status, 0);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files),
        (QStringList {"frame-000.png", "frame-001.png", "frame-002.png", "frame-003.png", "frame-004.png"}));
    for (int frame = 0; frame < 5; ++frame)
        QCOMPARE(SettingsOf(dir.filePath(QStringLiteral("frame-%1.png").arg(frame, 3, 10, QLatin1Char('0')))).Distance,
            float(10 + 10 * frame));
    QCOMPARE(Run({"-d", "40", "--size=200x150", "-o", "single.png"}, dir.path()).Status, 0);
    QCOMPARE(Contents(dir.filePath("frame-003.png")), Contents(dir.filePath("single.png")));
    QVERIFY(Contents(dir.filePath("frame-002.png")) != Contents(dir.filePath("single.png")));
}

// On a terminal the series says how far it has come, on one line rewritten.
void TestCli::progressOnATerminal()
{
    if (QStandardPaths::findExecutable("script").isEmpty())
        QSKIP("script (util-linux) is not installed");
    QTemporaryDir dir;
    const QString command = QStringLiteral("'%1' -d 1:3:1 --size=50x50 -o 'f%d.svg'").arg(EPITROCHOID_PATH);
    const TRun run = Run({}, dir.path(), "C.UTF-8", {"script", "-qefc", command, "/dev/null"});
    QCOMPARE(run.Status, 0);
    QVERIFY2(run.Out.contains("\repitrochoid: 1 of 3 frames written"), run.Out.constData());
    QVERIFY2(run.Out.endsWith("\repitrochoid: 3 of 3 frames written\r\n"), run.Out.constData());
}

// "12.5" whatever the locale writes; its own "12,5" is refused.
void TestCli::numbersAreReadInTheCLocale()
{
    QTemporaryDir dir;
    QCOMPARE(Run({"-x", "12.5", "-o", "a.svg"}, dir.path(), "de_DE.UTF-8").Status, 0);
    QCOMPARE(SettingsOf(dir.filePath("a.svg")).X, 12.5f);
    QCOMPARE(Run({"-x", "12,5", "-o", "b.svg"}, dir.path(), "de_DE.UTF-8").Status, 2);
}

void TestCli::qtOptionsAreIgnored()
{
    QTemporaryDir dir;
    QCOMPARE(Run({"-o", "plain.png"}, dir.path()).Status, 0);
    const TRun run = Run({"-display", ":9", "-platform", "offscreen", "-reverse", "-o", "a.png", "--style", "fusion"},
        dir.path());
    QCOMPARE(run.Err, QByteArray());
    QCOMPARE(run.Status, 0);
    QCOMPARE(Contents(dir.filePath("a.png")), Contents(dir.filePath("plain.png")));
}

// The window's "图片另存为…" and -o, for the same settings: the same pixels, the same SVG.
void TestCli::writesWhatTheWindowSaves()
{
    TFixture f(TFixture::TPictures::Painted);
    f.Show();
    f.Form.Button2Click(nullptr);
    const TSettings settings {7, 33, 100, true, 0xFF102030, 0xC0FF8000, TAlphaColors::Ghostwhite};
    f.Form.ComboColorBox1->SetColor(settings.GridColor);
    f.Form.ComboColorBox2->SetColor(settings.CurveColor);
    f.Form.ComboColorBox3->SetColor(settings.BackgroundColor);
    f.Form.CheckBox1->setChecked(settings.Grid);
    f.Form.TrackBar1->SetValue(settings.X);
    f.Form.TrackBar2->SetValue(settings.Y);
    f.Form.TrackBar3->SetValue(settings.Distance);
    QCOMPARE(f.Form.PaintBox1->size(), QSize(546, 514));
    QTemporaryDir dir;
    QVERIFY(f.Form.PictureCommands->SavePicture(dir.filePath("window.png"), TPictureCommands::PngAsOnScreen));
    QVERIFY(f.Form.PictureCommands->SavePicture(dir.filePath("window.svg"), TPictureCommands::Svg));
    QVERIFY(f.Form.PictureCommands->SavePicture(dir.filePath("window@2x.png"), TPictureCommands::PngTwice));
    QCOMPARE(Run(Options(settings) + QStringList {"-o", "line.png"}, dir.path()).Status, 0);
    QCOMPARE(Run(Options(settings) + QStringList {"-o", "line.svg"}, dir.path()).Status, 0);
    QCOMPARE(Run(Options(settings) + QStringList {"-o", "line@2x.png", "--scale=2"}, dir.path()).Status, 0);
    const QImage window(dir.filePath("window.png")), line(dir.filePath("line.png"));
    QCOMPARE(line.size(), QSize(546, 514));
    QCOMPARE(Pixels(line), Pixels(window));
    QCOMPARE(line.text(), window.text());
    QCOMPARE(Pixels(QImage(dir.filePath("line@2x.png"))), Pixels(QImage(dir.filePath("window@2x.png"))));
    QCOMPARE(Contents(dir.filePath("line.svg")), Contents(dir.filePath("window.svg")));
    QCOMPARE(SettingsOf(dir.filePath("line.png")), settings);
}

APPLICATION_TEST_MAIN(TestCli)
#include "test_cli.moc"
