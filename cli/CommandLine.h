#pragma once

#include "PdfFile.h"
#include "PictureFormats.h"
#include "Settings.h"

#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

// The settings given as options. A setting left out keeps its value from FILE, or the default.
struct TSettingOptions {
    std::optional<float> X, Y, Distance;
    std::optional<bool> Grid;
    std::optional<TAlphaColor> GridColor, CurveColor, BackgroundColor;

    bool Any() const;
    TSettings AppliedTo(TSettings Settings) const;
};

// A series for one of X值, Y值 and 视距, given as START:END:STEP: Count frames, where frame i has the
// value Start + i × Step.
struct TSeries {
    enum TSetting { X, Y, Distance };
    TSetting Setting = X;
    double Start = 0, Step = 1;
    int Count = 1;

    // Returns Settings with the series' setting set to its value in frame Frame.
    TSettings Frame(TSettings Settings, int Frame) const;
};

// The frames of a series that one run writes: First to End - 1, numbered from 0 like the file names.
struct TFrameRange {
    int First = 0, End = 0;
    int Count() const { return End - First; }
    bool operator==(const TFrameRange &) const = default;
};

// The frames FIRST to LAST (inclusive) of a series of Count frames; a LAST beyond the end is cut
// to the last frame. Returns none if FIRST is after LAST or after the series' last frame.
std::optional<TFrameRange> FramesFromTo(qint64 First, qint64 Last, int Count);
// The K-th (counting from 1 to N) of N nearly equal consecutive slices of a series of Count
// frames. The first Count % N slices have one frame more than the others, so that N processes get
// shares that differ by at most one frame. If N is greater than Count, the extra slices are empty.
TFrameRange FrameSlice(qint64 K, qint64 N, int Count);

// The longest series and the largest picture (in pixels a side, after --scale) that the command
// line accepts. The picture limit is the largest of any raster format; CheckPictureSize then
// applies the chosen format's own limit.
inline constexpr int MaxFrames = 10000000;
inline constexpr int MaxPixels = 65535;

// What the command line asks for, read from the raw arguments before any application object.
struct TCommandLine {
    enum TAction {
        Window,    // open the window, with Settings applied after the first picture if there are any
        Write,     // write the picture (or the series) to Output and exit
        Help,
        Version,
        Usage,     // wrong usage: Error says why (status 2)
    };
    TAction Action = Window;
    QString Error;
    QString File;   // a picture the program saved, to start from; empty for none
    TSettingOptions Settings;
    std::optional<TSeries> Series;
    TFrameRange Frames;   // the frames of a series to write: all, or those --frames selects
    bool SkipExisting = false;   // do not rewrite a file that already holds the picture
    QString Output;   // "-" for standard output; with a series, a pattern holding %d or %0Nd
    TPictureFormat Format = TPictureFormat::Png;
    QSize Size;             // the drawing area in logical pixels: --size, else FILE's once it is read
    bool SizeGiven = false; // --size was given and overrides FILE's drawing area
    double Scale = 1;       // raster pixels per logical pixel
    QPageSize Page;         // a PDF's page size, the picture fitted to it; invalid: the drawing area's size
};

// Reads the program's arguments (the first is the program's name). Qt's own options (-platform,
// -display, ..., with one dash or two, and their values) are skipped and left to Qt. FILE "-"
// means standard input; it is wrong usage when InputIsTerminal, because nobody types a picture
// there. -o - with any format but SVG is wrong usage when OutputIsTerminal: binary data shown on
// a terminal is noise and may leave the terminal in an arbitrary state.
TCommandLine ParseCommandLine(const QStringList &Arguments, bool InputIsTerminal = false, bool OutputIsTerminal = false);

// Explains why the drawing area Size (named in the message as SizeName, e.g. "--size 800x600")
// at Scale gives more pixels a side than the command line writes; empty if it does not.
QString TooManyPixels(QSize Size, double Scale, const QString &SizeName);

// What --help prints.
QString HelpText();

// The file name of frame Frame of a series written to Pattern. The pattern's single %d, or %0Nd
// (at least N digits), is replaced by the frame's number, and %% by a percent sign. Returns an
// empty string if the pattern has no number, two numbers, or another % sequence.
QString FrameFileName(const QString &Pattern, int Frame);
