/*
 * Turns the program's arguments into a TCommandLine that says what to do (help, version, usage
 * error, write or window) and with which settings. ParseCommandLine lets Qt's parser split the
 * arguments, then a TReader checks one option after another and keeps the first failure, which
 * makes the whole result a usage error. The order matters: the settings come first because they
 * may define the series, then size and scale, then the output name and its format, and last the
 * checks that combine them. The smaller public functions do the arithmetic of series, frame
 * ranges, pixel limits and numbered file names, and TSeries::Frame and AppliedTo turn what was
 * parsed into the settings of a picture.
 */
#include "CommandLine.h"

#include "PictureHeader.h"
#include "ValueText.h"

#include <QColor>
#include <QCommandLineParser>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace {
// Qt's own options, which its application object takes from the arguments: first those that take
// a value, then those that do not. They may have one dash or two, and are never read as options of
// ours ("-display" is not "-d isplay").
const QStringList QtValueOptions {"platform", "platformpluginpath", "platformtheme", "plugin", "qmljsdebugger",
    "qwindowgeometry", "qwindowicon", "qwindowtitle", "session", "display", "geometry", "title", "name", "style",
    "stylesheet", "dialogs", "fn", "font", "bg", "background", "fg", "foreground", "btn", "button", "visual", "ncols"};
const QStringList QtFlagOptions {"reverse", "nograb", "dograb", "sync", "widgetcount", "testability", "cmap"};

// The format names --format accepts, in the order the help lists them.
const QString PlotterFormatName = QStringLiteral("plotter-svg");
// Apart from plotter-svg each name doubles as a file extension: ReadFormat appends it to
// "picture." and uses what PictureFormatOf answers without testing it for empty. A name added here
// must therefore be an extension that function knows. PlotterFormatName has to stay above this
// list, since globals of one source file are initialised in the order they are written.
const QStringList FormatNames {"png", "svg", PlotterFormatName, "pdf", "jpg", "jpeg", "bmp", "webp", "tif", "tiff"};

const QString Prefix = QStringLiteral("epitrochoid: ");

// Gives a Qt option written with one dash a second dash, so that the parser reads it as one long
// option.
QString WithQtOptionsAsLong(const QString &Argument)
{
    // A lone "-" means standard input or output and must stay as it is; the length test also keeps
    // the two index reads within the string.
    if (Argument.size() < 2 || Argument[0] != QLatin1Char('-') || Argument[1] == QLatin1Char('-'))
        return Argument;
    // Takes the text between the dash and the first "=": "-style=fusion" gives "style" and comes
    // back as "--style=fusion".
    const QString word = Argument.mid(1).section(QLatin1Char('='), 0, 0);
    // Only a whole name counts, so "-d" and "-x" are left alone and reach the parser as short
    // options.
    return QtValueOptions.contains(word) || QtFlagOptions.contains(word) ? QLatin1Char('-') + Argument : Argument;
}

// Parses a decimal number as written in the C locale ("12.5", "1e2"), whatever the user's locale,
// with the same rules as a number typed in the panel.
std::optional<double> Number(const QString &Text)
{
    return ParseNumber(Text, QLocale::c());
}

QString RangeText(const TSettingRange &Range)
{
    return QStringLiteral("%1 to %2").arg(double(Range.Min)).arg(double(Range.Max));
}

// The option's name as shown in messages: "--distance (-d)".
QString OptionName(const QString &Long, const QString &Short = {})
{
    return Short.isEmpty() ? QStringLiteral("--") + Long : QStringLiteral("--%1 (-%2)").arg(Long, Short);
}

// Reads the arguments. The first failure stops the reading and keeps its message.
class TReader {
public:
    explicit TReader(QCommandLineParser &Parser) : FParser(Parser) { }
    // Empty means that nothing has failed yet. Prefix makes every stored message non-empty, so
    // Failed() needs no flag of its own.
    QString Error;

    bool Failed() const { return !Error.isEmpty(); }
    // Later calls are ignored, so callers may go on checking after a failure without testing for
    // it. The order of the checks therefore decides which of several mistakes the user is told
    // about.
    void Fail(const QString &Message)
    {
        if (Error.isEmpty())
            Error = Prefix + Message;
    }

