// The command line read as plain data: what each argument list asks for, the messages of wrong
// usage, the settings and series the options give, the names of a series' frames, and its words
// for every failure of reading and writing a picture.
#include "CommandLine.h"
#include "FailureText.h"

#include <QTest>

#include <algorithm>
#include <cerrno>

// Checks ParseCommandLine, FrameFileName, FramesFromTo, FrameSlice and the functions that put
// failures into words, using tables of literal input and expected output. A function named X_data
// fills the table, and Qt Test then calls X once for each row, which fetches its columns by name.
// The tests share no state, so a row can be added or moved without touching the others. The
// declarations below register the project's own types with Qt's meta-type system, which QFETCH
// needs to carry them as table columns. Messages are compared whole, so rewording one in the
// program means changing its row here.
Q_DECLARE_METATYPE(TCommandLine::TAction)
Q_DECLARE_METATYPE(TReadFailure)
Q_DECLARE_METATYPE(TSaveResult)
Q_DECLARE_METATYPE(TFrameRange)

namespace QTest {
// QCOMPARE uses this specialization to print both ranges when they differ; without it a failure
// would not show the frame numbers. Qt Test frees the returned text with delete[], so it must be a
// new copy, which qstrdup makes.
template <> char *toString(const TFrameRange &Frames)
{
    // End is one past the last frame, so the text subtracts one: {8, 16} prints as "frames 8 to
    // 15". An empty range such as {31, 31} reads "frames 31 to 30".
    return qstrdup(qPrintable(QStringLiteral("frames %1 to %2").arg(Frames.First).arg(Frames.End - 1)));
}
}   // namespace QTest

namespace {
// A code's words have no character outside ASCII but a slider's name.
bool AsciiButSliderNames(QString Text)
{
    // Text is a copy, so cutting the names out leaves the caller's message whole for the failure
    // report. The names are stored as UTF-8 and hold characters such as 值, which would otherwise
    // fail the test below.
    for (const TSettingRange *range : {&XRange, &YRange, &DistanceRange})
        Text.remove(QString::fromUtf8(range->Name));
    // Printable ASCII runs from the space, 0x20, to the tilde, 0x7E, so a line break or a tab in a
    // message fails as well. An empty text passes, and callers that need words must check for them
    // separately.
    return std::all_of(Text.begin(), Text.end(), [](QChar Ch) { return Ch.unicode() >= 0x20 && Ch.unicode() < 0x7F; });
}
}   // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order declared
// here. A slot whose name ends in _data is not a test itself but fills the table for the slot
// before that suffix, so the two names must be changed together.
class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void actions_data();
    void actions();
    void wrongUsage_data();
    void wrongUsage();
    void settings();
    void lastGridOptionCounts();
    void series_data();
    void series();
    void formats_data();
    void formats();
    void qtOptionsAreNeverOurs();
    void frameFileNames_data();
    void frameFileNames();
    void framesFromTo_data();
    void framesFromTo();
    void frameSlices_data();
    void frameSlices();
    void slicesCoverTheSeriesOnce();
    void framesOption_data();
    void framesOption();
    void standardInput();
    void standardOutputOnATerminal_data();
    void standardOutputOnATerminal();
    void failureWords_data();
    void failureWords();
    void everyFailureIsWorded();
};

// Rows hold the arguments without the program's name, the action they must lead to and the FILE
// expected, which is empty where none is given. Only accepted command lines belong here, since
// actions() insists on an empty Error.
void TestCommandLine::actions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<TCommandLine::TAction>("action");
    QTest::addColumn<QString>("file");
    QTest::newRow("nothing") << QStringList() << TCommandLine::Window << QString();
    QTest::newRow("a file") << QStringList {"star.png"} << TCommandLine::Window << "star.png";
    // After "--" the next argument is a FILE even though it starts with a dash; without it
    // "-x.png" would be read as the option -x with the value ".png".
    QTest::newRow("a file after --") << QStringList {"--", "-x.png"} << TCommandLine::Window << "-x.png";
    QTest::newRow("--help") << QStringList {"--help"} << TCommandLine::Help << QString();
    // Help wins over the valid settings that stand before it, so the position of -h does not
    // matter here.
    QTest::newRow("-h among others") << QStringList {"-d", "500", "-h"} << TCommandLine::Help << QString();
    QTest::newRow("--version") << QStringList {"--version"} << TCommandLine::Version << QString();
    QTest::newRow("-v") << QStringList {"-v"} << TCommandLine::Version << QString();
    QTest::newRow("settings for the window") << QStringList {"-d", "80", "-g"} << TCommandLine::Window << QString();
    QTest::newRow("-o") << QStringList {"-o", "a.png"} << TCommandLine::Write << QString();
    // Writing and reading go together: the output comes from the option, and the loose argument is
    // still the FILE to start from.
    QTest::newRow("--output=") << QStringList {"--output=a.svg", "b.png"} << TCommandLine::Write << "b.png";
    QTest::newRow("compact -oa.png") << QStringList {"-oa.png"} << TCommandLine::Write << QString();
    QTest::newRow("-o - with --format") << QStringList {"-o", "-", "--format", "png"} << TCommandLine::Write << QString();
}

void TestCommandLine::actions()
{
    QFETCH(QStringList, arguments);
    QFETCH(TCommandLine::TAction, action);
    QFETCH(QString, file);
    // The parser expects the program's name as the first element, as in argv, so each test puts it
    // before the row's arguments. Without it the first real argument would stand in the name's
    // place.
    const TCommandLine line = ParseCommandLine(QStringList {"epitrochoid"} + arguments);
    // Error is checked first so that a refused line prints its own message, which tells more than
    // a mismatch of actions would.
    QVERIFY2(line.Error.isEmpty(), qPrintable(line.Error));
    QCOMPARE(line.Action, action);
    QCOMPARE(line.File, file);
}

