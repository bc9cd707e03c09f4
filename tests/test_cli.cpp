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
#include <QFileInfo>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <sys/stat.h>
#include <zlib.h>
#include <unistd.h>

namespace {
// What one run left behind. The defaults, Status -1 with both outputs empty, stand for a run that
// gave no exit code: it did not start, crashed or ran out of time. Err is empty in that case too,
// so a test that expects no error text must also compare Status.
struct TRun {
    int Status = -1;
    QByteArray Out, Err;
};

// The program in Folder, with no display to open (through Wrapper, when given: its arguments
// come first), Input on its standard input.
TRun Run(const QStringList &Arguments, const QString &Folder = QDir::tempPath(), const QString &Locale = "C.UTF-8",
    const QStringList &Wrapper = {}, const QByteArray &Input = {})
{
    // Starts from a copy of the test's own environment, so that PATH and the like stay. The three
    // variables are removed from the copy alone: the window fixtures in this process keep theirs.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(name);
    // LC_ALL overrides LANG and every other LC_ variable, so Locale decides alone, whatever the
    // tests were started with.
    environment.insert("LC_ALL", Locale);
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(Folder);
    // The program's path is not added to a wrapper's arguments. A wrapper names the program
    // itself, as its last element ({"setpriv", ..., EPITROCHOID_PATH}) or inside a shell command,
    // and Arguments then follow.
    if (Wrapper.isEmpty())
        program.start(EPITROCHOID_PATH, Arguments);
    else
        program.start(Wrapper[0], Wrapper.mid(1) + Arguments);
    // The bytes are only queued here; they reach the program while waitForFinished runs. Closing
    // the channel takes effect after the queue is written and gives the program its end of file.
    // Without it a run with FILE "-" would wait for more input until the time limit, even when
    // Input is empty.
    program.write(Input);
    program.closeWriteChannel();
    // The limit is one minute. On a timeout the program is still running; the destructor of
    // QProcess kills it as the function returns.
    if (!program.waitForFinished(60000) || program.exitStatus() != QProcess::NormalExit)
        return {};
    // QProcess keeps the two outputs apart by default and reads both while it waits, so a series
    // of pictures on standard output cannot fill the pipe and stall the program.
    return {program.exitCode(), program.readAllStandardOutput(), program.readAllStandardError()};
}

// Brings an image to one pixel format before a comparison: QImage's operator== calls images of
// different formats unequal even where each pixel has the same colour. Texts and resolution play
// no part in what is compared this way.
QImage Pixels(const QImage &Image)
{
    return Image.convertToFormat(QImage::Format_ARGB32);
}

// The program on a terminal of its own, script's (util-linux): what it printed there, on
// standard output and error alike.
TRun RunOnATerminal(const QString &Arguments, const QString &Folder)
{
    // The command goes through a shell. The path is in quotes and may hold spaces; Arguments are
    // not, so the shell splits them into words and a caller quotes what it must keep together.
    // Both markers are replaced in one pass, so a percent sign in the path or in Arguments is left
    // alone.
    const QString command = QStringLiteral("'%1' %2").arg(EPITROCHOID_PATH, Arguments);
    // script's -q drops its own start and end lines, -e hands on the command's exit status, -f
    // flushes as output comes, and /dev/null takes the typescript. A terminal has one stream, so
    // error messages arrive in Out, with each "\n" turned into "\r\n"; Err holds only what script
    // itself complains of.
    return Run({}, Folder, "C.UTF-8", {"script", "-qefc", command, "/dev/null"});
}

TRun RunWithInput(const QStringList &Arguments, const QByteArray &Input, const QString &Folder)
{
    return Run(Arguments, Folder, "C.UTF-8", {}, Input);
}

// The whole PNG files a stream holds, one after the other, each cut after its IEND chunk.
QByteArrayList SplitPngStream(const QByteArray &Stream)
{
    // The type and the CRC of the chunk that ends a PNG. IEND carries no data, so its CRC is the
    // same in every file and the eight bytes can serve as a mark.
    const QByteArray end("IEND\xae\x42\x60\x82", 8);
    QByteArrayList files;
    for (qsizetype at = 0; at < Stream.size();) {
        // Two files of 100 and 120 bytes: the first mark is found at 92, the cut takes 92 + 8 - 0
        // = 100 bytes and the search goes on at 100. The second mark is at 212, the cut takes 212
        // + 8 - 100 = 120 bytes, and at = 220 ends the loop.
        const qsizetype ends = Stream.indexOf(end, at);
        if (ends < 0) {
            files << Stream.mid(at);   // a partial file, which no comparison takes
            break;
        }
        files << Stream.mid(at, ends + end.size() - at);
        at = ends + end.size();
    }
    return files;
}

// Damages a file the program wrote, leaving its start (its settings and its size) as it was:
// "cut" in half, a bit flipped in a PNG's image data, its IEND chunk cut off ("no IEND"), bytes
// added "after the end", an SVG's group ended by another element's "tag".
bool Damage(const QString &FileName, const QString &How)
{
    QByteArray bytes = Contents(FileName);
    // The position of the first image data chunk's type, or -1 where there is none, as in an SVG.
    // The "flip" case asks for data > 0, then changes the byte at data + 20, which is 16 bytes
    // into the chunk's data, and stays clear of the last 12 bytes, the whole IEND chunk. The
    // chunk's CRC is left as it was and no longer matches.
    const qsizetype data = bytes.indexOf("IDAT");
    // A kind of damage that does not fit the file, such as "tag" on a PNG or an unknown word,
    // falls through to return false. The caller then fails instead of testing a file that was
    // never damaged.
    if (How == "cut")
        bytes.truncate(bytes.size() / 2);
    else if (How == "flip" && data > 0 && data + 20 < bytes.size() - 12)
        bytes[data + 20] = char(bytes[data + 20] ^ 0x10);
    else if (How == "no IEND" && bytes.endsWith(QByteArray("IEND\xae\x42\x60\x82", 8)))
        bytes.chop(12);
    else if (How == "after the end")
        bytes += "more";
    else if (How == "tag" && bytes.contains("</g>"))
        bytes.replace("</g>", "</h>");
    else
        return false;
    // The file is rewritten in place under its own name and closed by the destructor when the
    // function returns, before the program is run on it.
    QFile file(FileName);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A file that gives no settings yields X = -1, which lies outside the slider's range of 0 to 30.
// It therefore equals none of the settings a test expects, and the comparison fails with both
// values shown instead of reading an empty optional.
TSettings SettingsOf(const QString &FileName)
{
    return ReadPictureFile(FileName).Settings.value_or(TSettings {-1});
}

// The settings as options.
QStringList Options(const TSettings &Settings)
{
    // Eight hexadecimal digits with zeros in front, alpha first: 0xFF102030 becomes "#ff102030"
    // and a fully transparent 0x00102030 becomes "#00102030". Without the padding the second would
    // lose its alpha digits and no longer have the #aarrggbb form.
    const auto colour = [](TAlphaColor Color) { return QStringLiteral("#%1").arg(Color, 8, 16, QLatin1Char('0')); };
    // QString::number writes a point as the decimal sign in every locale, and up to six
    // significant digits: 7.5 becomes "7.5" and 33 becomes "33". Each setting is given, so none of
    // the program's defaults enters a run that uses these options.
    return {"-x", QString::number(Settings.X), "-y", QString::number(Settings.Y), "-d",
        QString::number(Settings.Distance), Settings.Grid ? "--grid" : "--no-grid", "--grid-color",
        colour(Settings.GridColor), "--curve-color", colour(Settings.CurveColor), "--background-color",
        colour(Settings.BackgroundColor)};
}
}   // namespace

// Runs the program as a process of its own and judges it by exit status, standard error and the
// files left in a temporary folder. Status 0 means all was written, 1 that something could not be
// read or written, 2 wrong usage. A slot ending in _data fills the table whose rows its namesake
// is run with. Two tests also drive the window in this process and compare what it saves with what
// the program writes.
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
    void tooLargeForItsFormat_data();
    void tooLargeForItsFormat();
    void unreadableStart_data();
    void unreadableStart();
    void optionsOverrideTheFilesSettings();
    void startingPointKeepsItsFraming_data();
    void startingPointKeepsItsFraming();
    void drawingAreaOfTheStart_data();
    void drawingAreaOfTheStart();
    void seriesOfFiveFrames();
    void readsStandardInput_data();
    void readsStandardInput();
    void refusesStandardInput_data();
    void refusesStandardInput();
    void seriesToAPipe();
    void parallelSlicesWriteTheSeries_data();
    void parallelSlicesWriteTheSeries();
    void skipExisting_data();
    void skipExisting();
    void sliceOfAFarmsSeries_data();
    void sliceOfAFarmsSeries();
    void closedStandardDescriptors_data();
    void closedStandardDescriptors();
    void onATerminal_data();
    void onATerminal();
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
    // PROJECT_VERSION is a string literal that the compiler joins to its neighbours, so the
    // expected text follows the version of the build and needs no change here at a release.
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
    // Picks out the two help rows: "--help" and "-h" contain an h, "--version" and "-v" do not. An
    // option renamed in the help text must be renamed in this list as well.
    if (arguments[0].contains('h'))
        for (const char *option : {"--x-value", "--distance", "--no-grid", "--curve-color", "--output", "--format",
                 "--size", "--scale", "--plotter", "--frames", "--skip-existing", "Exit status"})
            QVERIFY2(run.Out.contains(option), option);
}