    // Reads a setting's number, or a series of numbers given as START:END:STEP.
    void Setting(const QString &Long, const QString &Short, const TSettingRange &Range, TSeries::TSetting Which,
        std::optional<float> &Value, std::optional<TSeries> &Series)
    {
        // Without the option both Value and Series stay as they were, so an absent setting can
        // later be taken from FILE or the defaults.
        if (!FParser.isSet(Long))
            return;
        // When an option is repeated, value() gives the last one: "-d 10 -d 20" reads 20.
        const QString text = FParser.value(Long);
        // Built before parsing because a bad single number and a malformed series share it. The
        // three strings are filled in by one arg() call, which does not look for placeholders
        // inside the user's own text.
        const QString allowed = QStringLiteral("%1 must be a number from %2, or a series START:END:STEP within it; got '%3'")
                                    .arg(OptionName(Long, Short), RangeText(Range), text);
        const QStringList parts = text.split(QLatin1Char(':'));
        if (parts.size() == 1) {
            // The range is tested on the double as typed, before SingleValue turns it into the
            // value a setting holds.
            const std::optional<double> number = Number(text);
            if (!number || !InRange(Range, *number))
                return Fail(allowed);
            Value = SingleValue(*number);
            return;
        }
        // value() gives an empty string for a part that is missing, so three parts can be read
        // before their number is known; the size test below refuses two parts, or four and more.
        const std::optional<double> start = Number(parts.value(0)), end = Number(parts.value(1)),
                                    step = Number(parts.value(2));
        // START and END must both be in range, so that every frame is.
        if (parts.size() != 3 || !start || !end || !step || !InRange(Range, *start) || !InRange(Range, *end))
            return Fail(allowed);
        // The calls for x, y and distance share one Series, because frames are numbered along a
        // single setting. The calls come in that order, so with two series the message names the
        // later one in that order, however they were typed.
        if (Series)
            return Fail(QStringLiteral("only one option may be a series START:END:STEP; %1 is another").arg(OptionName(Long, Short)));
        // The number of steps as a real number, positive when STEP leads towards END: 10:100:0.5
        // gives 180, and 100:10:-0.5 gives 180 too. A STEP of 0 gives an infinity or NaN here and
        // is refused by the next test, as is 10:100:-1 with its -90. Equal START and END give 0,
        // which is one frame.
        const double steps = (*end - *start) / *step;
        if (*step == 0 || !std::isfinite(steps) || steps < -1e-9)
            return Fail(QStringLiteral("%1: the series %2 never reaches its end; STEP must lead from START to END").arg(OptionName(Long, Short), text));
        // The small allowance makes up for rounding: 0.3 / 0.1 is slightly less than 3 in doubles,
        // and floor alone would lose the last frame. END need not be hit exactly: 10:100:40 has
        // 2.25 steps and so three frames, at 10, 50 and 90.
        const double frames = std::floor(steps + 1e-9) + 1;
        // The count stays a double until it has passed this limit, since a tiny STEP can give more
        // frames than an int holds. For the same reason the message switches to exponent form from
        // 1e15 on.
        if (frames > MaxFrames)
            return Fail(QStringLiteral("%1: the series %2 has %3 frames; at most %4")
                            .arg(OptionName(Long, Short), text,
                                QString::number(frames, frames < 1e15 ? 'f' : 'g', frames < 1e15 ? 0 : 3),
                                QString::number(MaxFrames)));
        // The settings are single precision floats. A STEP smaller than the spacing of floats at the
        // end of the series farthest from 0 would give several frames the same value.
        const float farthest = float(std::max(std::fabs(*start), std::fabs(*end)));
        // The gap between the farthest value and the next float towards 0. Floats lie widest apart
        // at the end farthest from 0, so a STEP that works there works along the whole series. At
        // 100 the gap is 2^-17, about 0.0000076, so a STEP of 0.000001 is refused.
        const double spacing = double(farthest) - double(std::nextafter(farthest, 0.f));
        // A single frame has nothing to repeat, so its STEP may be as small as it likes.
        if (frames > 1 && std::fabs(*step) < spacing)
            return Fail(QStringLiteral("%1: the series %2 steps by less than a setting can change near %3 (settings "
                                       "are single precision), so frames would repeat; the smallest STEP that works is %4")
                            .arg(OptionName(Long, Short), text, std::fabs(*start) > std::fabs(*end) ? parts[0] : parts[1],
                                QString::number(std::copysign(spacing, *step), 'g', QLocale::FloatingPointShortest)));
        // START and STEP are kept as doubles, and Frame converts only the finished value. The
        // single Value stays unset here, as Frame overwrites that setting for each picture.
        Series = TSeries {Which, *start, *step, int(frames)};
    }

