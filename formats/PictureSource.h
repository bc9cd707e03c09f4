#pragma once

#include "PlotterDrawing.h"
#include "Settings.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

#include <functional>
#include <utility>

class QPainter;
class TCanvas;

// What a picture for saving or copying is drawn from: a routine that draws the whole picture in
// one scene on a canvas of the drawing area's size, that size, and the texts it carries. Drawing
// it is safe on any thread.
struct TPictureSource {
    std::function<void(TCanvas &)> Draw;
    QSize DrawingSize;
    QString Title;   // for the files' metadata
    QString Description;
    QByteArray Settings;   // the settings record (SettingsRecord.h), which the picture is opened by
    // The picture's lines for a plotter on a drawing area of the size given (safe on any thread);
    // without it no plotter's SVG can be made.
    std::function<TPlotterDrawing(QSize)> Plotter;
    // The picture's background colour, which fills a page around the picture where it is printed.
    TAlphaColor Background = 0;
};

// The picture the settings draw in a drawing area of DrawingSize, with its title, description
// and settings record (which states the drawing area): what the window saves and copies, and what
// the command line writes.
TPictureSource PictureSource(const TSettings &Settings, QSize DrawingSize);

// The program's name and version, as files made with it say: "epitrochoid 1.1.0".
QString ProgramNameAndVersion();

// The texts every raster picture carries, keyword and text, in order (PNG text chunks before the
// image data, JPEG comments): the title, the description, the program and the settings record.
QList<std::pair<QString, QString>> PictureTexts(const TPictureSource &Source);

// The size in pixels of the drawing area at a device-pixel ratio.
QSize PicturePixels(const TPictureSource &Source, qreal Ratio);
// The resolution a raster picture at a device-pixel ratio carries: 96 pixels per inch at ratio 1,
// so that it prints at the size the screen shows, whatever its ratio. In pixels per inch, and in
// whole pixels per metre (PNG's and BMP's unit).
qreal PixelsPerInch(qreal Ratio);
int PixelsPerMetre(qreal Ratio);

// The drawing area at a device-pixel ratio, drawn afresh on an image canvas: at the screen's
// ratio it is the picture on the screen, at a higher one the picture a denser screen would show.
// In ARGB32_Premultiplied. Opaque, if given, says whether every pixel is. Throws bad_alloc if
// its memory cannot be had.
QImage DrawPictureImage(const TPictureSource &Source, qreal Ratio, bool *Opaque = nullptr);
// The same, null if memory ran out.
QImage PictureImage(const TPictureSource &Source, qreal Ratio);
// Whether the picture covers every pixel it draws, found without painting it.
bool IsOpaque(const TPictureSource &Source, qreal Ratio);

// Where a picture goes on a page: at its actual size at the area's top-left or centred in it, or
// fitted (as large as the area allows, centred, its aspect kept).
enum class TPagePlacement { TopLeft, Centred, Fitted };
// Paints the picture onto the painter of a page (a PDF writer's, a printer's) within Area, in the
// painter's units, of which DevicePerUnit make a logical unit at actual size. Its lines stay
// vector, each dot a dash of its line.
void PaintPictureOnPage(
    QPainter &Painter, const TPictureSource &Source, const QRectF &Area, qreal DevicePerUnit, TPagePlacement Placement);