// Each row holds one faulty command line and the whole message it must give, less the
// "epitrochoid: " that wrongUsage() adds. A row should have a single fault, because only one
// message is compared and the order of the parser's checks would decide between two.
void TestCommandLine::wrongUsage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");
    // The templates x and d are completed with the offending text by arg(), so each expected
    // message must repeat the argument exactly as typed, "12,5" or "0x10" included.
    const QString x = "--x-value (-x) must be a number from 0 to 30, or a series START:END:STEP within it; got '%1'";
    const QString d = "--distance (-d) must be a number from 1 to 100, or a series START:END:STEP within it; got '%1'";
    // This text has percent signs of its own and ends in an open quote. The rows therefore append
    // the file pattern and the closing quote with +, and a pattern such as "%d-%d.png" is never
    // taken through arg().
    const QString series = "a series writes one file a frame: --output (-o) must hold one %d or %0Nd (N from 1 to 9) "
                           "for the frame's number, and %% for a percent sign; got '";
    QTest::newRow("unknown long") << QStringList {"--frobnicate"} << "unknown option '--frobnicate'; see epitrochoid --help";
    QTest::newRow("unknown short") << QStringList {"-q"} << "unknown option '-q'; see epitrochoid --help";
    QTest::newRow("no value") << QStringList {"-o"} << "missing value after '-o'; see epitrochoid --help";
    QTest::newRow("not a number") << QStringList {"-x", "abc"} << x.arg("abc");
    // Numbers are read with a point whatever the user's locale, so the same command line means the
    // same thing on each system.
    QTest::newRow("a locale's comma") << QStringList {"-x", "12,5"} << x.arg("12,5");
    QTest::newRow("nan") << QStringList {"-x", "nan"} << x.arg("nan");
    QTest::newRow("hexadecimal") << QStringList {"-x", "0x10"} << x.arg("0x10");
    // The argument after -x is its value even when it starts with a dash. "-1" is thus refused for
    // its range and not as an unknown option.
    QTest::newRow("below") << QStringList {"-x", "-1"} << x.arg("-1");
    QTest::newRow("above") << QStringList {"--x-value=30.5"} << x.arg("30.5");
    QTest::newRow("distance 0") << QStringList {"-d", "0"} << d.arg("0");
    // 1e999 is beyond the largest double, about 1.8e308, and gets the ordinary message of a number
    // out of range.
    QTest::newRow("huge exponent") << QStringList {"-d", "1e999"} << d.arg("1e999");
    // Both ends of a series must lie within the setting's range: 101 is past the distance's 100,
    // so the whole series is refused and not cut short.
    QTest::newRow("series leaving the range") << QStringList {"-d", "50:101:1", "-o", "f%d.png"} << d.arg("50:101:1");
    QTest::newRow("series of two numbers") << QStringList {"-d", "1:2", "-o", "f%d.png"} << d.arg("1:2");
    // A step of -1 leads away from 20 when starting at 10. The direction is checked before frames
    // are counted, since the quotient (20 - 10) / -1 is no number of steps.
    QTest::newRow("series never ending")
        << QStringList {"-d", "10:20:-1", "-o", "f%d.png"}
        << "--distance (-d): the series 10:20:-1 never reaches its end; STEP must lead from START to END";
    QTest::newRow("series of step 0") << QStringList {"-d", "10:20:0", "-o", "f%d.png"}
                                      << "--distance (-d): the series 10:20:0 never reaches its end; STEP must lead "
                                         "from START to END";
    // A series too long says how many frames it has.
    QTest::newRow("series too long") << QStringList {"-d", "1:100:0.000001", "-o", "f%d.png"}
                                     << "--distance (-d): the series 1:100:0.000001 has 99000001 frames; at most 10000000";
    // Just over the limit: 99 / 0.0000099 is 10000000 steps, and the frame at START makes it
    // 10000001. The row after it in series_data(), "ten million frames, the most", holds the
    // accepted side of the same border.
    QTest::newRow("series a frame too long") << QStringList {"-d", "1:100:0.0000099", "-o", "f%d.png"}
                                             << "--distance (-d): the series 1:100:0.0000099 has 10000001 frames; at "
                                                "most 10000000";
    // 30 / 1e-300 is 3e+301, far beyond any integer type, so the count has to be compared with the
    // limit, and printed, as a floating-point number before it is turned into an int.
    QTest::newRow("series far too long") << QStringList {"-x", "0:30:1e-300", "-o", "f%d.png"}
                                         << "--x-value (-x): the series 0:30:1e-300 has 3e+301 frames; at most 10000000";
    // Settings are single precision: a STEP below their spacing gives frames of the same value.
    const QString precision = "%1: the series %2 steps by less than a setting can change near %3 (settings are single "
                              "precision), so frames would repeat; the smallest STEP that works is %4";
    // Between 64 and 128 neighbouring floats lie 2^-17 apart, which is 7.62939453125e-06. A step
    // of 0.000001 is below that, so several frames in a row would round to the same distance.
    QTest::newRow("STEP below the spacing at the end")
        << QStringList {"-d", "99:99.00001:0.000001", "-o", "f%d.png"}
        << precision.arg("--distance (-d)", "99:99.00001:0.000001", "99.00001", "7.62939453125e-06");
    // Between 16 and 32 the spacing is 2^-19, 1.9073486328125e-06. The suggested step keeps the
    // minus sign of the series, so that it can be typed back as it stands.
    QTest::newRow("STEP below the spacing at the start, downwards")
        << QStringList {"-x", "30:29.9999:-0.0000001", "-o", "f%d.png"}
        << precision.arg("--x-value (-x)", "30:29.9999:-0.0000001", "30", "-1.9073486328125e-06");
    // Below 64 the spacing is 2^-18, about 3.8e-06, and a step of 4e-06 would do; from 64 up it
    // doubles to about 7.6e-06 and the step is too small. The spacing must therefore be judged at
    // the end with the larger value, not just at START.
    QTest::newRow("STEP below the spacing where the series crosses a power of two")
        << QStringList {"-y", "63.99999:64.00001:0.000004", "-o", "f%d.png"}
        << precision.arg("--y-value (-y)", "63.99999:64.00001:0.000004", "64.00001", "7.62939453125e-06");
    // The message names the second series met, here the distance, since the first one alone would
    // have been valid.
    QTest::newRow("two series") << QStringList {"-x", "1:2:1", "-d", "1:2:1", "-o", "f%d.png"}
                                << "only one option may be a series START:END:STEP; --distance (-d) is another";
    QTest::newRow("series without %d") << QStringList {"-d", "1:5:1", "-o", "f.png"} << series + "f.png'";
    QTest::newRow("series with two %d") << QStringList {"-d", "1:5:1", "-o", "%d-%d.png"} << series + "%d-%d.png'";
    QTest::newRow("series with %s") << QStringList {"-d", "1:5:1", "-o", "%s%d.png"} << series + "%s%d.png'";
    // Here arg() can be used although the text holds "%d": it replaces only a percent sign
    // followed by a number, so %1 becomes the type's name and %d stays for the user to read.
    const QString stream = "a series to standard output (-o -) is one stream of whole files, and %1 files cannot "
                           "follow one another; use --format png, jpg, bmp or webp, or write a file a frame with %d in "
                           "--output (-o)";
    QTest::newRow("SVG series to standard output") << QStringList {"-d", "1:5:1", "-o", "-", "--format=svg"} << stream.arg("SVG");
    QTest::newRow("plotter series to standard output") << QStringList {"-d", "1:5:1", "-o", "-", "--plotter"} << stream.arg("plotter SVG");
    QTest::newRow("PDF series to standard output") << QStringList {"-d", "1:5:1", "-o", "-", "--format=pdf"} << stream.arg("PDF");
    QTest::newRow("TIFF series to standard output") << QStringList {"-d", "1:5:1", "-o", "-", "--format=tiff"} << stream.arg("TIFF");
    // --frames: the message says how many frames the series has.
    const QString frames = "--frames %1: FIRST must be a frame of the series and LAST not before it; the series has %2";
    // K and N are judged by themselves, before any slicing: 0/4 and 5/4 have K outside 1 to N, and
    // with 1/0 no K could be valid, which also keeps a division by zero away.
    const QString slice = "--frames %1: K must be from 1 to N; the series has %2";
    // 1:5:1 has five frames, numbered 0 to 4. The numbers in --frames count frames and not the
    // setting's values, so 5 is already past the end although the distance 5 is in the series.
    const QStringList five {"-d", "1:5:1", "-o", "f%d.png"};
    QTest::newRow("--frames FIRST after LAST") << five + QStringList {"--frames", "3-2"} << frames.arg("3-2", "5 frames, numbered 0 to 4");
    QTest::newRow("--frames FIRST at the end") << five + QStringList {"--frames=5-9"} << frames.arg("5-9", "5 frames, numbered 0 to 4");
    // A series of one frame has words of its own, "1 frame, numbered 0", instead of the plural
    // with a range.
    QTest::newRow("--frames FIRST past the end of one")
        << QStringList {"-d", "7:7:1", "-o", "f%d.png", "--frames=1-1"} << frames.arg("1-1", "1 frame, numbered 0");
    QTest::newRow("--frames K 0") << five + QStringList {"--frames=0/4"} << slice.arg("0/4", "5 frames, numbered 0 to 4");
    QTest::newRow("--frames K above N") << five + QStringList {"--frames=5/4"} << slice.arg("5/4", "5 frames, numbered 0 to 4");
    QTest::newRow("--frames N 0") << five + QStringList {"--frames=1/0"} << slice.arg("1/0", "5 frames, numbered 0 to 4");
    // These texts do not have the form FIRST-LAST or K/N at all, so they get the message on form;
    // "3-2" and "0/4" above have the form but wrong numbers and get others. Signs and spaces are
    // refused, and so is a number of nineteen digits, which is not compared with LAST. addRow()
    // puts each text into its row's name to tell the rows apart.
    for (const char *text : {"3", "-3", "1-", "1/", "a-b", "1-2-3", "+1-2", "1 - 2", "1234567890123456789-2"})
        QTest::addRow("--frames %s", text) << five + QStringList {"--frames", text}
                                            << QStringLiteral("--frames must be FIRST-LAST (frame numbers from 0) or K/N "
                                                              "(the K-th of N nearly equal slices, from 1); got '%1'; the "
                                                              "series has 5 frames, numbered 0 to 4").arg(text);
    QTest::newRow("--frames without a series") << QStringList {"-d", "5", "-o", "f.png", "--frames=1/2"}
                                               << "--frames takes frames of a series; give one of -x, -y and -d as START:END:STEP";
    QTest::newRow("--frames without -o") << QStringList {"-d", "1:5:1", "--frames=1/2"} << "--frames needs --output (-o); without it the window opens";
    QTest::newRow("--skip-existing without -o") << QStringList {"--skip-existing"} << "--skip-existing needs --output (-o); without it the window opens";
    // The series, the type and the output are all valid together here, so the message can come
    // only from --skip-existing meeting standard output.
    QTest::newRow("--skip-existing to standard output")
        << QStringList {"-d", "1:5:1", "-o", "-", "--format=png", "--skip-existing"}
        << "--skip-existing looks at the files a run wrote before; standard output (-o -) has none";
    QTest::newRow("--skip-existing of BMP") << QStringList {"-d", "1:5:1", "-o", "f%d.bmp", "--skip-existing"}
                                            << "--skip-existing is for PNG and SVG, whose files carry the settings and "
                                               "state their size; the output is BMP";
    QTest::newRow("--skip-existing of PDF") << QStringList {"-o", "f.pdf", "--skip-existing"}
                                            << "--skip-existing is for PNG and SVG, whose files carry the settings and "
                                               "state their size; the output is PDF";
    QTest::newRow("series without -o") << QStringList {"-d", "1:5:1"}
                                       << "a series START:END:STEP needs --output (-o) with %d in the file name";
    QTest::newRow("no colour") << QStringList {"--curve-color", "blurple"}
                               << "--curve-color must be #rrggbb, #aarrggbb or an SVG colour name (red, ghostwhite, "
                                  "...); got 'blurple'";
    QTest::newRow("short hex colour") << QStringList {"--grid-color=#fff"}
                                      << "--grid-color must be #rrggbb, #aarrggbb or an SVG colour name (red, "
                                         "ghostwhite, ...); got '#fff'";
    const QString size = "--size must be WIDTHxHEIGHT in logical pixels, each from 1 to 65535; got '%1'";
    QTest::newRow("size of one number") << QStringList {"-o", "a.png", "--size", "800"} << size.arg("800");
    // "0x600" is a width of 0 and a height of 600, not a hexadecimal number, and fails for a side
    // below 1.
    QTest::newRow("size 0") << QStringList {"-o", "a.png", "--size", "0x600"} << size.arg("0x600");
    QTest::newRow("size too large") << QStringList {"-o", "a.png", "--size", "70000x10"} << size.arg("70000x10");
    // Each option is within its own limit, and only the product is too large: 14000 x 5 is 70000,
    // above 65535, while 3000 x 5 is 15000. The limit has to be checked again after both options
    // are known, in whatever order they came.
    QTest::newRow("size too large at scale")
        << QStringList {"-o", "a.png", "--size", "14000x3000", "--scale", "5"}
        << "--size 14000x3000 at --scale 5 makes 70000 x 15000 pixels; at most 65535 a side";
    QTest::newRow("scale 9") << QStringList {"-o", "a.png", "--scale", "9"} << "--scale must be a number from 1 to 8; got '9'";
    QTest::newRow("--size without -o") << QStringList {"--size", "10x10"} << "--size needs --output (-o); without it the window opens";
    QTest::newRow("--scale without -o") << QStringList {"--scale", "2"} << "--scale needs --output (-o); without it the window opens";
    QTest::newRow("--format without -o") << QStringList {"--format", "png"} << "--format needs --output (-o); without it the window opens";
    QTest::newRow("--plotter without -o") << QStringList {"--plotter"} << "--plotter needs --output (-o); without it the window opens";
    QTest::newRow("unknown format") << QStringList {"-o", "a.png", "--format", "gif"}
                                    << "--format must be one of png, svg, plotter-svg, pdf, jpg, jpeg, bmp, webp, tif, tiff; got 'gif'";
    QTest::newRow("unknown extension") << QStringList {"-o", "a.gif"}
                                       << "cannot tell the type of 'a.gif' from its extension; name it .png, .svg, "
                                          ".pdf, .jpg, .bmp, .webp or .tiff, or give --format";
    QTest::newRow("--page-size without -o") << QStringList {"--page-size", "A4"} << "--page-size needs --output (-o); without it the window opens";
    QTest::newRow("unknown page size") << QStringList {"-o", "a.pdf", "--page-size", "A11"}
                                       << "--page-size must be a page size such as A4, Letter, A0 or AnsiC; got 'A11'";
    QTest::newRow("--page-size of a PNG") << QStringList {"-o", "a.png", "--page-size", "A4"} << "--page-size is for PDF; the output is PNG";
    QTest::newRow("standard output without --format") << QStringList {"-o", "-"} << "writing to standard output (-o -) needs --format";
    QTest::newRow("empty output") << QStringList {"-o", ""} << "--output (-o) needs a file name, or - for standard output";
    QTest::newRow("plotter as PNG") << QStringList {"--plotter", "-o", "a.png"} << "--plotter writes SVG, not PNG";
    // The name a.svg contradicts --format=png as well, yet the message is the one about --plotter.
    // This row fixes which of the two checks speaks first.
    QTest::newRow("plotter, --format png") << QStringList {"--plotter", "--format=png", "-o", "a.svg"} << "--plotter writes SVG, not PNG";
    QTest::newRow("--format that the name contradicts")
        << QStringList {"--format", "png", "-o", "x.svg"}
        << "--format png contradicts the name 'x.svg', which says SVG; give the name the type's extension, or leave "
           "--format out";
    // The name's type is read from the pattern before any frame number is filled in, and without
    // regard to case, so ".PNG" counts as PNG.
    QTest::newRow("--format that a series' name contradicts")
        << QStringList {"-d", "1:3:1", "--format=svg", "-o", "f-%d.PNG"}
        << "--format svg contradicts the name 'f-%d.PNG', which says PNG; give the name the type's extension, or "
           "leave --format out";
    QTest::newRow("two files") << QStringList {"a.png", "b.png"}
                               << "one FILE at most, a picture the program saved; got 'a.png' and 'b.png'";
}