    void Colour(const QString &Long, std::optional<TAlphaColor> &Value)
    {
        if (!FParser.isSet(Long))
            return;
        const QString text = FParser.value(Long);
        // Exactly six or eight digits. QColor would also read shorter and longer forms such as
        // #rgb, which the message does not offer, so they are stopped here.
        static const QRegularExpression hex(QStringLiteral("^#([0-9a-fA-F]{6}|[0-9a-fA-F]{8})$"));
        const bool named = QColor::colorNames().contains(text, Qt::CaseInsensitive);
        if (!named && !hex.match(text).hasMatch())
            return Fail(QStringLiteral("%1 must be #rrggbb, #aarrggbb or an SVG colour name (red, ghostwhite, ...); got '%2'")
                            .arg(OptionName(Long), text));
        // rgba() has the same 0xAARRGGBB layout as TAlphaColor: "#80ff0000" becomes 0x80FF0000,
        // while "#ff0000", having no alpha digits, becomes the opaque 0xFFFF0000.
        Value = QColor::fromString(text).rgba();
    }

    // Every drawing area a picture can state is also accepted by --size.
    static_assert(DrawingSideLimit == MaxPixels);
    // Value is changed only by a valid --size, so the caller must put the default in before the
    // call.
    void Size(QSize &Value)
    {
        if (!FParser.isSet(QStringLiteral("size")))
            return;
        const QString text = FParser.value(QStringLiteral("size"));
        // Six digits at most keep toInt() from overflowing, which it would report as 0.
        static const QRegularExpression size(QStringLiteral("^([0-9]{1,6})[xX]([0-9]{1,6})$"));
        const QRegularExpressionMatch match = size.match(text);
        // A failed match captures empty strings, which read as 0, so the numbers can be taken
        // before hasMatch() is tested.
        const QSize read(match.captured(1).toInt(), match.captured(2).toInt());
        if (!match.hasMatch() || read.width() < 1 || read.height() < 1 || read.width() > MaxPixels || read.height() > MaxPixels)
            return Fail(QStringLiteral("--size must be WIDTHxHEIGHT in logical pixels, each from 1 to %1; got '%2'").arg(MaxPixels).arg(text));
        Value = read;
    }

    // Like Size, this leaves Value at the caller's default when the option is absent or refused.
    void Scale(double &Value)
    {
        if (!FParser.isSet(QStringLiteral("scale")))
            return;
        const QString text = FParser.value(QStringLiteral("scale"));
        const std::optional<double> scale = Number(text);
        if (!scale || *scale < 1 || *scale > 8)
            return Fail(QStringLiteral("--scale must be a number from 1 to 8; got '%1'").arg(text));
        Value = *scale;
    }

private:
    // Not owned. The parser must have parsed the arguments before the first read and must outlive
    // the reader.
    QCommandLineParser &FParser;
};

// Sets the format from --format, or from --plotter, or else from the extension of the output
// file's name.
void ReadFormat(TReader &Reader, const QCommandLineParser &Parser, TCommandLine &Line)
{
    // Line.Output must be set already. Until the last line, format holds the plain type, Svg for
    // plotter output as well, so that it can be compared with the type the file's extension names;
    // only then is it turned into PlotterSvg.
    const bool plotter = Parser.isSet(QStringLiteral("plotter"));
    std::optional<TPictureFormat> format;
    if (Parser.isSet(QStringLiteral("format"))) {
        // Lower-cased so that "PNG" is accepted too; the message below quotes the name as it was
        // typed.
        const QString name = Parser.value(QStringLiteral("format")).toLower();
        if (!FormatNames.contains(name))
            return Reader.Fail(QStringLiteral("--format must be one of %1; got '%2'")
                                   .arg(FormatNames.join(QStringLiteral(", ")), Parser.value(QStringLiteral("format"))));
        // "plotter-svg" is no file extension and is mapped by hand. The others go the same way as
        // an output name, so "jpg" means whatever "picture.jpg" would.
        format = name == PlotterFormatName ? TPictureFormat::Svg : PictureFormatOf(QStringLiteral("picture.") + name);
    } else if (plotter) {
        // --plotter implies SVG; an output name with another format's extension is refused below.
        format = PictureFormatOf(Line.Output).value_or(TPictureFormat::Svg);
    } else if (Line.Output == QLatin1String("-")) {
        return Reader.Fail(QStringLiteral("writing to standard output (-o -) needs --format"));
    } else if (format = PictureFormatOf(Line.Output); !format) {
        // The assignment sits in the condition so that format keeps the recognised type when this
        // branch is not taken.
        return Reader.Fail(QStringLiteral("cannot tell the type of '%1' from its extension; name it .png, .svg, .pdf, "
                                          ".jpg, .bmp, .webp or .tiff, or give --format")
                               .arg(Line.Output));
    }
    // Catches both "--plotter --format png" and "--plotter -o star.png"; in the second the type
    // came from the name.
    if (plotter && *format != TPictureFormat::Svg)
        return Reader.Fail(QStringLiteral("--plotter writes SVG, not %1").arg(PictureFormatName(*format)));
    // If --format and the name's extension disagree, it is impossible to tell which was meant.
    if (const std::optional<TPictureFormat> named = PictureFormatOf(Line.Output);
        Parser.isSet(QStringLiteral("format")) && named && *named != *format)
        return Reader.Fail(QStringLiteral("--format %1 contradicts the name '%2', which says %3; give the name the "
                                          "type's extension, or leave --format out")
                               .arg(Parser.value(QStringLiteral("format")), Line.Output, PictureFormatName(*named)));
    // Without --format the value is empty and matches nothing. "--plotter --format svg" also ends
    // as PlotterSvg.
    const bool plotterSvg = plotter || Parser.value(QStringLiteral("format")).toLower() == PlotterFormatName;
    Line.Format = plotterSvg ? TPictureFormat::PlotterSvg : *format;
}

