/*
 * Turns settings into a bundle of drawing functions, texts and colour, and renders that bundle as
 * pixels or on a page. The rendering functions share one sequence: make a canvas, set its
 * geometry, then run the source's Draw on it. A canvas in Whole mode yields an image, while one in
 * Record mode answers the opacity question or replays the drawing through a painter.
 */
#include "PictureSource.h"

#include "ImageCanvas.h"
#include "PictureText.h"
#include "Plotter.h"
#include "SaveHooks.h"
#include "SettingsRecord.h"

#include <QCoreApplication>
#include <QPainter>
#include <QtMath>

#include <new>

TPictureSource PictureSource(const TSettings &Settings, QSize DrawingSize)
{
    const TPicture picture = PictureOf(Settings);
    // Both functions capture their own copy of the picture, so they stay usable after Settings and
    // this call are gone.
    return {[picture](TCanvas &Canvas) { DrawPicture(Canvas, picture); }, DrawingSize, PictureTitle(),
        PictureDescription(Settings), SettingsRecord(Settings, DrawingSize),
        [picture](QSize Area) { return PlotterDrawing(picture, Area.width(), Area.height()); },
        Settings.BackgroundColor};
}

QString ProgramNameAndVersion()
{
    return QCoreApplication::applicationName() + QLatin1Char(' ') + QCoreApplication::applicationVersion();
}

QList<std::pair<QString, QString>> PictureTexts(const TPictureSource &Source)
{
    return {
        {QStringLiteral("Title"), Source.Title},
        {QStringLiteral("Description"), Source.Description},
        {QStringLiteral("Software"), ProgramNameAndVersion()},
        {QStringLiteral("epitrochoid"), QString::fromUtf8(Source.Settings)},
    };
}

QSize PicturePixels(const TPictureSource &Source, qreal Ratio)
{
    // Rounds up so that a partly covered last column or row still gets a pixel: 101 units at ratio
    // 1.25 make 126.25, hence 127 pixels. Negative sizes become 0.
    return QSize(qCeil(Source.DrawingSize.width() * Ratio), qCeil(Source.DrawingSize.height() * Ratio))
        .expandedTo({0, 0});
}

qreal PixelsPerInch(qreal Ratio)
{
    return 96 * Ratio;
}

int PixelsPerMetre(qreal Ratio)
{
    // An inch is 0.0254 m, so ratio 1 gives 96 / 0.0254 = 3779.5, rounded to 3780.
    return qRound(PixelsPerInch(Ratio) / 0.0254);
}

QImage DrawPictureImage(const TPictureSource &Source, qreal Ratio, bool *Opaque)
{
    if (HookRefusesMemory())
        throw std::bad_alloc();
    TImageCanvas canvas(TImageCanvas::TMode::Whole);
    canvas.SetGeometry(Source.DrawingSize, Source.DrawingSize, Ratio);   // throws bad_alloc
    Source.Draw(canvas);
    if (Opaque)
        *Opaque = canvas.IsOpaque();
    // The image canvas owns its pixel memory, so the image stays valid after the canvas is destroyed.
    return canvas.Image();
}

QImage PictureImage(const TPictureSource &Source, qreal Ratio)
{
    try {
        return DrawPictureImage(Source, Ratio);
    } catch (const std::bad_alloc &) {
        return {};
    }
}

bool IsOpaque(const TPictureSource &Source, qreal Ratio)
{
    // The drawing calls are only recorded, not painted.
    TImageCanvas scene(TImageCanvas::TMode::Record);
    scene.SetGeometry(Source.DrawingSize, Source.DrawingSize, Ratio);
    Source.Draw(scene);
    return scene.IsOpaque();
}

void PaintPictureOnPage(
    QPainter &Painter, const TPictureSource &Source, const QRectF &Area, qreal DevicePerUnit, TPagePlacement Placement)
{
    TImageCanvas scene(TImageCanvas::TMode::Record);
    scene.SetGeometry(Source.DrawingSize, Source.DrawingSize, 1);
    Source.Draw(scene);
    const QSizeF actual = QSizeF(Source.DrawingSize) * DevicePerUnit;
    // The smaller quotient keeps both sides inside the area: an actual size of 10000 x 7500 in an
    // area of 9000 x 12000 gives min(0.9, 1.6) = 0.9.
    const qreal scale = Placement == TPagePlacement::Fitted
        ? std::min(Area.width() / actual.width(), Area.height() / actual.height())
        : 1;
    const QSizeF placed = actual * scale;
    const QPointF origin = Placement == TPagePlacement::TopLeft
        ? Area.topLeft()
        : Area.center() - QPointF(placed.width() / 2, placed.height() / 2);
    Painter.save();
    // The origin is in the painter's units, so the translation must precede the scaling, which
    // would otherwise multiply it.
    Painter.translate(origin);
    Painter.scale(scale * DevicePerUnit, scale * DevicePerUnit);
    scene.PaintScene(Painter);
    Painter.restore();
}