// An error turns the action into Usage whatever else was asked for, and the text carries the
// program's name in front, as messages on a terminal usually do.
void TestCommandLine::wrongUsage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    const TCommandLine line = ParseCommandLine(QStringList {"epitrochoid"} + arguments);
    QCOMPARE(line.Action, TCommandLine::Usage);
    QCOMPARE(line.Error, "epitrochoid: " + error);
}

void TestCommandLine::settings()
{
    // One line mixes the spellings: short, long with "=", and long with the value as the next
    // argument. All seven settings are given, so any that the parser drops shows up as a default
    // value in the comparison below.
    const TCommandLine line = ParseCommandLine({"epitrochoid", "-x", "12.5", "--y-value=7", "-d", "1e2", "--grid",
        "--grid-color=red", "--curve-color", "#80112233", "--background-color=#102030", "-o", "a.png", "--size",
        "1920x1080", "--scale=1.5"});
    QVERIFY2(line.Error.isEmpty(), qPrintable(line.Error));
    QVERIFY(line.Settings.Any());
    const TSettings settings = line.Settings.AppliedTo({});
    // Colours are 0xAARRGGBB. "red" and "#102030" name no alpha and become opaque, 0xFF in the top
    // byte, while "#80112233" keeps its own 0x80. 1e2 is read as 100.
    QCOMPARE(settings, (TSettings {12.5f, 7, 100, true, 0xFFFF0000, 0x80112233, 0xFF102030}));
    QCOMPARE(line.Size, QSize(1920, 1080));
    QCOMPARE(line.Scale, 1.5);
    QCOMPARE(line.Output, "a.png");
    QVERIFY(!line.Series);

    // Those not given keep what the FILE's (or the defaults) say.
    const TSettings file {3, 4, 5, true, 1, 2, 3};
    // Only -y was given, so AppliedTo() replaces the 4 by 9 and takes the other six values from
    // the argument. The odd colours 1, 2 and 3 and the grid switched on make a value taken from
    // elsewhere easy to notice.
    QCOMPARE(ParseCommandLine({"epitrochoid", "-y", "9"}).Settings.AppliedTo(file), (TSettings {3, 9, 5, true, 1, 2, 3}));
    const TCommandLine none = ParseCommandLine({"epitrochoid", "star.png"});
    QVERIFY(!none.Settings.Any());
    QCOMPARE(none.Settings.AppliedTo(file), file);
    // The window's drawing area by default.
    QCOMPARE(ParseCommandLine({"epitrochoid", "-o", "a.png"}).Size, QSize(546, 514));
}