// Describes the series in a message about --frames: "31 frames, numbered 0 to 30".
QString SeriesFrames(int Count)
{
    return Count == 1 ? QStringLiteral("1 frame, numbered 0")
                      : QStringLiteral("%1 frames, numbered 0 to %2").arg(Count).arg(Count - 1);
}

// Reads which frames of the series --frames FIRST-LAST or K/N selects; without it, all frames.
void ReadFrames(TReader &Reader, const QCommandLineParser &Parser, TCommandLine &Line)
{
    // Runs after the settings are read, because Line.Series must be known. With no series and no
    // --frames, Line.Frames keeps its initial value.
    if (!Parser.isSet(QStringLiteral("frames"))) {
        if (Line.Series)
            Line.Frames = {0, Line.Series->Count};
        return;
    }
    const QString text = Parser.value(QStringLiteral("frames"));
    if (!Line.Series)
        return Reader.Fail(QStringLiteral("--frames takes frames of a series; give one of -x, -y and -d as START:END:STEP"));
    const int count = Line.Series->Count;
    // Eighteen digits always fit a qint64, so toLongLong() cannot fail on a match. A minus sign
    // does not match, which keeps the numbers from being negative.
    static const QRegularExpression range(QStringLiteral("^([0-9]{1,18})-([0-9]{1,18})$"));
    static const QRegularExpression slice(QStringLiteral("^([0-9]{1,18})/([0-9]{1,18})$"));
    if (const QRegularExpressionMatch match = range.match(text); match.hasMatch()) {
        const std::optional<TFrameRange> frames = FramesFromTo(match.captured(1).toLongLong(), match.captured(2).toLongLong(), count);
        if (!frames)
            return Reader.Fail(QStringLiteral("--frames %1: FIRST must be a frame of the series and LAST not before it; "
                                              "the series has %2")
                                   .arg(text, SeriesFrames(count)));
        Line.Frames = *frames;
    } else if (const QRegularExpressionMatch match = slice.match(text); match.hasMatch()) {
        const qint64 k = match.captured(1).toLongLong(), n = match.captured(2).toLongLong();
        // This must come before FrameSlice, which divides by N.
        if (n < 1 || k < 1 || k > n)
            return Reader.Fail(QStringLiteral("--frames %1: K must be from 1 to N; the series has %2").arg(text, SeriesFrames(count)));
        Line.Frames = FrameSlice(k, n, count);
    } else {
        Reader.Fail(QStringLiteral("--frames must be FIRST-LAST (frame numbers from 0) or K/N (the K-th of N nearly "
                                   "equal slices, from 1); got '%1'; the series has %2")
                        .arg(text, SeriesFrames(count)));
    }
}
}   // namespace

// First and Last are both included, while the range returned ends one past its last frame. A Last
// beyond the series is cut to its end: 25 to 40 of 31 frames gives {25, 31}. A First beyond it
// gives nothing. First is taken to be 0 or more, which the pattern in ReadFrames ensures.
std::optional<TFrameRange> FramesFromTo(qint64 First, qint64 Last, int Count)
{
    if (First > Last || First >= Count)
        return std::nullopt;
    // The narrowing to int loses nothing, because both numbers are below Count by now.
    return TFrameRange {int(First), int(std::min<qint64>(Last, Count - 1)) + 1};
}

