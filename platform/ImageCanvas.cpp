#include "ImageCanvas.h"

#include <QPainter>
#include <QVarLengthArray>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

void TImageCanvas::SetGeometry(QSize ClientSize, QSize ImageSize, qreal Ratio)
{
    FClientSize = ClientSize;
    FImageSize = ImageSize;
    FRatio = Ratio;
    const QSize pixels = QSize(qCeil(ImageSize.width() * Ratio), qCeil(ImageSize.height() * Ratio)).expandedTo({0, 0});
    if (FImage.size() == pixels && FImage.devicePixelRatio() == Ratio)
        return;
    FImage = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    FImage.setDevicePixelRatio(Ratio);
    FImage.fill(Qt::transparent);
    FBase = QImage();
    FBaseValid = false;
    FPrevious.clear();
}

bool TImageCanvas::BeginScene()
{
    if (FInScene || FImage.isNull())
        return false;
    FInScene = true;
    FScene.clear();
    return true;
}

void TImageCanvas::ClearRect(const TRectF &Rect, TAlphaColor Color)
{
    if (FInScene)
        Record({true, Rect, {}, {}, 1, {TBrushKind::Solid, Color, TStrokeDash::Solid, 0}, {}});
}

void TImageCanvas::DrawLine(const TPointF &Pt1, const TPointF &Pt2, float Opacity)
{
    if (FInScene && Stroke.Kind != TBrushKind::None)
        Record({false, {}, Pt1, Pt2, Opacity, Stroke, {}});
}

void TImageCanvas::Record(TOp Op)
{
    Op.Area = Bounds(Op);
    FScene.push_back(Op);
}

QRect TImageCanvas::Bounds(const TOp &Op) const
{
    const QRect image = FImage.rect();
    QRectF area = Op.IsClear ? QRectF(QPointF(Op.Rect.Left, Op.Rect.Top), QPointF(Op.Rect.Right, Op.Rect.Bottom))
                             : QRectF(QPointF(Op.Pt1.X, Op.Pt1.Y), QPointF(Op.Pt2.X, Op.Pt2.Y));
    area = area.normalized();
    if (!Op.IsClear) {
        // Half a width for the pen, the rest for antialiasing; a thickness of 0 is Qt's hairline.
        const qreal reach = std::max<qreal>(Op.Stroke.Thickness, 1);
        area.adjust(-reach, -reach, reach, reach);
    }
    const qreal left = area.left() * FRatio, top = area.top() * FRatio;
    const qreal right = area.right() * FRatio, bottom = area.bottom() * FRatio;
    if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) || !std::isfinite(bottom))
        return image;
    // One more pixel all round: coverage may spill into the pixel next to an exact edge.
    const auto clampToInt = [](qreal v) { return int(std::clamp<qreal>(v, -1e9, 1e9)); };
    return QRect(QPoint(clampToInt(std::floor(left)) - 1, clampToInt(std::floor(top)) - 1),
                 QPoint(clampToInt(std::ceil(right)) + 1, clampToInt(std::ceil(bottom)) + 1))
        .intersected(image);
}

QRect TImageCanvas::Bounds(TOps::const_iterator From, TOps::const_iterator To) const
{
    QRect bounds;
    for (auto op = From; op != To; ++op)
        bounds |= op->Area;
    return bounds;
}

void TImageCanvas::PaintOps(QPainter &Painter, TOps::const_iterator From, TOps::const_iterator To)
{
    Painter.setRenderHint(QPainter::Antialiasing);
    // Lines go to the painter in runs of one stroke: Qt strokes each line of a run on its own,
    // its dashes started afresh, exactly as one call per line would.
    QVarLengthArray<QLineF, 1024> run;
    const auto flush = [&] {
        Painter.drawLines(run.constData(), int(run.size()));
        run.clear();
    };
    std::optional<TStrokeBrush> penStroke;   // building a dashed pen costs more than a short line
    for (auto op = From; op != To; ++op) {
        if (op->IsClear) {
            flush();
            Painter.setCompositionMode(QPainter::CompositionMode_Source);
            Painter.fillRect(QRectF(QPointF(op->Rect.Left, op->Rect.Top), QPointF(op->Rect.Right, op->Rect.Bottom)),
                             QColor::fromRgba(op->Stroke.Color));
            Painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            continue;
        }
        if (penStroke != op->Stroke || Painter.opacity() != op->Opacity) {
            flush();
            QPen pen(QColor::fromRgba(op->Stroke.Color), op->Stroke.Thickness, Qt::SolidLine, Qt::FlatCap);
            // In units of the stroke's thickness; every line starts the pattern afresh.
            switch (op->Stroke.Dash) {
            case TStrokeDash::Solid: break;
            case TStrokeDash::Dash: pen.setDashPattern({3, 1}); break;
            case TStrokeDash::Dot: pen.setDashPattern({1, 1}); break;
            case TStrokeDash::DashDot: pen.setDashPattern({3, 1, 1, 1}); break;
            case TStrokeDash::DashDotDot: pen.setDashPattern({3, 1, 1, 1, 1, 1}); break;
            }
            Painter.setPen(pen);
            Painter.setOpacity(op->Opacity);
            penStroke = op->Stroke;
        }
        run.append(QLineF(op->Pt1.X, op->Pt1.Y, op->Pt2.X, op->Pt2.Y));
    }
    flush();
}

