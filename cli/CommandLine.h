#pragma once

#include "PdfFile.h"
#include "PictureFormats.h"
#include "Settings.h"

#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

// The settings the options give; those left out keep the FILE's, or the defaults.
struct TSettingOptions {
    std::optional<float> X, Y, Distance;
    std::optional<bool> Grid;
    std::optional<TAlphaColor> GridColor, CurveColor, BackgroundColor;

    bool Any() const;
    TSettings AppliedTo(TSettings Settings) const;
};

// One of X值, Y值 and 视距 given as START:END:STEP: Count frames, frame i at Start + i × Step.
struct TSeries {
    enum TSetting { X, Y, Distance };
    TSetting Setting = X;
    double Start = 0, Step = 1;
    int Count = 1;

    // The settings of frame Frame: Settings with the series' value.
    TSettings Frame(TSettings Settings, int Frame) const;
};

// The frames of a series one run writes: First to End - 1, numbered from 0 as the file names are.
struct TFrameRange {
    int First = 0, End = 0;
    int Count() const { return End - First; }
    bool operator==(const TFrameRange &) const = default;
};

// The frames FIRST-LAST (inclusive) of a series of Count, LAST beyond the end cut to it; none
// when FIRST is after LAST or past the series' last frame.
std::optional<TFrameRange> FramesFromTo(qint64 First, qint64 Last, int Count);
// The K-th (from 1) of N nearly equal slices of a series of Count, in order: the first Count % N
// slices a frame longer than the others, so that any N processes get their share within a frame;
// a slice beyond the frames (N greater than Count) is empty. K from 1 to N.
TFrameRange FrameSlice(qint64 K, qint64 N, int Count);

// Longest series, and largest picture (pixels a side, after --scale), the command line takes: the
// largest any raster format takes (CheckPictureSize then applies the format's own).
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
    TFrameRange Frames;   // with a series, those written: all, or those --frames takes
    bool SkipExisting = false;   // a file that holds the picture already is not written again
    QString Output;   // "-" for standard output; with a series, a pattern holding %d or %0Nd
    TPictureFormat Format = TPictureFormat::Png;
    QSize Size;             // the drawing area in logical pixels: --size, else FILE's own once read
    bool SizeGiven = false; // --size was given: it wins over FILE's own
    double Scale = 1;       // raster pixels per logical pixel
    QPageSize Page;         // a PDF's page, the picture fitted to it; invalid for the drawing area's own
};

// Reads the program's arguments (the first is the program). Qt's own options (-platform,
// -display, ...: with one dash or two, and their values) are taken and left to Qt. FILE "-" is
// standard input, wrong usage when InputIsTerminal: nobody would type a picture there; and -o -
// of any type but SVG is wrong usage when OutputIsTerminal: a binary file shown there is noise,
// and may leave the terminal in a state of its bytes' choosing.
TCommandLine ParseCommandLine(const QStringList &Arguments, bool InputIsTerminal = false, bool OutputIsTerminal = false);

// Why the drawing area Size (named SizeName: "--size 800x600") at Scale makes more pixels a side
// than the command line writes; empty if it does not.
QString TooManyPixels(QSize Size, double Scale, const QString &SizeName);

// What --help prints.
QString HelpText();

// The file name of frame Frame of a series written to Pattern: its one %d, or %0Nd (at least N
// digits), is the frame's number, %% a percent sign. Empty if the pattern is not one: no number,
// two, or another % sequence.
QString FrameFileName(const QString &Pattern, int Frame);