// Needs N of at least 1 and K from 1 to N. Each slice begins where the one before ends, so N runs
// with K from 1 to N cover every frame exactly once.
TFrameRange FrameSlice(qint64 K, qint64 N, int Count)
{
    // The first "longer" slices take one extra frame each. Ten frames in 3 slices give size 3 and
    // longer 1, hence {0, 4}, {4, 7} and {7, 10}. With more slices than frames the later ones are
    // empty: slice 5 of 8 over 3 frames is {3, 3}.
    const qint64 size = Count / N, longer = Count % N;
    const qint64 first = (K - 1) * size + std::min(K - 1, longer);
    return {int(first), int(first + size + (K <= longer ? 1 : 0))};
}

// Asks whether an option was given, not what it says, so --no-grid counts although its value is
// false.
bool TSettingOptions::Any() const
{
    return X || Y || Distance || Grid || GridColor || CurveColor || BackgroundColor;
}

// Works on a copy of the settings passed in and replaces only those given as options. A Grid that
// holds false still replaces, so --no-grid turns off a grid that the starting settings have on.
TSettings TSettingOptions::AppliedTo(TSettings Settings) const
{
    Settings.X = X.value_or(Settings.X);
    Settings.Y = Y.value_or(Settings.Y);
    Settings.Distance = Distance.value_or(Settings.Distance);
    Settings.Grid = Grid.value_or(Settings.Grid);
    Settings.GridColor = GridColor.value_or(Settings.GridColor);
    Settings.CurveColor = CurveColor.value_or(Settings.CurveColor);
    Settings.BackgroundColor = BackgroundColor.value_or(Settings.BackgroundColor);
    return Settings;
}

// Frame counts from 0. The conditional below selects the member to assign to, so the one value
// goes to X, Y or Distance, and the other settings pass through unchanged.
TSettings TSeries::Frame(TSettings Settings, int Frame) const
{
    // Multiplying instead of adding STEP again and again keeps rounding errors from piling up, and
    // lets a run that draws only some frames get the same values as a full run. Frame 3 of
    // 10:100:0.5 is 11.5.
    const float value = SingleValue(Start + Frame * Step);
    (Setting == X ? Settings.X : Setting == Y ? Settings.Y : Settings.Distance) = value;
    return Settings;
}

