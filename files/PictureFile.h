#pragma once

#include "AtomicFile.h"
#include "PlotterDrawing.h"

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>
#include <utility>

class TCanvas;

// What a picture for saving or copying is drawn from: a routine that draws the whole picture in
// one scene on the canvas given, the window's client area it draws in, and the drawing area
// (from the top-left) that the picture covers. Drawing it is safe on any thread.
struct TPictureSource {
    std::function<void(TCanvas &)> Draw;
    QSize ClientSize;
    QSize DrawingSize;
    QString Title;   // for the files' metadata
    QString Description;
    QByteArray Settings;   // the settings record (SettingsRecord.h), which the picture is opened by
    // The picture's lines for a plotter on a drawing area of the size given (safe on any thread);
    // without it no plotter's SVG can be made.
    std::function<TPlotterDrawing(QSize)> Plotter;
};

// The texts every raster picture carries, keyword and text, in order (PNG text chunks before the
// image data, JPEG comments): the title, the description, the program and the settings record.
QList<std::pair<QString, QString>> PictureTexts(const TPictureSource &Source);

// The drawing area at a device-pixel ratio, drawn afresh on an image canvas: at the screen's
// ratio it is the picture on the screen, at a higher one the picture a denser screen would show.
// In ARGB32_Premultiplied; null if memory ran out.
QImage PictureImage(const TPictureSource &Source, qreal Ratio);
// The picture as an SVG document of the drawing area, in logical units.
QByteArray PictureSvg(const TPictureSource &Source);
// The picture as an SVG document for a pen plotter or a cutter (PlotterSvgDocument): solid lines
// cut at the drawing area's edges, in layers, sized in millimetres; with the same texts.
QByteArray PlotterSvg(const TPictureSource &Source);
// The image as PNG, with the picture's texts; empty if it could not be made.
QByteArray PicturePng(const TPictureSource &Source, qreal Ratio);

// The kinds of file a picture is saved as, each known by its extensions (any case). A plotter's
// SVG is asked for by name: its extension says Svg.
enum class TPictureFormat { Png, Svg, Jpeg, Bmp, Webp, Tiff, PlotterSvg };
// The format a file name's extension says, or none for an extension not in the list (or none).
std::optional<TPictureFormat> PictureFormatOf(const QString &FileName);
// The extension a name without one gets ("png"), and every one the format answers to.
QString PictureExtension(TPictureFormat Format);
// The list the user is told: ".png、.svg、.jpg、…", only what this system can write.
QString PictureExtensionList();
// Whether this system can write the format (WebP and TIFF need Qt's image format plugins).
bool CanWritePictureFormat(TPictureFormat Format);
// Whether the format is a vector one (the SVGs), drawn as lines rather than pixels.
bool IsVector(TPictureFormat Format);
// A format's name as users know it: "PNG", "JPEG", ...
QString PictureFormatName(TPictureFormat Format);

// A save in progress, shared between the thread that runs it and the one that watches it.
struct TSaveProgress {
    std::atomic<bool> Cancelled = false;
    std::atomic<int> Done = 0;   // of Total steps (rows)
    std::atomic<int> Total = 1;
};

// What a save came to: Ok, cancelled (nothing written, the old file as it was) or failed with a
// reason a user understands.
struct TSaveResult {
    bool Ok = false;
    bool Cancelled = false;
    QString Reason;
    int SystemError = 0;   // the errno behind Reason when a system call failed, for other words
};

// Why a raster picture of Pixels cannot be made as Format at all (too large for the format or for
// the painter); empty if it can. Checked before a save starts.
QString PictureSizeProblem(TPictureFormat Format, QSize Pixels);

// Draws, encodes and writes the picture as FileName in Format at the device-pixel ratio (raster
// formats), as TAtomicFile writes a target: a regular file atomically, where a failure or a cancel
// leaves an existing file as it was and no temporary file behind, and nothing empty or partial is
// ever written; a pipe, a character device or an open descriptor's name straight, in order (what
// went out before a failure or a cancel stays out). Pipe says whether a named pipe's reader is
// waited for. A PNG is drawn and encoded in bands of rows, so its memory is bounded by a band; the
// other raster formats are drawn whole. Shown, when not null, is the picture already drawn at that
// ratio (the screen's), used instead of drawing it again. Runs on any thread.
TSaveResult SavePictureFile(const QString &FileName, TPictureFormat Format, const TPictureSource &Source,
    qreal Ratio, const QImage &Shown = {}, TSaveProgress *Progress = nullptr, TPipeOpen Pipe = TPipeOpen::NoWait);

// Why a system call failed (or UnwritableKindError), in words a user understands (Chinese, like
// the program).
QString SystemErrorText(int Error);
// The reason given when memory runs out for a picture of Pixels.
QString OutOfMemoryText(QSize Pixels);

// Puts the picture on the clipboard as an image (served as image/png and the other image types,
// with the picture's texts) and as image/svg+xml; what is there stays as it is until something
// else is copied. Shown, when not null, is the picture already drawn at Ratio.
void CopyPictureToClipboard(const TPictureSource &Source, qreal Ratio, const QImage &Shown = {});

// The program's name and version, as files made with it say: "epitrochoid 1.0.0".
QString ProgramNameAndVersion();

// For tests: make the given step of every save fail (Memory: as if the picture's memory could not
// be had; Encoder: the encoder fails halfway), and wait a while before every band (to cancel or
// close during a save). Not for the program.
enum class TSaveFault { None, Memory, Encoder };
void SetSaveFaultForTests(TSaveFault Fault, int BandDelayMs = 0);