void TestCommandLine::lastGridOptionCounts()
{
    // The two options contradict each other without being an error; the later one counts, so a
    // user can append an option to a stored command line and override it.
    QCOMPARE(ParseCommandLine({"epitrochoid", "-g", "--no-grid"}).Settings.Grid, false);
    QCOMPARE(ParseCommandLine({"epitrochoid", "--no-grid", "-g"}).Settings.Grid, true);
    QVERIFY(!ParseCommandLine({"epitrochoid"}).Settings.Grid);
}

// values always has four entries, whatever the count: the frames 0, 1 and 2, then the last one.
// Series shorter than that repeat their last value, because series() clamps the frame number.
void TestCommandLine::series_data()
{
    QTest::addColumn<QStringList>("option");
    QTest::addColumn<int>("setting");
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<float>>("values");   // of the first frames and the last
    // (100 - 10) / 0.5 is 180 steps, and the frame at START makes 181. END is part of the series
    // when a step lands on it.
    QTest::newRow("-d 10:100:0.5") << QStringList {"-d", "10:100:0.5"} << int(TSeries::Distance) << 181
                                   << QList<float> {10, 10.5, 11, 100};
    // 0.3 / 0.1 is 2.9999999999999996 in double: the margin counts the frame at 0.3.
    QTest::newRow("-x 0:0.3:0.1") << QStringList {"-x", "0:0.3:0.1"} << int(TSeries::X) << 4
                                  << QList<float> {0, 0.1f, 0.2f, 0.3f};
    // From 1 in steps of 4 come 1, 5 and 9; the next, 13, is past 10. The last frame stays at 9
    // and is not moved to END, so it appears twice in the list.
    QTest::newRow("an end between steps") << QStringList {"--y-value=1:10:4"} << int(TSeries::Y) << 3
                                          << QList<float> {1, 5, 9, 9};
    QTest::newRow("downwards") << QStringList {"-d", "100:1:-33"} << int(TSeries::Distance) << 4
                               << QList<float> {100, 67, 34, 1};
    QTest::newRow("one frame") << QStringList {"-d", "7:7:1"} << int(TSeries::Distance) << 1 << QList<float> {7, 7, 7, 7};
    QTest::newRow("a million frames") << QStringList {"-d", "1:100:0.0001"} << int(TSeries::Distance) << 990001
                                      << QList<float> {1, 1.0001f, 1.0002f, 100};
    // 98.999999 / 0.0000099 is about 9999999.9, so 9999999 whole steps and the frame at START make
    // exactly the limit. The last value is 1 + 9999999 x 0.0000099 = 99.9999901: the margin that
    // saves 0:0.3:0.1 must not add a frame here.
    QTest::newRow("ten million frames, the most") << QStringList {"-d", "1:99.999999:0.0000099"} << int(TSeries::Distance)
                                                  << 10000000 << QList<float> {1, 1.0000099f, 1.0000198f, 99.9999901f};
    // The smallest STEP a refusal names: every frame a value of its own.
    QTest::newRow("the smallest STEP near 99") << QStringList {"-d", "99:99.00003:7.62939453125e-06"}
                                               << int(TSeries::Distance) << 4
                                               << QList<float> {99, 99.0000076f, 99.0000153f, 99.0000229f};
    // Where START equals END the step is never taken, so it cannot repeat a frame and the check of
    // single precision must let it through.
    QTest::newRow("one frame of a STEP too small") << QStringList {"-x", "3:3:1e-20"} << int(TSeries::X) << 1
                                                   << QList<float> {3, 3, 3, 3};
}

void TestCommandLine::series()
{
    QFETCH(QStringList, option);
    QFETCH(int, setting);
    QFETCH(int, count);
    QFETCH(QList<float>, values);
    const TCommandLine line = ParseCommandLine(QStringList {"epitrochoid", "-o", "f%04d.png"} + option);
    QVERIFY2(line.Error.isEmpty(), qPrintable(line.Error));
    QVERIFY(line.Series);
    QCOMPARE(int(line.Series->Setting), setting);
    QCOMPARE(line.Series->Count, count);
    // Frame() puts the series' value for one frame number into the settings it is given, here the
    // defaults. The lambda reads back the one setting the series moves; a further kind of setting
    // in TSeries would fall to Distance and needs a case here.
    const auto value = [&](int Frame) {
        const TSettings frame = line.Series->Frame({}, Frame);
        return setting == TSeries::X ? frame.X : setting == TSeries::Y ? frame.Y : frame.Distance;
    };
    // For a series of one frame the index is clamped to 0, which is why its row lists 7 four
    // times.
    for (int frame = 0; frame < 3; ++frame)
        QCOMPARE(value(std::min(frame, count - 1)), values[frame]);
    QCOMPARE(value(count - 1), values[3]);
    // No two frames alike, where the series has a few.
    if (count > 1 && count < 100)
        for (int frame = 1; frame < count; ++frame)
            QVERIFY(value(frame) != value(frame - 1));
    // The others stay as they are.
    QCOMPARE(line.Series->Frame({}, 0).Grid, false);
}