TCommandLine ParseCommandLine(const QStringList &Arguments, bool InputIsTerminal, bool OutputIsTerminal)
{
    QCommandLineParser parser;
    // A value name makes the option take a value. The description is left empty because HelpText
    // writes the help itself.
    const auto value = [](const QStringList &Names, const QString &ValueName) {
        return QCommandLineOption(Names, QString(), ValueName);
    };
    parser.addOptions({
        value({"x", "x-value"}, "VALUE"),
        value({"y", "y-value"}, "VALUE"),
        value({"d", "distance"}, "VALUE"),
        QCommandLineOption(QStringList {"g", "grid"}),
        QCommandLineOption("no-grid"),
        value({"grid-color"}, "COLOR"),
        value({"curve-color"}, "COLOR"),
        value({"background-color"}, "COLOR"),
        value({"o", "output"}, "FILE"),
        value({"format"}, "TYPE"),
        value({"size"}, "WIDTHxHEIGHT"),
        value({"scale"}, "FACTOR"),
        value({"page-size"}, "KEY"),
        QCommandLineOption("plotter"),
        value({"frames"}, "FIRST-LAST|K/N"),
        QCommandLineOption("skip-existing"),
        QCommandLineOption(QStringList {"h", "help"}),
        QCommandLineOption(QStringList {"v", "version"}),
    });
    // Qt's options are declared so that they are not reported as unknown, and so that their values
    // are consumed: without this, "xcb" in "-platform xcb" would be taken for FILE.
    for (const QStringList *names : {&QtValueOptions, &QtFlagOptions}) {
        for (const QString &name : *names) {
            QCommandLineOption option(name, QString(), names == &QtValueOptions ? QStringLiteral("value") : QString());
            option.setFlags(QCommandLineOption::HiddenFromHelp);
            parser.addOption(option);
        }
    }
    // After a "--" everything is a file name, so from there on the arguments are copied unchanged
    // and a file called "-style" can still be named.
    QStringList arguments;
    for (const QString &argument : Arguments)
        arguments << (arguments.contains(QStringLiteral("--")) ? argument : WithQtOptionsAsLong(argument));

    TCommandLine line;
    // parse() only records what it finds. process() would print errors and end the program itself,
    // and main calls this function before any application object exists.
    const bool parsed = parser.parse(arguments);
    // Looked at before the parse result, so that --help and --version answer even when another
    // argument is wrong. Help wins when both are given.
    if (parser.isSet(QStringLiteral("help"))) {
        line.Action = TCommandLine::Help;
        return line;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        line.Action = TCommandLine::Version;
        return line;
    }
    TReader reader(parser);
    if (!parsed) {
        const QStringList unknown = parser.unknownOptionNames();
        // The option is shown with the dashes its length calls for. In the other case Qt's
        // sentence is fitted to our messages by lowering its first letter and dropping its full
        // stop: "missing value after '-o'; see epitrochoid --help".
        if (!unknown.isEmpty())
            reader.Fail(QStringLiteral("unknown option '%1%2'; see epitrochoid --help")
                            .arg(unknown.first().size() == 1 ? QStringLiteral("-") : QStringLiteral("--"), unknown.first()));
        else   // Qt's message, such as "Missing value after '-o'."
            reader.Fail(parser.errorText().left(1).toLower() + parser.errorText().mid(1).chopped(1)
                + QStringLiteral("; see epitrochoid --help"));
    }
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1)
        reader.Fail(QStringLiteral("one FILE at most, a picture the program saved; got '%1' and '%2'").arg(files[0], files[1]));
    // Empty when no FILE was given, which is how main recognises that case.
    line.File = files.value(0);
    if (line.File == QLatin1String("-") && InputIsTerminal)
        reader.Fail(QStringLiteral("FILE - reads a picture or a settings record from standard input, which is a terminal; "
                                   "pipe one in (xclip -o | epitrochoid - ...), or name a file"));

    // A reference into the result, so the calls below fill line directly.
    TSettingOptions &settings = line.Settings;
    reader.Setting("x-value", "x", XRange, TSeries::X, settings.X, line.Series);
    reader.Setting("y-value", "y", YRange, TSeries::Y, settings.Y, line.Series);
    reader.Setting("distance", "d", DistanceRange, TSeries::Distance, settings.Distance, line.Series);
    // If both --grid and --no-grid are given, the last one wins.
    for (const QString &name : parser.optionNames()) {
        // optionNames() lists the names as typed, in order and with repeats, so both spellings
        // have to be compared. "-g --no-grid" ends with the grid off, and the reverse order with
        // it on.
        if (name == QLatin1String("g") || name == QLatin1String("grid"))
            settings.Grid = true;
        else if (name == QLatin1String("no-grid"))
            settings.Grid = false;
    }
    reader.Colour("grid-color", settings.GridColor);
    reader.Colour("curve-color", settings.CurveColor);
    reader.Colour("background-color", settings.BackgroundColor);
    line.Size = OpeningDrawingSize;
    reader.Size(line.Size);
    // Size alone cannot tell a typed size from the default that happens to equal it. The
    // difference matters because without --size the drawing area is FILE's own.
    line.SizeGiven = parser.isSet(QStringLiteral("size"));
    reader.Scale(line.Scale);

    const bool write = parser.isSet(QStringLiteral("output"));
    if (!write) {
        // An option that only makes sense when writing belongs in this list; otherwise the window
        // would open and the option would be ignored without a word.
        for (const char *name : {"size", "scale", "format", "plotter", "page-size", "frames", "skip-existing"})
            if (parser.isSet(name))
                reader.Fail(QStringLiteral("%1 needs --output (-o); without it the window opens").arg(OptionName(QLatin1String(name))));
        if (line.Series)
            reader.Fail(QStringLiteral("a series START:END:STEP needs --output (-o) with %d in the file name"));
    } else {
        line.Output = parser.value(QStringLiteral("output"));
        if (line.Output.isEmpty())
            reader.Fail(QStringLiteral("--output (-o) needs a file name, or - for standard output"));
        else
            ReadFormat(reader, parser, line);
        const bool standardOutput = line.Output == QLatin1String("-");
        // The two SVG kinds are text and may go to a terminal. If ReadFormat failed, line.Format
        // still has its initial value and the checks from here on may judge the wrong format, but
        // that stays unseen because the first message is kept.
        const bool text = line.Format == TPictureFormat::Svg || line.Format == TPictureFormat::PlotterSvg;
        if (standardOutput && OutputIsTerminal && !text && !reader.Failed())
            reader.Fail(QStringLiteral("-o - writes %1 to standard output, which is a terminal; send it to a file or a "
                                       "pipe (-o - > star.%2, -o - | ...), or name the file with -o")
                            .arg(PictureFormatName(line.Format), PictureExtension(line.Format)));
        if (line.Series && standardOutput && !IsDelimited(line.Format))
            reader.Fail(QStringLiteral("a series to standard output (-o -) is one stream of whole files, and %1 files "
                                       "cannot follow one another; use --format png, jpg, bmp or webp, or write a file "
                                       "a frame with %d in --output (-o)")
                            .arg(PictureFormatName(line.Format)));
        // A trial with frame 0 checks the pattern: FrameFileName gives an empty name for one it
        // does not accept, whatever the frame.
        if (line.Series && !standardOutput && FrameFileName(line.Output, 0).isEmpty())
            reader.Fail(QStringLiteral("a series writes one file a frame: --output (-o) must hold one %d or %0Nd "
                                       "(N from 1 to 9) for the frame's number, and %% for a percent sign; got '")
                + line.Output + QLatin1Char('\''));
        if (parser.isSet(QStringLiteral("page-size"))) {
            const QString key = parser.value(QStringLiteral("page-size"));
            line.Page = PageSizeOf(key);
            if (!line.Page.isValid())
                reader.Fail(QStringLiteral("--page-size must be a page size such as A4, Letter, A0 or AnsiC; got '%1'").arg(key));
            else if (line.Format != TPictureFormat::Pdf)
                reader.Fail(QStringLiteral("--page-size is for PDF; the output is %1").arg(PictureFormatName(line.Format)));
        }
        ReadFrames(reader, parser, line);
        line.SkipExisting = parser.isSet(QStringLiteral("skip-existing"));
        if (line.SkipExisting && standardOutput)
            reader.Fail(QStringLiteral("--skip-existing looks at the files a run wrote before; standard output (-o -) has none"));
        else if (line.SkipExisting && !TellsItsPicture(line.Format))
            reader.Fail(QStringLiteral("--skip-existing is for PNG and SVG, whose files carry the settings and state "
                                       "their size; the output is %1")
                            .arg(PictureFormatName(line.Format)));
        // Runs after --size and --scale are read, and for every format. FILE has not been opened
        // at this point, so the size tested is the one typed or the default, not one that FILE
        // states.
        if (const QString tooMany = TooManyPixels(
                line.Size, line.Scale, QStringLiteral("--size %1x%2").arg(line.Size.width()).arg(line.Size.height()));
            !tooMany.isEmpty())
            reader.Fail(tooMany);
    }
    // All the checks meet here. The other fields may be half filled after a failure, so only
    // Action and Error mean anything then.
    if (reader.Failed()) {
        line.Action = TCommandLine::Usage;
        line.Error = reader.Error;
        return line;
    }
    line.Action = write ? TCommandLine::Write : TCommandLine::Window;
    return line;
}