// Copies an area between two images of the same size and 32-bit format.
static void CopyArea(const uchar *From, uchar *To, qsizetype Stride, const QRect &Area)
{
    for (int y = Area.top(); y <= Area.bottom(); ++y)
        std::memcpy(To + y * Stride + Area.left() * 4, From + y * Stride + Area.left() * 4, size_t(Area.width()) * 4);
}

void TImageCanvas::Paint(const QImage *Start, QImage &Target, TOps::const_iterator From, TOps::const_iterator To,
                         const QRect &Area) const
{
    if (Area.isEmpty())
        return;
    if (Start)
        CopyArea(Start->constBits(), Target.bits(), Target.bytesPerLine(), Area);
    if (From == To)
        return;
    QPainter painter(&Target);
    // Every call given here lies inside the area, so a clip to it cuts nothing; yet with a clip
    // Qt steps through dotted lines about twice as fast (the tests check that the pixels agree).
    if (FMode == TMode::Incremental)
        painter.setClipRect(QRectF(QPointF(Area.topLeft()) / FRatio, QSizeF(Area.size()) / FRatio));
    PaintOps(painter, From, To);
}

void TImageCanvas::EndScene()
{
    if (!FInScene)
        return;
    FInScene = false;
    const QRect whole = FImage.rect();
    const QRectF logical(QPointF(0, 0), QSizeF(FImage.size()) / FRatio);
    const TOp *first = FScene.empty() ? nullptr : &FScene.front();
    const bool clearsAll = first && first->IsClear
        && QRectF(QPointF(first->Rect.Left, first->Rect.Top), QPointF(first->Rect.Right, first->Rect.Bottom))
               .contains(logical);
    FOpaque = clearsAll && qAlpha(first->Stroke.Color) == 255;

    if (FMode == TMode::Whole || !clearsAll) {
        // What was there before shows through: no layer can stand in for it.
        Paint(nullptr, FImage, FScene.cbegin(), FScene.cend(), whole);
        FBaseValid = false;
        FDamage = QRect(QPoint(0, 0), FImageSize);
        FPrevious.swap(FScene);
        return;
    }

    // How many calls this scene opens with that the last one did too.
    const size_t common = FBaseValid
        ? size_t(std::mismatch(FScene.cbegin(), FScene.cend(), FPrevious.cbegin(), FPrevious.cend()).first
                 - FScene.cbegin())
        : 0;
    QRect damage;
    if (FBaseValid && common >= FBaseOps) {
        // The base layer still holds; grow it by what this scene shares with the last one.
        // Outside what the rest of either scene touches, the image already is that base.
        if (common > FBaseOps)
            Paint(nullptr, FBase, FScene.cbegin() + FBaseOps, FScene.cbegin() + common, whole);
        FBaseOps = common;
        damage = Bounds(FPrevious.cbegin() + FBaseOps, FPrevious.cend()) | Bounds(FScene.cbegin() + FBaseOps, FScene.cend());
    } else {
        // A new base: this scene's first call clears everything, so it owes nothing to the old one.
        if (FBase.size() != FImage.size())
            FBase = QImage(FImage.size(), FImage.format());
        FBase.setDevicePixelRatio(FRatio);
        FBaseOps = common;
        if (FBaseOps > 0)
            Paint(nullptr, FBase, FScene.cbegin(), FScene.cbegin() + FBaseOps, whole);
        FBaseValid = true;
        damage = whole;
    }
    // The damaged area starts again from the base, then takes the rest of the scene.
    Paint(&FBase, FImage, FScene.cbegin() + FBaseOps, FScene.cend(), damage);
    FDamage = QRectF(QPointF(damage.topLeft()) / FRatio, QSizeF(damage.size()) / FRatio).toAlignedRect();
    FPrevious.swap(FScene);
}