void TestCli::writesEachType_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("pixels");   // none for SVG
    // Without --size the drawing area is the default window's, 546 x 514, at one pixel to a
    // logical pixel.
    QTest::newRow("png") << QStringList {"-o", "a.png"} << "a.png" << QSize(546, 514);
    // The size is in logical pixels and the scale multiplies it: 300 x 2.5 = 750 and 200 x 2.5 =
    // 500.
    QTest::newRow("png at a size and scale") << QStringList {"-o", "a.png", "--size=300x200", "--scale=2.5"} << "a.png"
                                             << QSize(750, 500);
    QTest::newRow("svg") << QStringList {"--output=a.svg", "--size", "300x200"} << "a.svg" << QSize();
    QTest::newRow("jpg") << QStringList {"-o", "a.jpg"} << "a.jpg" << QSize(546, 514);
    // The name's ending says nothing about a format here, so --format alone has to decide.
    QTest::newRow("bmp by --format") << QStringList {"-o", "a.picture", "--format=bmp"} << "a.picture" << QSize(546, 514);
    // Taller than a band (4096 rows at most).
    QTest::newRow("jpg of two bands") << QStringList {"-o", "a.jpg", "--size=100x5000"} << "a.jpg" << QSize(100, 5000);
    QTest::newRow("bmp of two bands, translucent")
        << QStringList {"-o", "a.bmp", "--size=100x5000", "--background-color=#80203040"} << "a.bmp" << QSize(100, 5000);
    QTest::newRow("pdf") << QStringList {"-o", "a.pdf", "--size", "300x200"} << "a.pdf" << QSize();
    // An ending in capitals must choose the format as well. writesEachType therefore looks for
    // ".pdf" without regard to case.
    QTest::newRow("pdf on a page") << QStringList {"-o", "a.PDF", "--page-size=A4"} << "a.PDF" << QSize();
}

void TestCli::writesEachType()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, file);
    QFETCH(QSize, pixels);
    QTemporaryDir dir;
    // The distance and the grid are set to values that are looked for again in the settings record
    // of the written file. The row's arguments come last and add the output, its size and its
    // format.
    const TRun run = Run(QStringList {"-d", "80", "-g"} + arguments, dir.path());
    QCOMPARE(run.Err, QByteArray());
    QCOMPARE(run.Status, 0);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList {file});   // no temporary file left
    // A default QSize is -1 x -1 and so not valid: it marks the vector formats, which are checked
    // by their text. QImage reads the others back; a file it cannot read gives a size of 0 x 0,
    // and the comparison fails.
    if (pixels.isValid()) {
        QCOMPARE(QImage(dir.filePath(file)).size(), pixels);
    } else if (file.endsWith(".pdf", Qt::CaseInsensitive)) {
        // The header and the closing "%%EOF" together show a file that is not cut short. The end
        // is trimmed first because a line break may follow the marker.
        const QByteArray pdf = Contents(dir.filePath(file));
        QVERIFY(pdf.startsWith("%PDF-") && pdf.trimmed().endsWith("%%EOF"));
    } else {
        const QByteArray svg = Contents(dir.filePath(file));
        QVERIFY(svg.contains("viewBox=\"0 0 300 200\""));
    }
    // The settings are read back from the types that carry a record and are listed here. A BMP
    // carries none, so it must stay out of this condition.
    if (file.endsWith(".png") || file.endsWith(".svg") || file.endsWith(".jpg")) {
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
        // "-" has no ending to tell the type by, so --format must name it. The run with a file
        // name below leaves --format out and takes the type from the ending; equal bytes show that
        // both ways lead to the same writer.
        const TRun piped = Run({"-x", "7", "-o", "-", "--format", format}, dir.path());
        QCOMPARE(piped.Status, 0);
        QCOMPARE(piped.Err, QByteArray());
        const QString file = QStringLiteral("a.") + format;
        QCOMPARE(Run({"-x", "7", "-o", file}, dir.path()).Status, 0);
        QCOMPARE(piped.Out, Contents(dir.filePath(file)));
    }
    // Also shows that "-o -" made no file called "-": the two named files are all there is, in the
    // order of their names.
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
    // The range starts at 1, so 0 is the nearest whole number outside it.
    QTest::newRow("outside the range") << QStringList {"-y", "0", "-o", "a.png"}
                                       << QByteArray("epitrochoid: --y-value (-y) must be a number from 1 to 100, or a "
                                                     "series START:END:STEP within it; got '0'\n");
    QTest::newRow("no colour") << QStringList {"--background-color=dark", "-o", "a.png"}
                               << QByteArray("epitrochoid: --background-color must be #rrggbb, #aarrggbb or an SVG "
                                             "colour name (red, ghostwhite, ...); got 'dark'\n");
    QTest::newRow("malformed size") << QStringList {"--size=1920*1080", "-o", "a.png"}
                                    << QByteArray("epitrochoid: --size must be WIDTHxHEIGHT in logical pixels, each "
                                                  "from 1 to 65535; got '1920*1080'\n");
    // With 10:50:10 there would be five frames for the single name a.png, each written over the
    // one before; the run is refused before the first.
    QTest::newRow("series without %d") << QStringList {"-d", "10:50:10", "-o", "a.png"}
                                       << QByteArray("epitrochoid: a series writes one file a frame: --output (-o) must "
                                                     "hold one %d or %0Nd (N from 1 to 9) for the frame's number, and "
                                                     "%% for a percent sign; got 'a.png'\n");
    QTest::newRow("--size without -o") << QStringList {"--size=10x10"}
                                       << QByteArray("epitrochoid: --size needs --output (-o); without it the window opens\n");
    // The series 10:100:3 has (100 - 10) / 3 + 1 = 31 frames, numbered from 0. Frame 31 is thus
    // the first that does not exist, and a slice that starts there is an error, while one that
    // only ends past the series is cut to it.
    QTest::newRow("--frames past the series")
        << QStringList {"-d", "10:100:3", "--frames=31-40", "-o", "f%d.png"}
        << QByteArray("epitrochoid: --frames 31-40: FIRST must be a frame of the series and LAST not before it; the "
                      "series has 31 frames, numbered 0 to 30\n");
    QTest::newRow("--frames K/N with K above N")
        << QStringList {"-d", "10:100:3", "--frames=5/4", "-o", "f%d.png"}
        << QByteArray("epitrochoid: --frames 5/4: K must be from 1 to N; the series has 31 frames, numbered 0 to 30\n");
    QTest::newRow("--frames of one picture") << QStringList {"--frames=1/2", "-o", "f.png"}
                                             << QByteArray("epitrochoid: --frames takes frames of a series; give one of "
                                                           "-x, -y and -d as START:END:STEP\n");
    // A PNG reader can tell where one file ends and the next begins; two SVG documents in a row
    // are no longer one XML document.
    QTest::newRow("an SVG series to standard output")
        << QStringList {"-d", "10:50:10", "-o", "-", "--format=svg"}
        << QByteArray("epitrochoid: a series to standard output (-o -) is one stream of whole files, and SVG files "
                      "cannot follow one another; use --format png, jpg, bmp or webp, or write a file a frame with %d "
                      "in --output (-o)\n");
    QTest::newRow("--skip-existing to standard output")
        << QStringList {"-d", "10:50:10", "-o", "-", "--format=png", "--skip-existing"}
        << QByteArray("epitrochoid: --skip-existing looks at the files a run wrote before; standard output (-o -) has none\n");
}