void TestCommandLine::formats_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("format");
    QTest::newRow("a.png") << QStringList {"-o", "a.png"} << int(TPictureFormat::Png);
    QTest::newRow("A.SVG") << QStringList {"-o", "A.SVG"} << int(TPictureFormat::Svg);
    QTest::newRow("a.jpeg") << QStringList {"-o", "a.jpeg"} << int(TPictureFormat::Jpeg);
    QTest::newRow("--format of a name without an extension") << QStringList {"-o", "a", "--format=svg"} << int(TPictureFormat::Svg);
    // jpg and jpeg are two spellings of one type, so the option and the name agree. The check for
    // a contradiction has to compare types and not texts.
    QTest::newRow("--format=jpg of a .jpeg") << QStringList {"-o", "a.jpeg", "--format=jpg"} << int(TPictureFormat::Jpeg);
    // A plotter drawing is an SVG file, so .svg fits it, although the extension alone would select
    // the plain SVG type.
    QTest::newRow("--format=plotter-svg of a .svg") << QStringList {"-o", "a.svg", "--format=plotter-svg"} << int(TPictureFormat::PlotterSvg);
    // An extension that stands for no known type says nothing to contradict, and --format decides
    // alone.
    QTest::newRow("--format of an extension not a type's") << QStringList {"-o", "a.out", "--format=png"} << int(TPictureFormat::Png);
    QTest::newRow("--format=tif") << QStringList {"-o", "-", "--format=tif"} << int(TPictureFormat::Tiff);
    QTest::newRow("a.PDF") << QStringList {"-o", "a.PDF"} << int(TPictureFormat::Pdf);
    QTest::newRow("--format=pdf to standard output") << QStringList {"-o", "-", "--format=pdf"} << int(TPictureFormat::Pdf);
    QTest::newRow("a PDF on a page") << QStringList {"-o", "a.pdf", "--page-size=ansic"} << int(TPictureFormat::Pdf);
    QTest::newRow("--plotter") << QStringList {"-o", "a.svg", "--plotter"} << int(TPictureFormat::PlotterSvg);
    QTest::newRow("--format=plotter-svg") << QStringList {"-o", "-", "--format=plotter-svg"} << int(TPictureFormat::PlotterSvg);
    QTest::newRow("--plotter to standard output") << QStringList {"-o", "-", "--plotter"} << int(TPictureFormat::PlotterSvg);
    QTest::newRow("--plotter, no extension") << QStringList {"-o", "plot", "--plotter"} << int(TPictureFormat::PlotterSvg);
    // --format=svg does not turn --plotter off: both ask for SVG, and the narrower of the two is
    // kept.
    QTest::newRow("--plotter --format=svg") << QStringList {"-o", "a", "--plotter", "--format=svg"} << int(TPictureFormat::PlotterSvg);
}

void TestCommandLine::formats()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, format);
    const TCommandLine line = ParseCommandLine(QStringList {"epitrochoid"} + arguments);
    QVERIFY2(line.Error.isEmpty(), qPrintable(line.Error));
    QCOMPARE(int(line.Format), format);
    // A page size by its key, in any case; none by default.
    QCOMPARE(line.Page.isValid(), arguments.contains("--page-size=ansic"));
    if (line.Page.isValid())
        QCOMPARE(line.Page.id(), QPageSize::AnsiC);
}

// Qt's options and their values, with one dash or two, are Qt's: never ours, never FILE.
void TestCommandLine::qtOptionsAreNeverOurs()
{
    // Several of these begin with letters of our own options: -display could be read as -d with
    // the value "isplay". Their values must be skipped along with them; were ":9" or "offscreen"
    // left over, it would be a second FILE beside star.png and the line would be refused. -reverse
    // takes no value, so the argument after it must not be swallowed.
    const TCommandLine line = ParseCommandLine({"epitrochoid", "-display", ":9", "-platform", "offscreen", "-reverse",
        "--style=fusion", "-geometry", "100x100+0+0", "-title", "t", "-name", "n", "star.png"});
    QVERIFY2(line.Error.isEmpty(), qPrintable(line.Error));
    QCOMPARE(line.Action, TCommandLine::Window);
    QVERIFY(!line.Settings.Any());
    QCOMPARE(line.File, "star.png");
    // Our -d comes right after Qt's -display and its value here, so 7 is found only if exactly one
    // argument was skipped for -display.
    const TCommandLine write = ParseCommandLine({"epitrochoid", "-o", "a.png", "-display", ":9", "-d", "7"});
    QCOMPARE(write.Action, TCommandLine::Write);
    QCOMPARE(write.Settings.Distance, 7.f);
    QVERIFY(write.File.isEmpty());
}

// An empty name stands for a pattern that is refused. FrameFileName() thus serves as the check of
// a pattern as well as the maker of names, and its callers must not write to an empty name.
void TestCommandLine::frameFileNames_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("frame");
    QTest::addColumn<QString>("name");
    QTest::newRow("%d") << "f%d.png" << 12 << "f12.png";
    QTest::newRow("%04d") << "frames/f-%04d.png" << 12 << "frames/f-0012.png";
    // The N in %0Nd is the least width: 123456 has six digits and is written whole under %04d.
    // Cutting it to four would give several frames the same file.
    QTest::newRow("%04d, more digits") << "%04d.png" << 123456 << "123456.png";
    QTest::newRow("%09d") << "%09d.png" << 7 << "000000007.png";
    QTest::newRow("%%") << "100%%-%d.png" << 3 << "100%-3.png";
    // Read from the left, "%%" is a percent sign and the d after it a plain letter; only the
    // second "%d" takes the number. Searching the text for "%d" would find two and refuse the
    // pattern.
    QTest::newRow("%% then d") << "%%d%d.png" << 3 << "%d3.png";
    QTest::newRow("none") << "f.png" << 1 << QString();
    QTest::newRow("two") << "%d%d.png" << 1 << QString();
    QTest::newRow("%s") << "%s%d.png" << 1 << QString();
    // N is a single digit from 1 to 9, so "10" is refused, and "%4d" below is refused as its width
    // does not begin with 0.
    QTest::newRow("%010d") << "%010d.png" << 1 << QString();
    QTest::newRow("%4d") << "%4d.png" << 1 << QString();
    QTest::newRow("a lone % at the end") << "%d.png%" << 1 << QString();
}

void TestCommandLine::frameFileNames()
{
    QFETCH(QString, pattern);
    QFETCH(int, frame);
    QFETCH(QString, name);
    QCOMPARE(FrameFileName(pattern, frame), name);
}

// FIRST and LAST come as the user types them, both included, while the result's end is excluded: 7
// to 7 gives 7 and 8. A from of -1 marks the rows that must give no range; their end is not looked
// at.
void TestCommandLine::framesFromTo_data()
{
    QTest::addColumn<qint64>("first");
    QTest::addColumn<qint64>("last");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("from");   // -1: none
    QTest::addColumn<int>("end");
    QTest::newRow("all") << qint64(0) << qint64(30) << 31 << 0 << 31;
    QTest::newRow("one") << qint64(7) << qint64(7) << 31 << 7 << 8;
    QTest::newRow("the last") << qint64(30) << qint64(30) << 31 << 30 << 31;
    // LAST may lie past the series and is cut to it: 21 to 29 of 25 frames gives 21 to 24, so end
    // is 25. FIRST past the end is refused instead, as nothing would be left.
    QTest::newRow("LAST beyond the end, cut") << qint64(21) << qint64(29) << 25 << 21 << 25;
    // LAST is far too large for an int here, so it must be cut to the count while still 64 bits
    // wide; narrowing it first could turn it into any number.
    QTest::newRow("LAST far beyond") << qint64(0) << qint64(999999999999999999) << 31 << 0 << 31;
    QTest::newRow("FIRST at the end") << qint64(31) << qint64(40) << 31 << -1 << 0;
    QTest::newRow("FIRST after LAST") << qint64(5) << qint64(4) << 31 << -1 << 0;
}

