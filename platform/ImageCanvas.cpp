#include "ImageCanvas.h"

#include <QtMath>

void TImageCanvas::SetGeometry(QSize ClientSize, QSize ImageSize, qreal Ratio)
{
    FClientSize = ClientSize;
    FImageSize = ImageSize;
    FRatio = Ratio;
    const QSize pixels(qCeil(ImageSize.width() * Ratio), qCeil(ImageSize.height() * Ratio));
    if (FImage.size() == pixels && FImage.devicePixelRatio() == Ratio)
        return;
    FImage = QImage(pixels.expandedTo({0, 0}), QImage::Format_ARGB32_Premultiplied);
    FImage.setDevicePixelRatio(Ratio);
    FImage.fill(Qt::transparent);
}

bool TImageCanvas::BeginScene()
{
    if (FPainter.isActive() || FImage.isNull())
        return false;
    if (!FPainter.begin(&FImage))
        return false;
    FPainter.setRenderHint(QPainter::Antialiasing);
    return true;
}

void TImageCanvas::EndScene()
{
    if (FPainter.isActive())
        FPainter.end();
}

void TImageCanvas::ClearRect(const TRectF &Rect, TAlphaColor Color)
{
    if (!FPainter.isActive())
        return;
    FPainter.setCompositionMode(QPainter::CompositionMode_Source);
    FPainter.fillRect(QRectF(QPointF(Rect.Left, Rect.Top), QPointF(Rect.Right, Rect.Bottom)),
                      QColor::fromRgba(Color));
    FPainter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

static QList<qreal> DashPattern(TStrokeDash Dash)
{
    // In units of the stroke's thickness; every line starts the pattern afresh.
    switch (Dash) {
    case TStrokeDash::Solid: return {};
    case TStrokeDash::Dash: return {3, 1};
    case TStrokeDash::Dot: return {1, 1};
    case TStrokeDash::DashDot: return {3, 1, 1, 1};
    case TStrokeDash::DashDotDot: return {3, 1, 1, 1, 1, 1};
    }
    return {};
}

void TImageCanvas::DrawLine(const TPointF &Pt1, const TPointF &Pt2, float Opacity)
{
    if (!FPainter.isActive() || Stroke.Kind == TBrushKind::None)
        return;
    QPen pen(QColor::fromRgba(Stroke.Color), Stroke.Thickness, Qt::SolidLine, Qt::FlatCap);
    if (const QList<qreal> pattern = DashPattern(Stroke.Dash); !pattern.isEmpty())
        pen.setDashPattern(pattern);
    FPainter.setPen(pen);
    FPainter.setOpacity(Opacity);
    FPainter.drawLine(QPointF(Pt1.X, Pt1.Y), QPointF(Pt2.X, Pt2.Y));
}