// Wrong usage must be found before anything is written: status 2, one exact message on standard
// error, nothing on standard output and an empty folder. The messages are compared whole, so a new
// wording in the program has to be repeated in the table.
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
    // The grid and the distance are the two settings that the command lines below give as well.
    // All others must agree between the window after Button2Click and the program's defaults, or
    // the files differ.
    f.Form.TrackBar3->SetValue(100);
    QTemporaryDir dir;
    QVERIFY(f.Form.PictureCommands->SavePicture(dir.filePath("window.svg"), TPictureCommands::PlotterSvg));
    // The plotter's form is asked for in two ways: --plotter with a name ending in .svg, and
    // --format=plotter-svg for standard output.
    QCOMPARE(Run({"-d", "100", "--grid", "--plotter", "-o", "line.svg"}, dir.path()).Status, 0);
    const TRun piped = Run({"-d", "100", "--grid", "-o", "-", "--format=plotter-svg"}, dir.path());
    QCOMPARE(piped.Status, 0);
    const QByteArray window = Contents(dir.filePath("window.svg"));
    // Equality alone would also hold if all three files lacked the layers. This looks for the
    // layer attribute once, in the window's file; the two comparisons below carry it over to the
    // others.
    QVERIFY(window.contains("inkscape:groupmode=\"layer\""));
    QCOMPARE(Contents(dir.filePath("line.svg")), window);
    QCOMPARE(piped.Out, window);
}

void TestCli::unwritablePlace()
{
    QTemporaryDir dir;
    // A temporary folder is made for its owner only. The user nobody must be able to pass through
    // it, so that the refusal comes from "locked" and not from the folder above it.
    QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
    QVERIFY(QDir(dir.path()).mkdir("locked"));
    // Read and enter, but no write: the program can look into the folder and cannot create a file
    // there.
    QVERIFY(::chmod(QFile::encodeName(dir.filePath("locked")).constData(), 0555) == 0);
    // As the user nobody when root (root writes anywhere), real and effective ids alike: a
    // program started with only the effective id changed runs as a set-user-id one, in which
    // the sanitizers' leak checker cannot work.
    const QStringList nobody = geteuid() == 0
        ? QStringList {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", EPITROCHOID_PATH}
        : QStringList {};
    // For a user other than root the wrapper is empty and the program is started directly, since
    // the folder's mode already stops that user. Either way the message must give the path as it
    // was passed and the system's own reason.
    const TRun run = Run({"-o", dir.filePath("locked/a.png")}, dir.path(), "C.UTF-8", nobody);
    QCOMPARE(run.Status, 1);
    QCOMPARE(run.Err, QStringLiteral("epitrochoid: cannot write '%1': Permission denied\n").arg(dir.filePath("locked/a.png")).toUtf8());
    QVERIFY(QDir(dir.filePath("locked")).isEmpty());
}

void TestCli::tooLargeForItsFormat_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QByteArray>("reason");
    // An empty reason tells the test to expect the command line's own limit on a side. The size
    // itself is allowed; the scale the test adds takes it over the limit.
    QTest::newRow("PNG, a side past 65535") << "a.png" << "65535x10" << QByteArray();
    QTest::newRow("TIFF, a side past 65535") << "a.tif" << "65535x10" << QByteArray();
    // One pixel more than a JPEG side may have. It is still below the 65535 of the command line,
    // so the format's limit is what refuses it.
    QTest::newRow("JPEG, a side past 65500") << "a.jpg" << "65501x10"
        << QByteArray("65501 x 10 pixels is too large for a JPEG file (at most 65500 pixels a side)");
    // At 3 bytes a pixel, 37838 x 37838 comes to 4,295,142,732 bytes even before rows are padded,
    // just over the 4,294,967,295 allowed, though each side is far below 65535.
    QTest::newRow("BMP, 4 GiB of pixels") << "a.bmp" << "37838x37838"
        << QByteArray("37838 x 37838 pixels is too large for a BMP file (at most 4294967295 bytes, 4 GiB)");
    QTest::newRow("WebP, a side past 16383") << "a.webp" << "16384x10"
        << QByteArray("16384 x 10 pixels is too large for a WebP file (at most 16383 pixels a side)");
    // Both sides are below 16383, yet 4000 x 3000 = 12,000,000 pixels exceeds the 10,013,900 that
    // the memory budget allows: the second of WebP's two limits, tested apart from the first.
    QTest::newRow("WebP, more pixels than the memory budget holds") << "a.webp" << "4000x3000"
        << QByteArray("4000 x 3000 pixels is too large for a WebP file (encoded whole, at most 10013900 pixels in all "
                      "within the memory budget)");
    // One logical pixel past the limit. A logical pixel is three quarters of a point, so 19200 of
    // them make the 14400 points the message names.
    QTest::newRow("PDF, a side past 19200 logical pixels") << "a.pdf" << "19201x10"
        << QByteArray("a drawing area of 19201x10 is too large for a PDF file (at most 19200 logical pixels, 14400 "
                      "points, a side)");
}

// Each format's own limit, named where a picture passes it; refused before anything is drawn.
void TestCli::tooLargeForItsFormat()
{
    QFETCH(QString, file);
    QFETCH(QString, size);
    QFETCH(QByteArray, reason);
    QTemporaryDir dir;
    if (reason.isEmpty()) {
        // Past the largest any format takes: the command line's own bound.
        const TRun run = Run({"-o", file, "--size=" + size, "--scale=1.0001"}, dir.path());
        // 65535 x 1.0001 is about 65541.6, above 65535. A bad combination of options is wrong
        // usage and ends with 2, whereas a picture that only its format cannot hold ends with 1
        // below.
        QCOMPARE(run.Status, 2);
        QVERIFY2(run.Err.contains("at most 65535 a side"), run.Err.constData());
    } else {
        const TRun run = Run({"-o", file, "--size=" + size}, dir.path());
        QCOMPARE(run.Status, 1);
        QCOMPARE(run.Err, "epitrochoid: cannot write '" + file.toUtf8() + "': " + reason + "\n");
    }
    QVERIFY(QDir(dir.path()).isEmpty());
}

void TestCli::unreadableStart_data()
{
    // Made in the folder: foreign.png, not.svg, wide.svg, newer.svg, star.bmp; else missing.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a PNG from elsewhere") << "foreign.png" << "not a picture saved by epitrochoid (it carries none of its settings)";
    QTest::newRow("no picture")
        << "not.svg"
        << "not a picture saved by epitrochoid (neither PNG, JPEG, WebP, TIFF, PDF nor SVG) nor its settings record";
    QTest::newRow("a BMP") << "star.bmp"
                           << "a BMP picture carries no settings record; start from the same picture saved as PNG, "
                              "JPEG, WebP, TIFF, PDF or SVG";
    QTest::newRow("missing") << "missing.png" << "No such file or directory";
    // "." is the run's working folder. It exists and can be opened for reading on some systems, so
    // the program must report what it is, not that it is missing.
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
    // The program writes this BMP itself, so the refusal is due to the format, which has no
    // record, and not to where the picture came from.
    QCOMPARE(Run({"-o", "star.bmp"}, dir.path()).Status, 0);
    QFile text(dir.filePath("not.svg"));
    QVERIFY(text.open(QIODevice::WriteOnly) && text.write("plain words\n") > 0);
    text.close();
    // The two records differ in version and x alone, and each has a single fault: 31 is one above
    // the range in a version that is read, and 3 is a good value in a version that is not. So each
    // can only be refused for the reason its row expects.
    for (const auto &[name, values] : {std::pair {"wide.svg", "\"version\":1,\"x\":31"}, {"newer.svg", "\"version\":2,\"x\":3"}}) {
        QFile svg(dir.filePath(name));
        QVERIFY(svg.open(QIODevice::WriteOnly));
        // The record sits where the reader looks for it, in a settings element of its own
        // namespace inside metadata. The file is closed at the end of each turn of the loop,
        // before the program reads it.
        svg.write(QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"><metadata><settings xmlns=\"urn:epitrochoid:settings:1\">"
                             "{\"format\":\"epitrochoid\",")
            + values
            + ",\"y\":20,\"distance\":50,\"grid\":false,\"gridColor\":\"#fff8f8ff\",\"curveColor\":\"#ff8a2be2\","
              "\"backgroundColor\":\"#ff000000\"}</settings></metadata></svg>\n");
    }
    // The message is fixed but for the name and the reason. It is compared as UTF-8 text because
    // one reason holds the slider's Chinese name.
    const TRun run = Run({file, "-o", "out.png"}, dir.path());
    QCOMPARE(run.Status, 1);
    QCOMPARE(QString::fromUtf8(run.Err), QStringLiteral("epitrochoid: cannot start from '%1': %2\n").arg(file, reason));
    QVERIFY(!QFile::exists(dir.filePath("out.png")));
}