void TestCommandLine::framesFromTo()
{
    QFETCH(qint64, first);
    QFETCH(qint64, last);
    QFETCH(int, count);
    QFETCH(int, from);
    QFETCH(int, end);
    const std::optional<TFrameRange> frames = FramesFromTo(first, last, count);
    // The range is read only if there is one, so the presence is compared first; a range missing
    // where one is expected already ends the row here.
    QCOMPARE(frames.has_value(), from >= 0);
    if (frames)
        QCOMPARE(*frames, (TFrameRange {from, end}));
}

void TestCommandLine::frameSlices_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("slices");
    QTest::addColumn<QList<int>>("firsts");   // of slices 1 to N, then the end
    // For N slices the list has N + 1 entries, and slice K lies between entries K - 1 and K. Slice
    // 2 of 4 is therefore {8, 16}, the frames 8 to 15.
    QTest::newRow("31 in 4: 8 8 8 7") << 31 << 4 << QList<int> {0, 8, 16, 24, 31};
    QTest::newRow("31 in 3: 11 10 10") << 31 << 3 << QList<int> {0, 11, 21, 31};
    QTest::newRow("30 in 3: 10 each") << 30 << 3 << QList<int> {0, 10, 20, 30};
    // 99 frames in 50 slices leave 49 slices of two and a last one of a single frame. Twice k
    // gives the firsts up to 98, and std::min cuts the final 100 to the 99 frames there are.
    QTest::newRow("99 in 50: 2 ... 2 1") << 99 << 50 << [] {
        QList<int> firsts;
        for (int k = 0; k <= 50; ++k)
            firsts << std::min(2 * k, 99);
        return firsts;
    }();
    // With more slices than frames the late slices are empty, {3, 3}, and stand at the end of the
    // series. They are valid ranges and not errors.
    QTest::newRow("3 in 5: 1 1 1 0 0") << 3 << 5 << QList<int> {0, 1, 2, 3, 3, 3};
    QTest::newRow("one slice") << 181 << 1 << QList<int> {0, 181};
    // 90001 is 8 x 11250 + 1, so the first slice has 11251 frames and the other seven 11250. The
    // spare frame goes to the front.
    QTest::newRow("90001 in 8") << 90001 << 8 << QList<int> {0, 11251, 22501, 33751, 45001, 56251, 67501, 78751, 90001};
}

// Slice K runs from the K-th first to the next.
void TestCommandLine::frameSlices()
{
    QFETCH(int, count);
    QFETCH(int, slices);
    QFETCH(QList<int>, firsts);
    for (int k = 1; k <= slices; ++k)
        QCOMPARE(FrameSlice(k, slices, count), (TFrameRange {firsts[k - 1], firsts[k]}));
}

// However a series is cut, the slices take each frame once, in order, and differ by a frame at most.
void TestCommandLine::slicesCoverTheSeriesOnce()
{
    for (const int count : {1, 2, 7, 31, 100, 1001})
        for (const qint64 slices : {qint64(1), qint64(2), qint64(3), qint64(8), qint64(31), qint64(1000), qint64(999999999999)}) {
            // next holds the end of the slice before, and a slice starting anywhere else is a gap
            // or an overlap. shortest and longest start at the opposite extremes so that the first
            // slice replaces both.
            int next = 0, shortest = count, longest = 0;
            // A million million slices cannot be walked through, so the loop stops at 2000. For
            // that case only the start and the seamless order of the first slices are checked
            // here.
            for (qint64 k = 1; k <= std::min<qint64>(slices, 2000); ++k) {
                const TFrameRange slice = FrameSlice(k, slices, count);
                QCOMPARE(slice.First, next);
                next = slice.End;
                shortest = std::min(shortest, slice.Count());
                longest = std::max(longest, slice.Count());
            }
            // These two checks need all slices seen, so they are made only when the loop was not
            // cut short. With 1001 frames in 1000 slices, one has two frames and the rest one, a
            // difference of 1.
            if (slices <= 2000) {
                QCOMPARE(next, count);
                QVERIFY(longest - shortest <= 1);
            }
        }
    // The very last of those slices, which the loop does not reach, must be empty at the end of
    // the series. K and N are beyond 32 bits here, so the calculation has to stay in qint64.
    QCOMPARE(FrameSlice(999999999999, 999999999999, 31), (TFrameRange {31, 31}));
}

void TestCommandLine::framesOption_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<TFrameRange>("frames");
    const QStringList series {"-d", "10:100:3", "-o", "f%02d.png"};   // 31 frames
    // Without --frames the range still covers the whole series, so the code that writes frames can
    // loop over Frames without asking whether the option was given.
    QTest::newRow("all, without --frames") << series << TFrameRange {0, 31};
    QTest::newRow("FIRST-LAST") << series + QStringList {"--frames", "11-20"} << TFrameRange {11, 21};
    QTest::newRow("LAST beyond the end") << series + QStringList {"--frames=21-29999"} << TFrameRange {21, 31};
    QTest::newRow("K/N") << series + QStringList {"--frames=2/4"} << TFrameRange {8, 16};
    // Slicing works on a stream as well: 31 frames in 4 slices are 8, 8, 8 and 7, and the fourth
    // runs from 24 to 31.
    QTest::newRow("K/N of a series to standard output") << QStringList {"-d", "10:100:3", "-o", "-", "--format=jpg", "--frames=4/4"}
                                                       << TFrameRange {24, 31};
    // Slices 1 to 31 of 50 take one frame each, so slice 40 has none. The line is still accepted:
    // a script may start a fixed number of processes without knowing the length of the series.
    QTest::newRow("an empty slice") << series + QStringList {"--frames=40/50"} << TFrameRange {31, 31};
    // A slice a process for as many processes as frames, and the numbers of a series of millions.
    const QStringList millions {"-d", "20:99.99996:0.00004", "-o", "f%07d.png"};   // 2,000,000 frames
    // Two million frames in a million slices are two each, and the last slice takes 1999998 and
    // 1999999. K times the number of frames would be 2 x 10^12 here, too large for a 32-bit
    // product.
    QTest::newRow("K/N of 2000000 frames, N 1000000") << millions + QStringList {"--frames=1000000/1000000"}
                                                      << TFrameRange {1999998, 2000000};
    QTest::newRow("K/N of 2000000 frames, N 2000000") << millions + QStringList {"--frames=2000000/2000000"}
                                                      << TFrameRange {1999999, 2000000};
    QTest::newRow("FIRST-LAST of 2000000 frames") << millions + QStringList {"--frames=1500000-1599999"}
                                                  << TFrameRange {1500000, 1600000};
}