// Returns an empty string when the picture fits, and otherwise the message to show. SizeName is
// how the message refers to the size, so that it can say where the size came from.
QString TooManyPixels(QSize Size, double Scale, const QString &SizeName)
{
    // Rounded up, because part of a pixel takes a whole one: 101 at scale 1.5 is 151.5 and counts
    // as 152.
    const QSize pixels(int(std::ceil(Size.width() * Scale)), int(std::ceil(Size.height() * Scale)));
    if (pixels.width() <= MaxPixels && pixels.height() <= MaxPixels)
        return {};
    return QStringLiteral("%1 at --scale %2 makes %3 x %4 pixels; at most %5 a side")
        .arg(SizeName)
        .arg(Scale)
        .arg(pixels.width())
        .arg(pixels.height())
        .arg(MaxPixels);
}

// Replaces the frame number in a name such as "frame-%04d.png"; an empty result means that the
// pattern is not acceptable. A valid pattern cannot give an empty name, as the number has at least
// one digit.
QString FrameFileName(const QString &Pattern, int Frame)
{
    QString name;
    int numbers = 0;
    for (qsizetype i = 0; i < Pattern.size(); ++i) {
        if (Pattern[i] != QLatin1Char('%')) {
            name += Pattern[i];
            continue;
        }
        // Near the end of the pattern this holds fewer than three characters. startsWith() copes
        // with that, and the %0Nd case tests the length before it indexes.
        const QString rest = Pattern.mid(i + 1, 3);
        // Consuming both percent signs keeps what follows from being read as a number: "%%d" gives
        // the plain text "%d".
        if (rest.startsWith(QLatin1Char('%'))) {
            name += QLatin1Char('%');
            i += 1;
        } else if (rest.startsWith(QLatin1Char('d'))) {
            name += QString::number(Frame);
            i += 1;
            ++numbers;
        } else if (rest.size() == 3 && rest[0] == QLatin1Char('0') && rest[1] >= QLatin1Char('1')
                   && rest[1] <= QLatin1Char('9') && rest[2] == QLatin1Char('d')) {
            // The width is a minimum: with %04d frame 7 becomes 0007, while frame 12345 is written
            // in full.
            name += QStringLiteral("%1").arg(Frame, rest[1].digitValue(), 10, QLatin1Char('0'));
            i += 3;
            ++numbers;
        } else {
            // A percent sign that starts none of the three forms, such as "%5d" or one at the very
            // end, makes the whole pattern invalid.
            return {};
        }
    }
    // Without a number all frames would get the same name and overwrite one another; more than one
    // is refused as well.
    return numbers == 1 ? name : QString();
}