void TestCli::optionsOverrideTheFilesSettings()
{
    QTemporaryDir dir;
    // Two kinds of container for the record, XML text and a JPEG's metadata, must give the same
    // starting settings.
    for (const QString start : {"start.svg", "start.jpg"}) {
        QCOMPARE(
            Run({"-x", "3", "-y", "4", "-d", "5", "--grid", "--curve-color=red", "-o", start}, dir.path()).Status, 0);
        // The distance and the grid are given again and win. x = 3, y = 4 and the red curve are
        // not, and must come from the file; the grid and background colours were never given and
        // keep their defaults.
        QCOMPARE(Run({start, "-d", "80", "--no-grid", "-o", "next.png"}, dir.path()).Status, 0);
        QCOMPARE(SettingsOf(dir.filePath("next.png")),
            (TSettings {3, 4, 80, false, TAlphaColors::Ghostwhite, 0xFFFF0000, TAlphaColors::Black}));
    }
}

void TestCli::startingPointKeepsItsFraming_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("options");   // with which it was written
    QTest::addColumn<bool>("old");   // as 1.1.0 wrote it: its record states no drawing area
    for (const bool old : {false, true}) {
        const char *of = old ? ", of 1.1.0" : "";
        QTest::addRow("PNG 1x%s", of) << "start.png" << QStringList() << old;
        QTest::addRow("PNG 2x%s", of) << "start.png" << QStringList {"--scale", "2"} << old;
        QTest::addRow("PNG 4x%s", of) << "start.png" << QStringList {"--scale", "4"} << old;
        // At this scale the pixels do not divide evenly. 801 x 1.5 = 1201.5 becomes 1202 pixels,
        // and going back 1202 / 1.5 = 801.33 must be rounded to 801; likewise 601 becomes 902 and
        // then 601.33. Without a stated area the program has to find 801 x 601 again from these.
        QTest::addRow("PNG 1.5x%s", of) << "start.png" << QStringList {"--scale", "1.5"} << old;
        QTest::addRow("JPEG%s", of) << "start.jpg" << QStringList() << old;
        QTest::addRow("JPEG 2x%s", of) << "start.jpg" << QStringList {"--scale", "2"} << old;
        QTest::addRow("TIFF%s", of) << "start.tiff" << QStringList() << old;
        QTest::addRow("TIFF 2x%s", of) << "start.tiff" << QStringList {"--scale", "2"} << old;
        QTest::addRow("WebP%s", of) << "start.webp" << QStringList() << old;
        QTest::addRow("WebP 2x%s", of) << "start.webp" << QStringList {"--scale", "2"} << old;
        QTest::addRow("SVG%s", of) << "start.svg" << QStringList() << old;
        QTest::addRow("plotter's SVG%s", of) << "start.svg" << QStringList {"--plotter"} << old;
    }
}

// A picture at an odd drawing area used as FILE with --scale 2 is the same picture at twice the
// pixels, byte for byte what the settings and the area give: the area its record states, or, for
// a file of 1.1.0, the one its viewBox, or its pixels and resolution, tell.
void TestCli::startingPointKeepsItsFraming()
{
    QFETCH(QString, file);
    QFETCH(QStringList, options);
    QFETCH(bool, old);
    QTemporaryDir dir;
    // An area that differs from the default 546 x 514 in both directions: a program that fell back
    // to the default would give a picture of another size.
    const QStringList star {"-x", "25", "-y", "37", "--grid", "--size", "801x601"};
    QCOMPARE(Run(star + options + QStringList {"-o", file}, dir.path()).Status, 0);
    if (old) {
        // The record as 1.1.0 wrote it: the keys it did not have become white space (escaped in
        // XMP), and a PNG's checksums are made again.
        QByteArray bytes = Contents(dir.filePath(file));
        bool found = false;
        // The record is plain JSON in some containers and escaped XML in others, so both spellings
        // of the quotation mark are tried and one of them has to occur.
        for (const QByteArray &quote : {QByteArray("\""), QByteArray("&quot;")}) {
            const QByteArray keys = "," + quote + "drawingWidth" + quote + ":801," + quote + "drawingHeight" + quote + ":601";
            found = found || bytes.contains(keys);
            // Spaces of exactly the same length take the place of the keys. The JSON stays valid,
            // and no length or offset stored elsewhere in the file becomes wrong; only a PNG's
            // checksums need attention after this.
            bytes.replace(keys, QByteArray(keys.size(), ' '));
        }
        // If the program came to write the keys in another form or order, nothing would be
        // replaced and the rows for old files would silently repeat the new ones. This stops them.
        QVERIFY(found);
        if (file.endsWith(".png"))
            for (qsizetype at = 8; at + 12 <= bytes.size();) {
                // After the 8-byte signature each chunk has a length, a type, its data and a CRC
                // over type and data. For the header chunk at 8, with 13 bytes of data, the CRC
                // covers the 17 bytes from 12, is stored at 29, and the next chunk starts at 33.
                // Chunks that were not changed get the value they had.
                const qsizetype length = qFromBigEndian<quint32>(bytes.constData() + at);
                const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(bytes.constData() + at + 4), uInt(length + 4));
                qToBigEndian(quint32(crc), bytes.data() + at + 8 + length);
                at += 12 + length;
            }
        QFile rewritten(dir.filePath(file));
        QVERIFY(rewritten.open(QIODevice::WriteOnly) && rewritten.write(bytes) == bytes.size());
        rewritten.close();
        // Makes sure that the altered file is still read as a picture with a record. A failure
        // further down then concerns the drawing area and not a spoiled file.
        QVERIFY(ReadPictureFile(dir.filePath(file)).Settings);
    }
    // Neither the drawing area nor the scale or type the file was written with is passed on. The
    // scale of 2 is measured against the logical area, so a start of 4x does not become 8x.
    const TRun again = Run({file, "--scale", "2", "-o", "again.png"}, dir.path());
    QCOMPARE(again.Err, QByteArray());
    QCOMPARE(again.Status, 0);
    QCOMPARE(Run(star + QStringList {"--scale", "2", "-o", "direct.png"}, dir.path()).Status, 0);
    QCOMPARE(QImage(dir.filePath("again.png")).size(), QSize(1602, 1202));
    // Equal bytes cover the settings record as well as the pixels: the picture made from the file
    // must also state the same area as the one made directly.
    QCOMPARE(Contents(dir.filePath("again.png")), Contents(dir.filePath("direct.png")));
}

void TestCli::drawingAreaOfTheStart_data()
{
    QTest::addColumn<QByteArray>("start");   // a record, as text
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QSize>("pixels");   // invalid: refused, with the message below
    QTest::addColumn<QString>("error");
    const QByteArray record = R"({"format":"epitrochoid","version":1,"x":15,"y":20,"distance":50,"grid":false,)"
                              R"("gridColor":"#fff8f8ff","curveColor":"#ff8a2be2","backgroundColor":"#ff000000"})";
    // Takes off the closing brace, adds the two keys and closes the object again, so the record
    // differs from the plain one in the area alone.
    const auto sized = [&record](int Width, int Height) {
        return record.chopped(1) + QStringLiteral(",\"drawingWidth\":%1,\"drawingHeight\":%2}").arg(Width).arg(Height).toLatin1();
    };
    QTest::newRow("a record without one: the window's") << record << QStringList() << QSize(546, 514) << QString();
    QTest::newRow("a record with one") << sized(801, 601) << QStringList() << QSize(801, 601) << QString();
    // 801 x 1.5 = 1201.5 and 601 x 1.5 = 901.5: halves are rounded up, to 1202 x 902.
    QTest::newRow("its own at --scale") << sized(801, 601) << QStringList {"--scale", "1.5"} << QSize(1202, 902) << QString();
    QTest::newRow("--size wins") << sized(801, 601) << QStringList {"--size", "300x200"} << QSize(300, 200) << QString();
    // 40000 is a legal width, and only the scale takes it to 80000, past 65535. The file is fine
    // and the options are not, so this counts as wrong usage.
    QTest::newRow("its own, too large at --scale")
        << sized(40000, 10) << QStringList {"--scale", "2"} << QSize()
        << "epitrochoid: the drawing area of 'start.json', 40000x10, at --scale 2 makes 80000 x 20 pixels; at "
           "most 65535 a side; give --size or a smaller --scale\n";
    // Here the record's own value is out of range before any scale is applied, so the file is at
    // fault and the status is 1.
    QTest::newRow("a huge one") << sized(70000, 10) << QStringList() << QSize()
                                << "epitrochoid: cannot start from 'start.json': drawingWidth 70000 is out of its range, 1 to 65535\n";
    QTest::newRow("a fractional one") << record.chopped(1) + ",\"drawingWidth\":800.5,\"drawingHeight\":600}"
                                      << QStringList() << QSize()
                                      << "epitrochoid: cannot start from 'start.json': the settings record in the picture is "
                                         "damaged: \"drawingWidth\" is missing or not a whole number\n";
}