void TestCommandLine::framesOption()
{
    QFETCH(QStringList, arguments);
    QFETCH(TFrameRange, frames);
    const TCommandLine line = ParseCommandLine(QStringList {"epitrochoid"} + arguments);
    QVERIFY2(line.Error.isEmpty(), qPrintable(line.Error));
    QCOMPARE(line.Action, TCommandLine::Write);
    QCOMPARE(line.Frames, frames);
    QVERIFY(!line.SkipExisting);
    // contains("-") looks for an argument that is just a dash, not for a dash within one, so "-d"
    // and "-o" do not count. The row writing to standard output is left out because
    // --skip-existing is refused there.
    if (!arguments.contains("-"))
        QVERIFY(ParseCommandLine(QStringList {"epitrochoid", "--skip-existing"} + arguments).SkipExisting);
}

void TestCommandLine::standardOutputOnATerminal_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");   // empty: written to the terminal
    // %1 is the type's name in the message and %2 the extension of the suggested file. They are
    // separate since they can differ by more than case: JPEG goes with jpg and TIFF with tif.
    const QString binary = "-o - writes %1 to standard output, which is a terminal; send it to a file or a pipe "
                           "(-o - > star.%2, -o - | ...), or name the file with -o";
    QTest::newRow("PNG") << QStringList {"-o", "-", "--format=png"} << binary.arg("PNG", "png");
    QTest::newRow("JPEG") << QStringList {"-o", "-", "--format=jpeg"} << binary.arg("JPEG", "jpg");
    QTest::newRow("BMP") << QStringList {"-o", "-", "--format=bmp"} << binary.arg("BMP", "bmp");
    QTest::newRow("WebP") << QStringList {"-o", "-", "--format=webp"} << binary.arg("WebP", "webp");
    QTest::newRow("TIFF") << QStringList {"-o", "-", "--format=tif"} << binary.arg("TIFF", "tif");
    QTest::newRow("PDF") << QStringList {"-o", "-", "--format=pdf"} << binary.arg("PDF", "pdf");
    QTest::newRow("a PNG series") << QStringList {"-d", "1:5:1", "-o", "-", "--format=png"} << binary.arg("PNG", "png");
    QTest::newRow("SVG, a text") << QStringList {"-o", "-", "--format=svg"} << QString();
    QTest::newRow("plotter SVG, a text") << QStringList {"-o", "-", "--plotter"} << QString();
    // The terminal matters only when the output is "-"; a PNG written to a named file must pass
    // even when standard output is a terminal.
    QTest::newRow("a file named, PNG") << QStringList {"-o", "star.png"} << QString();
}

// -o - of a binary type onto a terminal is wrong usage; a text may go there, and a file named
// goes where it is named.
void TestCommandLine::standardOutputOnATerminal()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    // The second argument says that standard input is a terminal and the third that standard
    // output is one. They are passed in by the caller, so the test needs no real terminal; calls
    // that leave them out are treated as if neither were.
    const TCommandLine terminal = ParseCommandLine(QStringList {"epitrochoid"} + arguments, false, true);
    QCOMPARE(terminal.Action, error.isEmpty() ? TCommandLine::Write : TCommandLine::Usage);
    QCOMPARE(terminal.Error, error.isEmpty() ? QString() : "epitrochoid: " + error);
    // The same line with standard output not on a terminal must be accepted in each row. This
    // shows that the refusal above comes from the terminal and not from some other fault in the
    // arguments.
    QCOMPARE(ParseCommandLine(QStringList {"epitrochoid"} + arguments, false, false).Action, TCommandLine::Write);
}

// FILE "-" is standard input: wrong usage when that is a terminal.
void TestCommandLine::standardInput()
{
    // A lone dash is a FILE and not an option. It is tried both when the window opens and when a
    // picture is written, since standard input can feed either.
    for (const QStringList &arguments : {QStringList {"-"}, QStringList {"-", "-o", "star.png"}}) {
        QCOMPARE(ParseCommandLine(QStringList {"epitrochoid"} + arguments).File, "-");
        QVERIFY(ParseCommandLine(QStringList {"epitrochoid"} + arguments).Error.isEmpty());
        const TCommandLine terminal = ParseCommandLine(QStringList {"epitrochoid"} + arguments, true);
        QCOMPARE(terminal.Action, TCommandLine::Usage);
        QCOMPARE(terminal.Error, "epitrochoid: FILE - reads a picture or a settings record from standard input, which is "
                                 "a terminal; pipe one in (xclip -o | epitrochoid - ...), or name a file");
    }
    // A file's name is read as it is, a terminal or not.
    QVERIFY(ParseCommandLine({"epitrochoid", "star.json"}, true).Error.isEmpty());
}

// Makes the main() that runs the class with a QCoreApplication, so neither a display nor a
// platform plugin is needed, and what is tested must not rely on a QGuiApplication. The functions
// below may follow it because the class is already declared. The .moc file included at the end
// holds the meta-object of a Q_OBJECT class declared in a .cpp file, and linking fails without it.
QTEST_GUILESS_MAIN(TestCommandLine)