// The ranges and the opening size are taken from the constants the parser uses. The default
// settings, the scale limits, the format names and the exit statuses are typed into the text and
// have to be changed here when the code changes.
QString HelpText()
{
    const QSize size = OpeningDrawingSize;
    // Concatenated rather than built with arg(), because the %04d in the examples is not a
    // placeholder.
    return QStringLiteral("Usage: epitrochoid [OPTION]... [FILE]\n"
                          "Draw an epitrochoid star: in the window, or, with --output, to a file without one.\n"
                          "\n"
                          "  -x, --x-value=VALUE          X值, ")
        + RangeText(XRange) + QStringLiteral(" (default 15)\n  -y, --y-value=VALUE          Y值, ") + RangeText(YRange)
        + QStringLiteral(" (default 20)\n  -d, --distance=VALUE         视距, ") + RangeText(DistanceRange)
        + QStringLiteral(
            " (default 50)\n"
            "  -g, --grid, --no-grid        the grid (default off)\n"
            "      --grid-color=COLOR\n"
            "      --curve-color=COLOR\n"
            "      --background-color=COLOR #rrggbb, #aarrggbb or an SVG colour name\n"
            "  -o, --output=FILE            write the picture to FILE and exit, without a window;\n"
            "                               \"-\" for standard output (then --format or --plotter)\n"
            "      --format=TYPE            png, svg, plotter-svg, pdf, jpg, bmp, webp or tiff;\n"
            "                               otherwise FILE's extension decides\n"
            "      --size=WIDTHxHEIGHT      the drawing area in logical pixels (default FILE's own,\n"
            "                               else ")
        + QStringLiteral("%1x%2").arg(size.width()).arg(size.height())
        + QStringLiteral(
            ", the window's)\n"
            "      --scale=FACTOR           raster pixels per logical pixel, 1 to 8 (default 1)\n"
            "      --plotter                SVG for pen plotters and cutters: millimetres, joined paths, layers\n"
            "      --page-size=KEY          a PDF on that page (A4, Letter, A0, AnsiC, ...), the picture fitted\n"
            "                               to it; by default the page is the drawing area at 96 per inch\n"
            "      --frames=FIRST-LAST      of a series, only the frames FIRST to LAST (numbered from 0);\n"
            "      --frames=K/N             or only the K-th of N nearly equal slices (K from 1)\n"
            "      --skip-existing          keep a file that holds its picture already, whole (PNG, SVG)\n"
            "  -h, --help                   show this help and exit\n"
            "  -v, --version                show the version and exit\n"
            "\n"
            "FILE is a picture the program saved (PNG, JPEG, WebP, TIFF, PDF, SVG) or its settings record\n"
            "as text; \"-\" reads it from standard input. The settings and the drawing area start from\n"
            "its own, and the options given override them. Without --output the window opens with those\n"
            "settings.\n"
            "\n"
            "One of -x, -y and -d may be a series START:END:STEP: one picture for each value, written\n"
            "to the --output name with %d (or %04d, ...) replaced by the frame's number from 0, or\n"
            "with -o - to standard output as one stream of whole files (png, jpg, bmp, webp).\n"
            "\n"
            "Exit status: 0 when every file was written, 1 when a file could not be read or written,\n"
            "2 for wrong usage; 128 + N when signal N ended the run (130 for Ctrl+C, 141 when the\n"
            "reader of a pipe went away).\n"
            "\n"
            "Examples:\n"
            "  epitrochoid -x 25 -y 100 -d 100 --size 1920x1080 --scale 2 -o wallpaper.png\n"
            "  epitrochoid -d 100 --grid --plotter -o plot.svg\n"
            "  xclip -o -selection clipboard | epitrochoid - -o star.png\n"
            "  epitrochoid -d 10:100:0.5 -o - --format png | ffmpeg -f image2pipe -framerate 30 -i - -pix_fmt yuv420p star.mp4\n"
            "  parallel epitrochoid -d 10:100:0.01 --frames {}/8 -o f-%05d.png ::: 1 2 3 4 5 6 7 8\n"
            "  epitrochoid -d 10:100:0.5 --size 1920x1080 -o frame-%04d.png\n");
}