// FILE's drawing area, without --size: a record's own, else the window's; too large at --scale,
// wrong usage.
void TestCli::drawingAreaOfTheStart()
{
    QFETCH(QByteArray, start);
    QFETCH(QStringList, options);
    QFETCH(QSize, pixels);
    QFETCH(QString, error);
    QTemporaryDir dir;
    QFile file(dir.filePath("start.json"));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(start + '\n') > 0);
    file.close();
    const TRun run = Run(QStringList {"start.json", "-o", "out.png"} + options, dir.path());
    QCOMPARE(QString::fromUtf8(run.Err), error);
    // The expected status is derived from the message: none means 0, one that speaks of --scale
    // means wrong usage, 2, and any other a file that cannot be used, 1. A new row whose message
    // mentions --scale but ends with 1 would need a column of its own.
    QCOMPARE(run.Status, error.isEmpty() ? 0 : error.contains("--scale") ? 2 : 1);
    if (!pixels.isValid()) {
        QVERIFY(!QFile::exists(dir.filePath("out.png")));
        return;
    }
    QCOMPARE(QImage(dir.filePath("out.png")).size(), pixels);
    // From standard input alike.
    QCOMPARE(RunWithInput(QStringList {"-", "-o", "piped.png"} + options, start, dir.path()).Status, 0);
    QCOMPARE(Contents(dir.filePath("piped.png")), Contents(dir.filePath("out.png")));
}

void TestCli::seriesOfFiveFrames()
{
    QTemporaryDir dir;
    // The end of the series is included: 10, 20, 30, 40 and 50 are five frames, numbered from 0
    // and padded to three digits by %03d.
    const TRun run = Run({"-d", "10:50:10", "--size=200x150", "-o", "frame-%03d.png"}, dir.path());
    QCOMPARE(run.Err, QByteArray());   // no progress line: stderr is no terminal
    QCOMPARE(run.Status, 0);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files),
        (QStringList {"frame-000.png", "frame-001.png", "frame-002.png", "frame-003.png", "frame-004.png"}));
    for (int frame = 0; frame < 5; ++frame)
        QCOMPARE(SettingsOf(dir.filePath(QStringLiteral("frame-%1.png").arg(frame, 3, 10, QLatin1Char('0')))).Distance,
            float(10 + 10 * frame));
    // Frame 3 has the distance 10 + 3 x 10 = 40, so a single picture at 40 must have the same
    // bytes: a frame carries no trace of the series it belongs to.
    QCOMPARE(Run({"-d", "40", "--size=200x150", "-o", "single.png"}, dir.path()).Status, 0);
    QCOMPARE(Contents(dir.filePath("frame-003.png")), Contents(dir.filePath("single.png")));
    // The check the other way round: the frame at 30 must differ from the picture at 40. Without
    // it a series that drew one picture five times would pass the comparison above if that picture
    // were the right one.
    QVERIFY(Contents(dir.filePath("frame-002.png")) != Contents(dir.filePath("single.png")));
}

void TestCli::readsStandardInput_data()
{
    QTest::addColumn<QString>("file");   // written by the program with the settings below, then piped in
    QTest::addColumn<QByteArray>("around");   // white space before and after it
    QTest::newRow("a record") << "star.json" << QByteArray(" \n\t");
    QTest::newRow("a PNG") << "star.png" << QByteArray();
    QTest::newRow("an SVG") << "star.svg" << QByteArray();
    QTest::newRow("a plotter's SVG") << "plot.svg" << QByteArray();
    QTest::newRow("a JPEG") << "star.jpg" << QByteArray();
    QTest::newRow("a WebP") << "star.webp" << QByteArray();
    QTest::newRow("a TIFF") << "star.tiff" << QByteArray();
    QTest::newRow("a PDF") << "star.pdf" << QByteArray();
}

// FILE "-": the settings of what standard input holds, as the file itself gives them, with the
// options over them.
void TestCli::readsStandardInput()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, around);
    QTemporaryDir dir;
    // The fraction 7.5 has an exact float value, so it comes back from the record unchanged and
    // the settings can be compared for equality.
    const TSettings settings {7.5f, 33, 61, true, 0xFF102030, 0xC0FF8000, TAlphaColors::Ghostwhite};
    // The record and the SVG come from the PNG and from standard output; the others are written
    // as they are.
    const QString written = file == "star.json" || file == "star.svg" ? "star.png" : file;
    // star.json and star.svg are names of cases and not of files: both runs write star.png, and
    // the input is then made from it or from a second run. For the other rows the file written is
    // the input.
    const QStringList write = file == "plot.svg" ? QStringList {"--plotter", "-o", file} : QStringList {"-o", written};
    QCOMPARE(Run(Options(settings) + write, dir.path()).Status, 0);
    QByteArray input = Contents(dir.filePath(written));
    // The bare record is the text that the PNG keeps under the key "epitrochoid". White space is
    // put around it, as a copied text may have, and must not matter.
    if (file == "star.json")
        input = around + QImage::fromData(input).text("epitrochoid").toUtf8() + around;
    else if (file == "star.svg")
        input = Run(Options(settings) + QStringList {"-o", "-", "--format=svg"}, dir.path()).Out;
    QVERIFY(!input.isEmpty());
    // The reader is first tried on the bytes within this process. If this passes and the run below
    // fails, the cause is in how the program takes in standard input.
    QCOMPARE(ReadPictureBytes(input).Settings, std::optional(settings));
    const TRun run = RunWithInput({"-", "-o", "out.svg"}, input, dir.path());
    QCOMPARE(run.Err, QByteArray());
    QCOMPARE(run.Status, 0);
    QCOMPARE(SettingsOf(dir.filePath("out.svg")), settings);
    // The same input with one option over it: the distance becomes 80 and the rest stays as the
    // record has it.
    QCOMPARE(RunWithInput({"-", "-d", "80", "-o", "more.svg"}, input, dir.path()).Status, 0);
    QCOMPARE(SettingsOf(dir.filePath("more.svg")), (TSettings {7.5f, 33, 80, true, 0xFF102030, 0xC0FF8000, TAlphaColors::Ghostwhite}));
}

void TestCli::refusesStandardInput_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("reason");
    const QByteArray record("{\"format\":\"epitrochoid\",\"version\":1,\"x\":3,\"y\":20,\"distance\":50,\"grid\":false,"
                            "\"gridColor\":\"#fff8f8ff\",\"curveColor\":\"#ff8a2be2\",\"backgroundColor\":\"#ff000000\"}");
    QTest::newRow("nothing") << QByteArray() << QByteArray("it is empty");
    QTest::newRow("plain words") << QByteArray("a star, please\n")
                                 << QByteArray("not a picture saved by epitrochoid (neither PNG, JPEG, WebP, TIFF, PDF "
                                               "nor SVG) nor its settings record");
    QTest::newRow("a record out of range") << QByteArray(record).replace("\"x\":3", "\"x\":31")
                                           << QByteArray("X值 31 is out of its range, 0 to 30");
    // Without its closing brace the text still begins like a record, so it is recognised as one
    // and called damaged instead of "not a picture".
    QTest::newRow("a record cut short") << record.chopped(1) << QByteArray("the settings record in the picture is damaged: it is not a valid JSON object");
    // Read no further than one byte past the bound, and refused whole.
    QTest::newRow("16 MiB and a byte of SVG")
        << "<svg xmlns=\"http://www.w3.org/2000/svg\">" + QByteArray(16 * 1024 * 1024, ' ')
        << QByteArray("more than 16 MiB, more than it is read for; save the picture and name its file instead of -");
    // White space alone gives no sign of a format however far it is read. The size has to end the
    // reading, and the message must name the size and not the missing picture.
    QTest::newRow("an endless stream (64 MiB)")
        << QByteArray(64 * 1024 * 1024, '\n')
        << QByteArray("more than 16 MiB, more than it is read for; save the picture and name its file instead of -");
}