void TestCommandLine::failureWords_data()
{
    // One table serves both kinds of failure. A row fills one of the two columns and leaves the
    // other default-constructed, and failureWords() chooses by whether the read has a fault.
    QTest::addColumn<TReadFailure>("read");   // or None, for a save
    QTest::addColumn<TSaveResult>("save");
    QTest::addColumn<QString>("words");
    // The two helpers keep that rule, so rows are best added through them. The words go through
    // fromUtf8 because a slider's name is not ASCII.
    const auto read = [](const char *Name, TReadFailure Failure, const char *Words) {
        QTest::newRow(Name) << Failure << TSaveResult() << QString::fromUtf8(Words);
    };
    const auto save = [](const char *Name, TSaveResult Result, const char *Words) {
        QTest::newRow(Name) << TReadFailure() << Result << QString::fromUtf8(Words);
    };
    // For a system failure the second member is the errno. The expected text is the C library's
    // own wording, as glibc gives it, and not a sentence of the program.
    read("read: system", {TReadFault::System, EACCES}, "Permission denied");
    read("read: not a regular file", {TReadFault::NotRegularFile}, "not a regular file");
    read("read: not a picture", {TReadFault::NotPicture},
        "not a picture saved by epitrochoid (neither PNG, JPEG, WebP, TIFF, PDF nor SVG) nor its settings record");
    read("read: not ours", {TReadFault::NotOurs}, "not a picture saved by epitrochoid (it carries none of its settings)");
    // The members are filled by position, so those before the text must be given even where this
    // fault does not use them. Inserting a member into TReadFailure would shift the values in
    // these rows.
    read("read: a type without a record", {TReadFault::CarriesNoRecord, 0, nullptr, nullptr, 0, "BMP"},
        "a BMP picture carries no settings record; start from the same picture saved as PNG, JPEG, "
        "WebP, TIFF, PDF or SVG");
    read("read: damaged", {TReadFault::Damaged}, "the file is damaged");
    read("read: file too large", {TReadFault::FileTooLarge}, "the file is too large to be a picture saved by epitrochoid");
    read("read: text too large", {TReadFault::TextTooLarge}, "a text in the picture is too large to be epitrochoid's");
    read("read: no picture on the clipboard", {TReadFault::NoPictureOnClipboard}, "the clipboard holds no picture");
    read("read: record too large", {TReadFault::RecordTooLarge}, "the settings record in the picture is too large");
    read("read: record not JSON", {TReadFault::RecordNotJson},
        "the settings record in the picture is damaged: it is not a valid JSON object");
    read("read: key twice", {TReadFault::RecordKeyTwice}, "the settings record in the picture is damaged: a key is given twice");
    read("read: version invalid", {TReadFault::RecordVersionInvalid},
        "the settings record in the picture is damaged: \"version\" is not a valid version number");
    read("read: newer version", {TReadFault::RecordVersionNewer, 0, nullptr, nullptr, 2.5},
        "the picture comes from a newer epitrochoid (settings record version 2.5); this one reads version 1 only, "
        "please update it");
    // The third member is the record's key, and it decides how the sentence ends: a number for
    // distance, true or false for grid, a colour for curveColor. A new key of another kind needs
    // its own ending.
    read("read: a number missing", {TReadFault::RecordValueInvalid, 0, "distance"},
        "the settings record in the picture is damaged: \"distance\" is missing or not a finite number");
    read("read: the grid wrong", {TReadFault::RecordValueInvalid, 0, "grid"},
        "the settings record in the picture is damaged: \"grid\" is missing or not true or false");
    read("read: a colour wrong", {TReadFault::RecordValueInvalid, 0, "curveColor"},
        "the settings record in the picture is damaged: \"curveColor\" is missing or not a colour written #aarrggbb");
    // The range is passed by address, and both its name and its limits go into the message, so the
    // words follow the slider if its range changes.
    read("read: out of range", {TReadFault::OutOfRange, 0, nullptr, &YRange, 100.5}, "Y值 100.5 is out of its range, 1 to 100");
    read("read: an exception", {TReadFault::Exception, 0, nullptr, nullptr, 0, "std::bad_alloc"}, "std::bad_alloc");
    save("save: system", {TSaveFailure::System, ENOSPC}, "No space left on device");
    // This code stands in the place of an errno but has words of the program's own, so it must be
    // recognised before the system is asked for a text.
    save("save: a socket", {TSaveFailure::System, UnwritableKindError}, "not a regular file, a named pipe or a character device");
    // The last two members say which limit was broken and its value. The same failure is worded
    // for a side, for all pixels or for bytes, and the rows below take these one by one.
    save("save: too large", {TSaveFailure::TooLarge, 0, TPictureFormat::Jpeg, {70000, 10}, {}, TSizeLimit::Side, 65500},
        "70000 x 10 pixels is too large for a JPEG file (at most 65500 pixels a side)");
    save("save: too many pixels", {TSaveFailure::TooLarge, 0, TPictureFormat::Webp, {4000, 3000}, {}, TSizeLimit::Pixels, 10013900},
        "4000 x 3000 pixels is too large for a WebP file (encoded whole, at most 10013900 pixels in all within the "
        "memory budget)");
    // The limit is 2^32 - 1 and does not fit a 32-bit int, so the member that carries it has to be
    // 64 bits wide.
    save("save: too many bytes", {TSaveFailure::TooLarge, 0, TPictureFormat::Bmp, {40000, 40000}, {}, TSizeLimit::Bytes,
        4294967295LL}, "40000 x 40000 pixels is too large for a BMP file (at most 4294967295 bytes, 4 GiB)");
    // A PDF is measured in points, and the message gives both units: 19200 logical pixels at 96 to
    // the inch are 200 inches, which are 14400 points at 72 to the inch. The size is called a
    // drawing area since a PDF has no pixels of its own.
    save("save: a page too large", {TSaveFailure::TooLarge, 0, TPictureFormat::Pdf, {20000, 10}, {}, TSizeLimit::Side, 19200},
        "a drawing area of 20000x10 is too large for a PDF file (at most 19200 logical pixels, 14400 points, a side)");
    save("save: no writer", {TSaveFailure::CannotWriteFormat, 0, TPictureFormat::Webp},
        "this system cannot write WebP files");
    save("save: out of memory", {TSaveFailure::OutOfMemory, 0, TPictureFormat::Png, {16384, 16384}},
        "out of memory for a picture of 16384 x 16384 pixels");
    save("save: the encoder", {TSaveFailure::EncoderFailed, 0, TPictureFormat::Tiff}, "the TIFF encoder failed");
    save("save: no document", {TSaveFailure::NotMade, 0, TPictureFormat::PlotterSvg},
        "the plotter SVG document could not be made");
    save("save: an exception", {TSaveFailure::Exception, 0, TPictureFormat::Png, {}, "std::bad_alloc"}, "std::bad_alloc");
}

void TestCommandLine::failureWords()
{
    QFETCH(TReadFailure, read);
    QFETCH(TSaveResult, save);
    QFETCH(QString, words);
    // A default TReadFailure has the fault None, which marks the row as one for saving. A row for
    // a read without a fault would therefore test the save's words instead.
    QCOMPARE(read.Fault != TReadFault::None ? CommandLineText(read) : CommandLineText(save), words);
}

// Every code has words in both languages of the catalogue: the command line's in ASCII but for a
// slider's name, the window's in Chinese (but for an exception's own words); success and a cancel
// have none. The system's words come from one source: the window's for an errno it has no words
// of its own for carry the command line's.
void TestCommandLine::everyFailureIsWorded()
{
    // None says that both texts must be empty, and Foreign that the Chinese one may hold no
    // Chinese because it repeats an exception's text. The English text is held to ASCII in both
    // cases. A failed check returns from the lambda only, so the codes after it are still tried.
    const auto check = [](const QString &English, const QString &Chinese, bool None, bool Foreign) {
        QCOMPARE(English.isEmpty(), None);
        QCOMPARE(Chinese.isEmpty(), None);
        QVERIFY2(AsciiButSliderNames(English), qPrintable(English));
        // 0x4e00 to 0x9fff is the main block of Chinese characters. One of them is enough, since a
        // translated message may well keep Latin words such as PNG or a number.
        const bool han = std::any_of(Chinese.begin(), Chinese.end(), [](QChar c) { return c.unicode() >= 0x4e00 && c.unicode() <= 0x9fff; });
        QVERIFY2(None || Foreign || han, qPrintable(Chinese));
    };
    // The loop relies on the enumerators following one another without gaps, None first and
    // Exception last. A new fault placed between them is checked at once; one added after
    // Exception would be passed over.
    for (int fault = int(TReadFault::None); fault <= int(TReadFault::Exception); ++fault) {
        // All members are filled so that each fault finds what its message needs: an errno, a key,
        // a range, a number and a text. 31 lies just outside the 0 to 30 of XRange.
        const TReadFailure failure {TReadFault(fault), EIO, "x", &XRange, 31, "what"};
        check(CommandLineText(failure), WindowText(failure), failure.Fault == TReadFault::None,
            failure.Fault == TReadFault::Exception);
    }
    // Codes up to Cancelled are expected to have no words, so the order of TSaveFailure matters: a
    // real failure must come after Cancelled and before Exception.
    for (int code = int(TSaveFailure::None); code <= int(TSaveFailure::Exception); ++code) {
        const TSaveResult result {TSaveFailure(code), EIO, TPictureFormat::Png, {20000, 10}, "what"};
        check(CommandLineText(result), WindowText(result), code <= int(TSaveFailure::Cancelled),
            result.Failure == TSaveFailure::Exception);
    }
    QCOMPARE(SystemErrorText(EACCES, TLanguage::English), QStringLiteral("Permission denied"));
    // EXDEV stands for an errno without a Chinese text of its own: the window then gives the
    // number and puts the system's English words in brackets. EACCES in the next check does have
    // one, and no English is left in it.
    QCOMPARE(SystemErrorText(EXDEV, TLanguage::Chinese), QStringLiteral("系统错误 %1（Invalid cross-device link）").arg(EXDEV));
    QCOMPARE(WindowText(TReadFailure {TReadFault::System, EACCES}), QStringLiteral("无法读取：没有访问这里的权限"));
}

#include "test_command_line.moc"
