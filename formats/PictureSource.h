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

// Everything needed to draw a picture for saving or copying: a function that draws the whole
// picture on a canvas of the drawing area's size, that size, and the texts the file carries.
// Drawing it is safe on any thread.
struct TPictureSource {
    std::function<void(TCanvas &)> Draw;
    QSize DrawingSize;
    QString Title;   // for the files' metadata
    QString Description;
    QByteArray Settings;   // the settings record (SettingsRecord.h), read back when the file is opened
    // Returns the picture's lines for a plotter on a drawing area of the given size (safe on any
    // thread). Without this function, no plotter SVG can be made.
    std::function<TPlotterDrawing(QSize)> Plotter;
    // The picture's background colour, which also fills the rest of a page the picture is printed on.
    TAlphaColor Background = 0;
};

// The picture that the settings draw in a drawing area of DrawingSize, with its title,
// description and settings record (which includes the drawing area). The window saves and copies
// this, and the command line writes it.
TPictureSource PictureSource(const TSettings &Settings, QSize DrawingSize);

// The program's name and version, as written into its files: "epitrochoid 1.1.0".
QString ProgramNameAndVersion();

// The texts that every raster picture carries, as keyword and text pairs in order (PNG text chunks
// before the image data, JPEG comments): the title, the description, the program and the settings
// record.
QList<std::pair<QString, QString>> PictureTexts(const TPictureSource &Source);

// The size in pixels of the drawing area at a device-pixel ratio.
QSize PicturePixels(const TPictureSource &Source, qreal Ratio);
// The resolution stored in a raster picture at a device-pixel ratio: 96 pixels per inch at ratio
// 1, scaled with the ratio, so that the picture prints at the size the screen shows whatever its
// ratio. Given in pixels per inch, and in whole pixels per metre (the unit of PNG and BMP).
qreal PixelsPerInch(qreal Ratio);
int PixelsPerMetre(qreal Ratio);

// Draws the picture anew on an image canvas at a device-pixel ratio: at the screen's ratio this is
// the picture on the screen, at a higher ratio the picture a denser screen would show. The image
// is in ARGB32_Premultiplied. If Opaque is given, it is set to whether every pixel is opaque.
// Throws std::bad_alloc if memory runs out.
QImage DrawPictureImage(const TPictureSource &Source, qreal Ratio, bool *Opaque = nullptr);
// The same, but returns a null image if memory runs out.
QImage PictureImage(const TPictureSource &Source, qreal Ratio);
// Whether the picture covers every pixel it draws, found without painting it.
bool IsOpaque(const TPictureSource &Source, qreal Ratio);

// Where a picture goes on a page: at its actual size in the area's top-left corner or centred, or
// fitted (as large as the area allows, centred, keeping its aspect ratio).
enum class TPagePlacement { TopLeft, Centred, Fitted };
// Paints the picture with the painter of a page (of a PDF writer or a printer) within Area, given
// in the painter's units; DevicePerUnit of those units make one logical unit at actual size. The
// lines stay vectors, and the dots are drawn as a dash pattern of their line.
void PaintPictureOnPage(
    QPainter &Painter, const TPictureSource &Source, const QRectF &Area, qreal DevicePerUnit, TPagePlacement Placement);