void TestCli::refusesStandardInput()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, reason);
    QTemporaryDir dir;
    const TRun run = RunWithInput({"-", "-o", "out.png"}, input, dir.path());
    QCOMPARE(run.Status, 1);
    QCOMPARE(run.Err, "epitrochoid: cannot start from standard input: " + reason + "\n");
    QVERIFY(QDir(dir.path()).isEmpty());
}

// A series to standard output: one stream of whole PNG files, in order, each the bytes of the
// frame's own file; and a slice of it, the files of the slice.
void TestCli::seriesToAPipe()
{
    QTemporaryDir dir;
    // Used by each run below, so the files and the streams hold the same frames; only the output,
    // the format and the slice change.
    const QStringList series {"-d", "10:100:3", "--size=120x90"};   // 31 frames
    QCOMPARE(Run(series + QStringList {"-o", "f%02d.png"}, dir.path()).Status, 0);
    const TRun piped = Run(series + QStringList {"-o", "-", "--format", "png"}, dir.path());
    QCOMPARE(piped.Err, QByteArray());
    QCOMPARE(piped.Status, 0);
    // Needs each frame to be whole. A frame cut short has no end mark and would be joined to the
    // one after it, so the count would no longer be 31.
    const QByteArrayList frames = SplitPngStream(piped.Out);
    QCOMPARE(frames.size(), 31);
    for (int frame = 0; frame < 31; ++frame)
        QVERIFY2(frames[frame] == Contents(dir.filePath(QString::asprintf("f%02d.png", frame))), qPrintable(QString::number(frame)));
    const TRun slice = Run(series + QStringList {"-o", "-", "--format", "png", "--frames=2/4"}, dir.path());
    QCOMPARE(slice.Status, 0);
    // With 31 frames in four slices the first takes frames 0 to 7 and the second frames 8 to 15,
    // hence eight files from index 8.
    QCOMPARE(SplitPngStream(slice.Out), frames.mid(8, 8));
    // JPEG too, each file from its start of image to its end.
    const TRun jpeg = Run(series + QStringList {"-o", "-", "--format", "jpg", "--frames=0-1"}, dir.path());
    QCOMPARE(jpeg.Status, 0);
    // Counts the bytes a JPEG starts with. Two frames were asked for, so two starts are expected,
    // and the stream must close with the end-of-image marker.
    QCOMPARE(jpeg.Out.count(QByteArray("\xff\xd8\xff", 3)), 2);
    QVERIFY(jpeg.Out.endsWith("\xff\xd9"));
    // The runs to standard output left nothing in the folder besides the 31 files of the first
    // run.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 31);
}

void TestCli::parallelSlicesWriteTheSeries_data()
{
    QTest::addColumn<QString>("frames");   // --frames with {} for each of the slices
    QTest::addColumn<QStringList>("slices");
    // The series ends at frame 30. The last slice runs from 21 to 30 although it names 99, so a
    // farm can use slices of a fixed length without knowing the exact end.
    QTest::newRow("three FIRST-LAST, the last beyond the end") << "{}" << QStringList {"0-10", "11-20", "21-99"};
    QTest::newRow("four K/N") << "{}/4" << QStringList {"1", "2", "3", "4"};
}

// GNU parallel running a process a slice writes the files of one process, byte for byte.
void TestCli::parallelSlicesWriteTheSeries()
{
    QFETCH(QString, frames);
    QFETCH(QStringList, slices);
    if (QStandardPaths::findExecutable("parallel").isEmpty())
        QSKIP("GNU parallel is not installed");
    QTemporaryDir whole, shared, home;
    // GNU parallel puts each value after ":::" in the place of {}, so with "{}/4" it starts one
    // process with --frames 1/4, one with 2/4 and so on. The processes share a folder without
    // knowing of each other, and the names stay apart because frames are numbered in the whole
    // series.
    const QStringList series {"-d", "10:100:3", "--size=120x90", "--grid", "-o", "f%02d.png"};   // 31 frames
    QCOMPARE(Run(series, whole.path()).Status, 0);
    // parallel keeps its notes in a home of the test's own.
    const TRun run = Run(series + QStringList {"--frames", frames, ":::"} + slices, shared.path(), "C.UTF-8",
        {"env", "HOME=" + home.path(), "parallel", "--halt", "now,fail=1", EPITROCHOID_PATH});
    // Nothing from the program; parallel itself may note what it could not find out (lscpu
    // without /sys in a bare root).
    QVERIFY2(!run.Err.contains("epitrochoid:"), run.Err.constData());
    // With --halt now,fail=1 the first process that fails stops the others, and parallel passes
    // its failure on; 0 means that each slice was written.
    QCOMPARE(run.Status, 0);
    // Makes sure that the folder compared against is the full series, so that two equally
    // incomplete folders cannot pass.
    QCOMPARE(QDir(whole.path()).entryList(QDir::Files).size(), 31);
    QCOMPARE(FolderDifference(shared.path(), whole.path()), QString());
}

void TestCli::skipExisting_data()
{
    QTest::addColumn<QStringList>("before");   // a run before, in the same folder
    QTest::addColumn<QString>("damage");   // then done to each file: see Damage()
    QTest::addColumn<int>("kept");   // the first frames that --skip-existing leaves as they are
    const QStringList frames {"-d", "10:100:3", "-o", "f%02d.png"};
    // Frames 0 to 14 are 15 files, all of which hold what the later run would write. Frames 15 to
    // 30 are missing and must be added.
    QTest::newRow("a slice written, the rest not") << QStringList {"--size=120x90", "--frames=0-14"} + frames << "" << 15;
    QTest::newRow("the whole series written") << QStringList {"--size=120x90"} + frames << "" << 31;
    QTest::newRow("other settings") << QStringList {"--size=120x90", "-y", "30"} + frames << "" << 0;
    QTest::newRow("another size") << QStringList {"--size=121x90"} + frames << "" << 0;
    // 60 x 2 = 120 and 45 x 2 = 90, so the pixel size agrees with the later run, yet the picture
    // was framed for another drawing area. The size in pixels is not enough to keep a file.
    QTest::newRow("another scale, the same pixels") << QStringList {"--size=60x45", "--scale=2"} + frames << "" << 0;
    QTest::newRow("written by another program") << QStringList {"--size=120x90", "--frames=0-14"} + frames << "foreign" << 0;
    QTest::newRow("cut short") << QStringList {"--size=120x90"} + frames << "cut" << 0;
    // Whole only with every chunk's CRC right, to the IEND that ends the file.
    QTest::newRow("a bit flipped in the image data") << QStringList {"--size=120x90"} + frames << "flip" << 0;
    QTest::newRow("IEND missing") << QStringList {"--size=120x90"} + frames << "no IEND" << 0;
    QTest::newRow("bytes after IEND") << QStringList {"--size=120x90"} + frames << "after the end" << 0;
    QTest::newRow("SVG, written") << QStringList {"--size=120x90", "-d", "10:100:3", "-o", "f%02d.svg"} << "" << 31;
    // The same names, settings and size, but the plotter's kind of SVG. A file must be of the kind
    // asked for, too.
    QTest::newRow("SVG, the plotter's") << QStringList {"--size=120x90", "-d", "10:100:3", "--plotter", "-o", "f%02d.svg"} << "" << 0;
    QTest::newRow("SVG, cut short") << QStringList {"--size=120x90", "-d", "10:100:3", "-o", "f%02d.svg"} << "cut" << 0;
    // Whole only when it parses whole, though its start and end are there.
    QTest::newRow("SVG, a tag broken") << QStringList {"--size=120x90", "-d", "10:100:3", "-o", "f%02d.svg"} << "tag" << 0;
    QTest::newRow("SVG, another size") << QStringList {"--size=120x91", "-d", "10:100:3", "-o", "f%02d.svg"} << "" << 0;
}

// --skip-existing leaves the files that hold their frames (the same inode) and writes the
// others again: the folder then holds what one run writes, byte for byte.
void TestCli::skipExisting()
{
    QFETCH(QStringList, before);
    QFETCH(QString, damage);
    QFETCH(int, kept);
    QTemporaryDir reference, dir;
    // The type is read from the last argument of the run before, so each row must end with the
    // file name pattern.
    const bool svg = before.last().endsWith(".svg");
    const QString pattern = svg ? "f%02d.svg" : "f%02d.png";
    const QStringList series {"-d", "10:100:3", "--size=120x90", "-o", pattern, "--skip-existing"};
    // The folder is empty, so --skip-existing finds nothing to keep and this run writes all 31
    // frames. It gives the bytes that the other folder must end up with.
    QCOMPARE(Run(series, reference.path()).Status, 0);
    QCOMPARE(Run(before, dir.path()).Status, 0);
    const QStringList written = QDir(dir.path()).entryList(QDir::Files);
    for (const QString &file : written) {
        if (damage == "foreign") {
            QImage image(dir.filePath(file));   // the same pixels, without the program's texts
            QVERIFY(QImage(image.size(), QImage::Format_ARGB32).save(dir.filePath(file)));
        } else if (!damage.isEmpty()) {
            QVERIFY2(Damage(dir.filePath(file), damage), qPrintable(file));
        }
    }
    // Taken after the damage and just before the run under test, so a change of inode can only
    // come from that run.
    std::vector<ino_t> inodes;
    for (const QString &file : written) {
        struct stat status;
        QVERIFY(::stat(QFile::encodeName(dir.filePath(file)).constData(), &status) == 0);
        inodes.push_back(status.st_ino);
    }
    const TRun run = Run(series, dir.path());
    QCOMPARE(run.Err, QByteArray());
    QCOMPARE(run.Status, 0);
    QCOMPARE(QDir(reference.path()).entryList(QDir::Files).size(), 31);
    // Covers the frames missing before as well as those written again or kept: whatever the state
    // at the start, both folders must hold the same names and bytes.
    QCOMPARE(FolderDifference(dir.path(), reference.path()), QString());
    for (qsizetype i = 0; i < written.size(); ++i) {
        struct stat status;
        QVERIFY(::stat(QFile::encodeName(dir.filePath(written[i])).constData(), &status) == 0);
        // The names are padded and sorted, so index i is frame i. With kept = 15 the first fifteen
        // must have their old inode; with 0 each must have a new one. This relies on the program
        // making a new file and putting it in the old one's place: a file overwritten in place
        // would keep its inode and look untouched.
        QVERIFY2((status.st_ino == inodes[size_t(i)]) == (i < kept), qPrintable(written[i]));
    }
}

void TestCli::sliceOfAFarmsSeries_data()
{
    QTest::addColumn<QString>("frames");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QList<float>>("distances");
    // The series 20:99.99996:0.00004 has 79.99996 / 0.00004 + 1 = 2,000,000 frames. A million
    // slices take two each, so the last one has frames 1999998 and 1999999, at 20 + 1999998 x
    // 0.00004 = 99.99992 and one step more.
    QTest::newRow("K/N, N 1000000") << "1000000/1000000" << QStringList {"f1999998.png", "f1999999.png"}
                                    << QList<float> {99.99992f, 99.99996f};
    // LAST lies beyond frame 1999999 and is cut back to it, which leaves a single file.
    QTest::newRow("FIRST-LAST, LAST past the end") << "1999999-2500000" << QStringList {"f1999999.png"}
                                                   << QList<float> {99.99996f};
    // The expected values come from the frame's number, start plus number times step, in double
    // and then made a float: frame 1234567 is at 20 + 49.38268 = 69.38268. Adding the step over a
    // million times would gather rounding errors instead.
    QTest::newRow("FIRST-LAST in the middle") << "1234567-1234568" << QStringList {"f1234567.png", "f1234568.png"}
                                              << QList<float> {float(20 + 1234567 * 0.00004), float(20 + 1234568 * 0.00004)};
}

// A slice of a series of 2,000,000 frames, as one of a farm's processes writes it: the frames
// named by their numbers in the whole series, each with its own value.
void TestCli::sliceOfAFarmsSeries()
{
    QFETCH(QString, frames);
    QFETCH(QStringList, files);
    QFETCH(QList<float>, distances);
    QTemporaryDir dir;
    const TRun run = Run({"-d", "20:99.99996:0.00004", "--size=8x8", "--frames", frames, "-o", "f%07d.png"}, dir.path());
    QCOMPARE(run.Err, QByteArray());
    QCOMPARE(run.Status, 0);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), files);
    for (qsizetype i = 0; i < files.size(); ++i)
        QCOMPARE(SettingsOf(dir.filePath(files[i])).Distance, distances[i]);
}

void TestCli::closedStandardDescriptors_data()
{
    QTest::addColumn<QString>("script");   // %1 the program
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QStringList>("files");   // written, each whole
    QTest::newRow("-o -, standard output closed") << "%1 --size 16384x16384 -o - --format png >&-" << 1
                                                  << QByteArray("epitrochoid: standard output is closed; -o - has nowhere to write\n")
                                                  << QStringList();
    QTest::newRow("a series to -o -, standard output closed")
        << "%1 -d 10:20:1 -o - --format png >&-" << 1
        << QByteArray("epitrochoid: standard output is closed; -o - has nowhere to write\n") << QStringList();
    QTest::newRow("-o /dev/stdout, standard output closed")
        << "%1 -o /dev/stdout --format svg >&-" << 1
        << QByteArray("epitrochoid: standard output is closed; -o /dev/stdout has nowhere to write\n") << QStringList();
    QTest::newRow("FILE -, standard input closed") << "%1 - -o a.png <&-" << 1
                                                   << QByteArray("epitrochoid: cannot start from standard input: it is empty\n")
                                                   << QStringList();
    // A file opened while descriptor 1 is free would be given that number, and anything printed to
    // standard output would land in the picture. The file's end is checked for this reason.
    QTest::newRow("a file, standard output closed") << "%1 --size 300x200 -o a.png >&-" << 0 << QByteArray()
                                                    << QStringList {"a.png"};
    // With standard error closed no message can arrive, so the status and the three whole files
    // are the only evidence that the run went well.
    QTest::newRow("a series, standard error closed") << "%1 -d 10:12:1 --size 300x200 -o 'f%d.png' 2>&-" << 0
                                                     << QByteArray() << QStringList {"f0.png", "f1.png", "f2.png"};
    QTest::newRow("a file, all three closed") << "%1 --size 300x200 -o a.png <&- >&- 2>&-" << 0 << QByteArray()
                                              << QStringList {"a.png"};
}

// A standard descriptor closed by the caller: no file the program opens takes its number, and
// -o - with standard output closed fails at once, before anything is drawn.
void TestCli::closedStandardDescriptors()
{
    QFETCH(QString, script);
    QFETCH(int, status);
    QFETCH(QByteArray, message);
    QFETCH(QStringList, files);
    QTemporaryDir dir;
    // The redirections are the shell's, so the program starts with the descriptors already closed.
    // The path is put in quotes for the shell; %d in a script is no marker and stays as it is.
    const TRun run = Run({}, dir.path(), "C.UTF-8", {"bash", "-c", QString(script).replace("%1", QStringLiteral("'%1'").arg(EPITROCHOID_PATH))});
    QCOMPARE(run.Err, message);
    QCOMPARE(run.Status, status);
    // Hidden files are listed too, so a temporary file with a leading dot would be noticed after a
    // run that failed.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), files);
    for (const QString &file : files)
        QVERIFY2(Contents(dir.filePath(file)).endsWith(QByteArray("IEND\xae\x42\x60\x82", 8)), qPrintable(file));
}

void TestCli::onATerminal_data()
{
    QTest::addColumn<QString>("before");   // a run before, not on a terminal
    QTest::addColumn<QString>("removed");   // then a file removed
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("start");   // of what the terminal shows
    QTest::addColumn<QByteArray>("end");
    QTest::addColumn<QStringList>("files");   // in the folder after it
    // The first series has frames 0 to 2. The second has nine, of which 2/3 is the middle third,
    // frames 3 to 5. In the expected texts "\repitrochoid" is a carriage return followed by the
    // program's name: each report goes back to the start of the line and writes over the last.
    const QString series = "-d 1:3:1 --size=50x50 -o f%d.svg", slice = "-d 1:9:1 --frames 2/3 --size=50x50 -o g%d.svg";
    const QStringList frames {"f0.svg", "f1.svg", "f2.svg"}, sliced {"g3.svg", "g4.svg", "g5.svg"};
    // The number of frames before the first is written: a mistyped STEP shows at once.
    QTest::newRow("a series") << "" << "" << series << 0
                              << QByteArray("\repitrochoid: 0 of 3 frames written\repitrochoid: 1 of 3 frames written")
                              << QByteArray("\repitrochoid: 3 of 3 frames written\r\n") << frames;
    // A slice says which frames of how many.
    QTest::newRow("a slice") << "" << "" << slice << 0
                             << QByteArray("\repitrochoid: 0 of 3 frames written (frames 3 to 5 of 9)")
                             << QByteArray("\repitrochoid: 3 of 3 frames written (frames 3 to 5 of 9)\r\n") << sliced;
    // With --skip-existing the frames kept apart from those written: a rerun that writes nothing
    // says so.
    QTest::newRow("--skip-existing, a frame missing")
        << series << "f2.svg" << series + " --skip-existing" << 0
        << QByteArray("\repitrochoid: 0 written, 0 kept, of 3 frames\r")
        << QByteArray("\repitrochoid: 1 written, 2 kept, of 3 frames\r\n") << frames;
    // The run before wrote the same slice, so all three frames are kept and the count of written
    // ones stays at 0 to the end.
    QTest::newRow("--skip-existing, nothing to write")
        << slice << "" << slice + " --skip-existing" << 0
        << QByteArray("\repitrochoid: 0 written, 0 kept, of 3 frames (frames 3 to 5 of 9)\r")
        << QByteArray("\repitrochoid: 0 written, 3 kept, of 3 frames (frames 3 to 5 of 9)\r\n") << sliced;
    // Standard output there takes a text, and no binary file; FILE - there is wrong usage: nobody
    // types a picture.
    QTest::newRow("SVG to standard output") << "" << "" << "--size=50x50 -o - --format=svg" << 0 << QByteArray("<?xml ")
                                            << QByteArray("</svg>\r\n") << QStringList();
    // Binary data would upset the terminal, so the run is refused as wrong usage. The same option
    // with SVG is accepted above, because that is text.
    QTest::newRow("PNG to standard output")
        << "" << "" << "--size=50x50 -o - --format=png" << 2
        << QByteArray("epitrochoid: -o - writes PNG to standard output, which is a terminal; send it to a file or a "
                      "pipe (-o - > star.png, -o - | ...), or name the file with -o\r\n")
        << QByteArray("-o\r\n") << QStringList();
    QTest::newRow("FILE -") << "" << "" << "- -o out.svg" << 2
                            << QByteArray("epitrochoid: FILE - reads a picture or a settings record from standard input, "
                                          "which is a terminal; pipe one in (xclip -o | epitrochoid - ...), or name a file\r\n")
                            << QByteArray("a file\r\n") << QStringList();
}

// On a terminal, a series says how far it has come on one line rewritten.
void TestCli::onATerminal()
{
    QFETCH(QString, before);
    QFETCH(QString, removed);
    QFETCH(QString, arguments);
    QFETCH(int, status);
    QFETCH(QByteArray, start);
    QFETCH(QByteArray, end);
    QFETCH(QStringList, files);
    if (QStandardPaths::findExecutable("script").isEmpty())
        QSKIP("script (util-linux) is not installed");
    QTemporaryDir dir;
    // This run goes through no shell, so its arguments are simply split at spaces: none of them
    // may contain a space or quotes.
    if (!before.isEmpty())
        QCOMPARE(Run(before.split(' '), dir.path()).Status, 0);
    if (!removed.isEmpty())
        QVERIFY(QFile::remove(dir.filePath(removed)));
    // The quotes around %d are for the shell, which takes them off again. The program sees the
    // same f%d.svg as in the run before, and so finds the files that run wrote.
    const TRun run = RunOnATerminal(QString(arguments).replace("%d", "'%d'"), dir.path());
    QCOMPARE(run.Status, status);
    QVERIFY2(run.Out.startsWith(start), run.Out.constData());
    QVERIFY2(run.Out.endsWith(end), run.Out.constData());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), files);
}

// "12.5" whatever the locale writes; its own "12,5" is refused.
void TestCli::numbersAreReadInTheCLocale()
{
    QTemporaryDir dir;
    QCOMPARE(Run({"-x", "12.5", "-o", "a.svg"}, dir.path(), "de_DE.UTF-8").Status, 0);
    QCOMPARE(SettingsOf(dir.filePath("a.svg")).X, 12.5f);
    // The comma is refused with status 2 even in a locale that writes it. Were it accepted as far
    // as it can be read, the picture would quietly be made at 12.
    QCOMPARE(Run({"-x", "12,5", "-o", "b.svg"}, dir.path(), "de_DE.UTF-8").Status, 2);
}

void TestCli::qtOptionsAreIgnored()
{
    QTemporaryDir dir;
    QCOMPARE(Run({"-o", "plain.png"}, dir.path()).Status, 0);
    // Each of these options must be dropped along with its value. A leftover ":9" or "fusion"
    // would be taken for FILE, and "-display" begins like -d, the distance. Equal bytes below show
    // that none of them affects the picture either.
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
    // Each value is set twice, through the window's controls and through Options(), from this one
    // place, so the two sides cannot drift apart.
    const TSettings settings {7, 33, 100, true, 0xFF102030, 0xC0FF8000, TAlphaColors::Ghostwhite};
    f.Form.ComboColorBox1->SetColor(settings.GridColor);
    f.Form.ComboColorBox2->SetColor(settings.CurveColor);
    f.Form.ComboColorBox3->SetColor(settings.BackgroundColor);
    f.Form.CheckBox1->setChecked(settings.Grid);
    f.Form.TrackBar1->SetValue(settings.X);
    f.Form.TrackBar2->SetValue(settings.Y);
    f.Form.TrackBar3->SetValue(settings.Distance);
    // A precondition of all that follows: the runs below give no --size and use the default area,
    // so the window's paint box must have just that size.
    QCOMPARE(f.Form.PaintBox1->size(), QSize(546, 514));
    QTemporaryDir dir;
    QVERIFY(f.Form.PictureCommands->SavePicture(dir.filePath("window.png"), TPictureCommands::PngAsOnScreen));
    QVERIFY(f.Form.PictureCommands->SavePicture(dir.filePath("window.svg"), TPictureCommands::Svg));
    // The counterpart of --scale=2 below: the same area with twice the pixels each way.
    QVERIFY(f.Form.PictureCommands->SavePicture(dir.filePath("window@2x.png"), TPictureCommands::PngTwice));
    QCOMPARE(Run(Options(settings) + QStringList {"-o", "line.png"}, dir.path()).Status, 0);
    QCOMPARE(Run(Options(settings) + QStringList {"-o", "line.svg"}, dir.path()).Status, 0);
    QCOMPARE(Run(Options(settings) + QStringList {"-o", "line@2x.png", "--scale=2"}, dir.path()).Status, 0);
    const QImage window(dir.filePath("window.png")), line(dir.filePath("line.png"));
    QCOMPARE(line.size(), QSize(546, 514));
    // The PNG files are compared by what they hold, first the pixels and then the texts, since two
    // files may be packed differently and still be the same picture. The SVG is text and is
    // compared byte for byte.
    QCOMPARE(Pixels(line), Pixels(window));
    QCOMPARE(line.text(), window.text());
    QCOMPARE(Pixels(QImage(dir.filePath("line@2x.png"))), Pixels(QImage(dir.filePath("window@2x.png"))));
    QCOMPARE(Contents(dir.filePath("line.svg")), Contents(dir.filePath("window.svg")));
    // Both sides agreeing does not yet show that they are right. The record is therefore read back
    // and held against the settings the test began with.
    QCOMPARE(SettingsOf(dir.filePath("line.png")), settings);
}

// The class is declared in a source file and not in a header, so the code that Qt's moc generates
// for it must be included after the class, at the end of the file. Without that the test's slots
// would not be found and the program would not link.
APPLICATION_TEST_MAIN(TestCli)
#include "test_cli.moc"
