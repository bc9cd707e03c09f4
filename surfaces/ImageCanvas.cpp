#include "ImageCanvas.h"

#include "DashPattern.h"

#include <QPaintEngine>
#include <QPainter>
#include <QVarLengthArray>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <numeric>
#include <optional>

// Pixel memory that a new image of similar size can reuse. The kernel takes far longer to hand out
// and clear a fresh page than the painter takes to fill it, so a resize should not need new pages.
struct TPixelMemory {
    std::unique_ptr<uchar[]> Bytes;
    size_t Size = 0;
};

// Returns an image of the given size that uses Memory's bytes if they are enough but not more than
// twice what is needed (so a window maximised once does not keep the memory), and if only Current
// uses them. Otherwise the image gets new memory. The image and all its copies keep the memory
// alive.
static QImage ImageOn(std::shared_ptr<TPixelMemory> &Memory, const QImage &Current, QSize Pixels, qreal Ratio)
{
    // An empty QImage is null and would never call its cleanup function, so give it no memory.
    if (Pixels.isEmpty())
        return QImage();
    const size_t size = size_t(Pixels.width()) * size_t(Pixels.height()) * 4;
    const bool alone = Memory && Memory.use_count() == 2 && Current.isDetached()
        && Current.constBits() == Memory->Bytes.get();
    if (!alone || Memory->Size < size || Memory->Size / 2 > size)
        Memory = std::make_shared<TPixelMemory>(TPixelMemory{std::make_unique_for_overwrite<uchar[]>(size), size});
    QImage image(
        Memory->Bytes.get(), Pixels.width(), Pixels.height(), Pixels.width() * 4, QImage::Format_ARGB32_Premultiplied,
        [](void *Info) { delete static_cast<std::shared_ptr<TPixelMemory> *>(Info); },
        new std::shared_ptr<TPixelMemory>(Memory));
    image.setDevicePixelRatio(Ratio);
    return image;
}

void TImageCanvas::SetGeometry(QSize ClientSize, QSize ImageSize, qreal Ratio)
{
    FClientSize = ClientSize;
    FImageSize = ImageSize;
    FRatio = Ratio;
    const QSize pixels = QSize(qCeil(ImageSize.width() * Ratio), qCeil(ImageSize.height() * Ratio)).expandedTo({0, 0});
    FPixels = pixels;
    if (FMode == TMode::Record) {
        FPrevious.clear();
        return;
    }
    if (FImage.size() == pixels && FImage.devicePixelRatio() == Ratio)
        return;
    FImage = ImageOn(FImageMemory, FImage, pixels, Ratio);
    FImageUnset = true;
    FBase = QImage();
    FBaseValid = false;
    FPrevious.clear();
}

const QImage &TImageCanvas::Image() const
{
    if (FImageUnset)
        FImage.fill(Qt::transparent);
    FImageUnset = false;
    return FImage;
}

bool TImageCanvas::BeginScene()
{
    if (FInScene || (FMode == TMode::Record ? FPixels.isEmpty() : FImage.isNull()))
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
    const QRect image(QPoint(0, 0), FPixels);
    QRectF area = Op.IsClear ? QRectF(QPointF(Op.Rect.Left, Op.Rect.Top), QPointF(Op.Rect.Right, Op.Rect.Bottom))
                             : QRectF(QPointF(Op.Pt1.X, Op.Pt1.Y), QPointF(Op.Pt2.X, Op.Pt2.Y));
    area = area.normalized();
    if (!Op.IsClear) {
        // Half the thickness for the pen and the rest for antialiasing; thickness 0 is Qt's hairline.
        const qreal reach = std::max<qreal>(Op.Stroke.Thickness, 1);
        area.adjust(-reach, -reach, reach, reach);
    }
    const qreal left = area.left() * FRatio, top = area.top() * FRatio;
    const qreal right = area.right() * FRatio, bottom = area.bottom() * FRatio;
    if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) || !std::isfinite(bottom))
        return image;
    // Add one pixel on every side: antialiasing may spill into the pixel next to an exact edge.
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
    // Consecutive lines with the same stroke go to the painter in one call. Qt still strokes each
    // line separately and restarts its dash pattern, exactly as one call per line would.
    QVarLengthArray<QLineF, 1024> run;
    const auto flush = [&] {
        Painter.drawLines(run.constData(), int(run.size()));
        run.clear();
    };
    std::optional<TStrokeBrush> penStroke;   // building a dashed pen costs more than drawing a short line
    for (auto op = From; op != To; ++op) {
        if (op->IsClear) {
            flush();
            // A clear replaces the pixels under it where the device supports that. A printer or a
            // PDF does not, but there the first clear has nothing under it anyway.
            const bool replaces = Painter.paintEngine()->hasFeature(QPaintEngine::PorterDuff);
            if (replaces)
                Painter.setCompositionMode(QPainter::CompositionMode_Source);
            Painter.fillRect(QRectF(QPointF(op->Rect.Left, op->Rect.Top), QPointF(op->Rect.Right, op->Rect.Bottom)),
                             QColor::fromRgba(op->Stroke.Color));
            if (replaces)
                Painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            continue;
        }
        if (penStroke != op->Stroke || Painter.opacity() != op->Opacity) {
            flush();
            QPen pen(QColor::fromRgba(op->Stroke.Color), op->Stroke.Thickness, Qt::SolidLine, Qt::FlatCap);
            if (const std::vector<double> dashes = DashPattern(op->Stroke.Dash); !dashes.empty())
                pen.setDashPattern(QList<qreal>(dashes.cbegin(), dashes.cend()));
            Painter.setPen(pen);
            Painter.setOpacity(op->Opacity);
            penStroke = op->Stroke;
        }
        run.append(QLineF(op->Pt1.X, op->Pt1.Y, op->Pt2.X, op->Pt2.Y));
    }
    flush();
}

void TImageCanvas::Paint(QImage &Target, TOps::const_iterator From, TOps::const_iterator To, const QRect &Area) const
{
    if (Area.isEmpty() || From == To)
        return;
    QPainter painter(&Target);
    // Every call passed here lies inside the area, so clipping to it removes nothing. With a clip,
    // however, Qt draws dotted lines about twice as fast (the tests check that the pixels agree).
    if (FMode == TMode::Incremental)
        painter.setClipRect(QRectF(QPointF(Area.topLeft()) / FRatio, QSizeF(Area.size()) / FRatio));
    PaintOps(painter, From, To);
}

namespace {
// Shortens a vertical dashed line to the rows [Top, Bottom) (logical units) by whole periods of
// its dash pattern, so every dash stays where it was and the painter only steps through the dashes
// of the band instead of the whole line. The coordinates stay exact (half units plus whole
// periods), so the pixels match those of the whole line. Any other call is returned unchanged.
template <typename TOp>
TOp CutToRows(TOp Op, double Top, double Bottom)
{
    const std::vector<double> dashes = DashPattern(Op.Stroke.Dash);
    if (Op.IsClear || dashes.empty() || Op.Pt1.X != Op.Pt2.X || Op.Stroke.Thickness < 1)
        return Op;
    double period = 0;
    for (const double dash : dashes)
        period += dash * Op.Stroke.Thickness;
    const double start = Op.Pt1.Y, end = Op.Pt2.Y, direction = end >= start ? 1 : -1;
    // The distances along the line at which the rows begin and end.
    const double near = direction > 0 ? Top - start : start - Bottom;
    const double far = direction > 0 ? Bottom - start : start - Top;
    const double length = std::abs(end - start);
    const double skip = std::floor(std::max(0.0, near) / period) * period;
    const double keep = std::min(length, std::ceil(std::max(0.0, far) / period) * period);
    if (skip >= keep || !std::isfinite(skip) || !std::isfinite(keep))
        return Op;
    Op.Pt1.Y = float(start + direction * skip);
    Op.Pt2.Y = float(start + direction * keep);
    return Op;
}
} // namespace

void TImageCanvas::PaintScene(QPainter &Painter) const
{
    Painter.save();
    Painter.setClipRect(QRectF(QPointF(0, 0), QSizeF(FImageSize)), Qt::IntersectClip);
    PaintOps(Painter, FPrevious.cbegin(), FPrevious.cend());
    Painter.restore();
}

bool TImageCanvas::PaintRows(QImage &Rows, int Top, QImage &Work) const
{
    if (Rows.isNull() || Rows.width() != FPixels.width() || Top < 0 || Top + Rows.height() > FPixels.height()
        || Rows.format() != QImage::Format_ARGB32_Premultiplied)
        return false;
    // Qt cuts a line that crosses the clip and paints the remainder, which may round differently
    // from the whole line. Dashes are short, so painting with a margin longer than any dash puts
    // every dash that reaches the wanted rows entirely inside the clip.
    double longest = 0;
    for (const TOp &op : FPrevious)
        if (!op.IsClear)
            for (const double dash : DashPattern(op.Stroke.Dash))
                longest = std::max(longest, (dash + 1) * std::max<double>(op.Stroke.Thickness, 1));
    const int margin = int(std::ceil(longest * FRatio)) + 3;
    const int from = std::max(0, Top - margin), to = std::min(FPixels.height(), Top + Rows.height() + margin);
    if (Work.width() != FPixels.width() || Work.height() < to - from || Work.format() != QImage::Format_ARGB32_Premultiplied) {
        // Make room for a margin on both sides, so the image serves any band of this height.
        Work = QImage(FPixels.width(), Rows.height() + 2 * margin, QImage::Format_ARGB32_Premultiplied);
        if (Work.isNull())
            return false;
    }
    std::memset(Work.bits(), 0, size_t(to - from) * size_t(Work.bytesPerLine()));
    {
        // The painter sees an image the size of the whole picture whose rows [from, to) are the
        // first rows of Work. It positions and dashes every call as on the whole image but writes
        // only inside the clip, which is those rows. (A clip does not change what a pixel receives.)
        QImage whole(Work.bits() - qsizetype(from) * Work.bytesPerLine(), FPixels.width(), FPixels.height(),
            Work.bytesPerLine(), Work.format());
        whole.setDevicePixelRatio(FRatio);
        const QRect rows(0, from, Work.width(), to - from);
        QPainter painter(&whole);
        painter.setClipRect(QRectF(QPointF(rows.topLeft()) / FRatio, QSizeF(rows.size()) / FRatio));
        const double top = from / FRatio, bottom = to / FRatio;
        TOps ops;
        for (const TOp &op : FPrevious)
            if (op.Area.intersects(rows))
                ops.push_back(CutToRows(op, top, bottom));
        PaintOps(painter, ops.cbegin(), ops.cend());
    }
    for (int y = 0; y < Rows.height(); ++y)
        std::memcpy(Rows.scanLine(y), Work.constScanLine(Top - from + y), size_t(Rows.width()) * 4);
    return true;
}

void TImageCanvas::CopyFromBase(const QRect &Area)
{
    const qsizetype stride = FImage.bytesPerLine();
    const uchar *from = FBase.constBits() + Area.left() * 4;
    uchar *to = FImage.bits() + Area.left() * 4;
    for (int y = Area.top(); y <= Area.bottom(); ++y)
        std::memcpy(to + y * stride, from + FBaseRows.Source(y) * stride, size_t(Area.width()) * 4);
}

namespace {
// The lines of a grid in one direction: evenly spaced, and all starting and ending at the same
// coordinates along their direction.
struct TLineSet {
    int Count = 0;
    double First = 0, Spacing = 0;   // position of the first line and the distance between lines
    double From = 0, To = 0;         // where every line starts and ends along its direction
};

// A sequence of calls that draws a grid: vertical lines, then horizontal ones, all with one stroke.
struct TGrid {
    size_t Calls = 0;
    TLineSet Verticals, Horizontals;
};

// Reads lines starting at From as long as they have From's stroke, are parallel to one axis (the
// y axis if Vertical), are evenly spaced, and start and end where the first line does.
template <typename TIterator> TIterator ReadLines(TIterator From, TIterator To, bool Vertical, TLineSet &Lines)
{
    const auto across = [Vertical](const TPointF &Pt) { return double(Vertical ? Pt.X : Pt.Y); };
    const auto along = [Vertical](const TPointF &Pt) { return double(Vertical ? Pt.Y : Pt.X); };
    auto op = From;
    for (; op != To; ++op) {
        const int i = int(op - From);
        if (op->IsClear || op->Stroke != From->Stroke || op->Opacity != From->Opacity
            || across(op->Pt1) != across(op->Pt2) || along(op->Pt1) == along(op->Pt2))
            break;
        if (i == 0) {
            Lines = {0, across(op->Pt1), 0, along(op->Pt1), along(op->Pt2)};
            continue;
        }
        if (along(op->Pt1) != Lines.From || along(op->Pt2) != Lines.To)
            break;
        if (i == 1)
            Lines.Spacing = across(op->Pt1) - Lines.First;
        if (!(Lines.Spacing > 0) || across(op->Pt1) != Lines.First + i * Lines.Spacing)
            break;
    }
    Lines.Count = int(op - From);
    return op;
}

template <typename TIterator> TGrid FindGrid(TIterator From, TIterator To)
{
    TGrid grid;
    const TIterator verticalsEnd = ReadLines(From, To, true, grid.Verticals);
    TIterator end = ReadLines(verticalsEnd, To, false, grid.Horizontals);
    if (grid.Verticals.Count > 0 && grid.Horizontals.Count > 0
        && (verticalsEnd->Stroke != From->Stroke || verticalsEnd->Opacity != From->Opacity)) {
        grid.Horizontals = {};
        end = verticalsEnd;
    }
    grid.Calls = size_t(end - From);
    return grid;
}

// Whether Qt handles this value, and the value shifted by any whole number of pixels, without
// rounding: true for a multiple of 1/64 well inside the range of a 26.6 fixed-point number.
bool IsExact(double Value)
{
    return std::abs(Value) < (1 << 16) && Value * 64 == std::floor(Value * 64);
}

// How the grid repeats along one axis within [From, To). Across are the lines that cross the axis
// (the verticals for x) and set the period; Along are the lines parallel to it, dashed with
// DashPeriod. Near the first and last crossing line and near the ends of the parallel lines, the
// pixels do not repeat their neighbours, so those areas, plus two pixels, are painted call by call.
TPixelRepeat Repeats(const TLineSet &Across, const TLineSet &Along, double Thickness,
                double DashPeriod, qreal Ratio, int From, int To)
{
    const double period = Across.Spacing * Ratio;
    if (Across.Count < 2 || period != std::floor(period) || !IsExact(Across.First) || !IsExact(Across.Spacing)
        || !IsExact(Across.First + Across.Count * Across.Spacing))
        return {};
    // How far a line before the first and a line after the last would reach.
    double first = (Across.First - Across.Spacing + Thickness / 2) * Ratio;
    double last = (Across.First + Across.Count * Across.Spacing - Thickness / 2) * Ratio;
    if (Along.Count > 0) {
        if (!IsExact(Along.From) || !IsExact(Along.To)
            || (DashPeriod > 0 && std::fmod(Across.Spacing, DashPeriod) != 0))
            return {};
        first = std::max(first, std::min(Along.From, Along.To) * Ratio);
        last = std::min(last, std::max(Along.From, Along.To) * Ratio);
    }
    const int start = std::max(From, int(std::ceil(first)) + 2);
    const int count = (std::min(To, int(std::floor(last)) - 2) - start) / int(period);
    // A single period gains nothing.
    return count >= 2 ? TPixelRepeat{start, int(period), count} : TPixelRepeat{};
}

// Shortens a dotted line parallel to an axis to the part within Reach (logical units). The new
// start is a whole number of dash periods after the old one, so the dashes fall exactly where
// they did on the whole line, and the painter steps through a few dashes instead of all of them.
template <typename TLine> TLine Shortened(TLine Line, const QRectF &Reach, double DashPeriod)
{
    const bool vertical = Line.Pt1.X == Line.Pt2.X;
    float &start = vertical ? Line.Pt1.Y : Line.Pt1.X;
    float &end = vertical ? Line.Pt2.Y : Line.Pt2.X;
    // Leave a line alone if it has far more dashes than the painter would ever draw.
    if (!(DashPeriod > 0) || std::abs(end - start) / DashPeriod > 4096)
        return Line;
    const double low = vertical ? Reach.top() : Reach.left(), high = vertical ? Reach.bottom() : Reach.right();
    const double direction = end > start ? 1 : -1;
    // The distances from the line's start to where Reach begins and ends.
    const double from = direction > 0 ? low - start : start - high;
    const double to = direction > 0 ? high - start : start - low;
    const double skip = std::floor(std::max(0.0, from) / DashPeriod) * DashPeriod;
    const double keep = std::ceil(std::max(0.0, to) / DashPeriod) * DashPeriod;
    if (keep < std::abs(end - start))
        end = float(start + direction * keep);
    start = float(start + direction * skip);
    return Line;
}

// Repeats the first Size bytes at Row until Total bytes are filled, doubling the copied block
// each time.
void Repeat(uchar *Row, size_t Size, size_t Total)
{
    for (size_t done = Size; done < Total; done += std::min(done, Total - done))
        std::memcpy(Row + done, Row, std::min(done, Total - done));
}
} // namespace

TPixelRepeat TImageCanvas::PaintBackground(QImage &Target, TOps::const_iterator Clear, TOps::const_iterator End) const
{
    const QRect area = Target.rect();
    TPixelRepeat columns, rows;
    double dashPeriod = 0;
    if (End - Clear == 1) {
        rows = {area.top(), 1, area.height()};   // only a clear: every row is the same
    } else {
        const TGrid grid = FindGrid(Clear + 1, End);
        const TStrokeBrush &stroke = (Clear + 1)->Stroke;
        if (Clear + 1 + qsizetype(grid.Calls) == End && stroke.Thickness > 0 && IsExact(stroke.Thickness)
            && IsExact(FRatio)) {
            const std::vector<double> pattern = DashPattern(stroke.Dash);
            dashPeriod = std::accumulate(pattern.cbegin(), pattern.cend(), 0.0) * stroke.Thickness;
            columns = Repeats(grid.Verticals, grid.Horizontals, stroke.Thickness, dashPeriod, FRatio, area.left(),
                              area.right() + 1);
            rows = Repeats(grid.Horizontals, grid.Verticals, stroke.Thickness, dashPeriod, FRatio, area.top(),
                           area.bottom() + 1);
        }
    }

    if (columns.Count == 0 && rows.Count == 0) {
        Paint(Target, Clear, End, area);
        return rows;
    }
    // Every pixel gets the full colour of the clear, taken from the middle pixel of a 3 x 3 image.
    // (Along the right edge of a clip or of the image, Qt blends a clear that extends beyond it a
    // little, so the pieces are filled directly instead of by the painter.)
    TOps clear{*Clear};
    clear.front().Rect = {-1, -1, 4, 4};
    QImage pixels(3, 3, Target.format());
    pixels.fill(Qt::transparent);
    {
        QPainter painter(&pixels);
        PaintOps(painter, clear.cbegin(), clear.cend());
    }
    const QRgb cleared = reinterpret_cast<const QRgb *>(pixels.constScanLine(1))[1];   // premultiplied
    uchar *bits = Target.bits();
    const qsizetype stride = Target.bytesPerLine();
    // Paint every piece outside the repeats, and the first period of each repeat, call by call with
    // the lines that reach the piece, shortened to it.
    TOps ops;
    const auto distinctRows = rows.Distinct(area.top(), area.bottom() + 1);
    for (const auto &[top, bottom] : distinctRows)
        for (const auto &[left, right] : columns.Distinct(area.left(), area.right() + 1)) {
            const QRect piece(QPoint(left, top), QPoint(right - 1, bottom - 1));
            for (int y = top; y < bottom; ++y)
                std::fill_n(reinterpret_cast<QRgb *>(bits + y * stride) + left, right - left, cleared);
            // Include two pixels around the piece, for antialiasing that spills into it.
            const QRectF reach(QPointF(piece.topLeft() - QPoint(2, 2)) / FRatio,
                               QSizeF(piece.size() + QSize(4, 4)) / FRatio);
            ops.clear();
            for (auto op = Clear + 1; op != End; ++op)
                if (op->Area.intersects(piece))
                    ops.push_back(Shortened(*op, reach, dashPeriod));
            Paint(Target, ops.cbegin(), ops.cend(), piece);
        }
    // Copy the first period of each painted row across the rest of the row.
    if (columns.Count > 0)
        for (const auto &[top, bottom] : distinctRows)
            for (int y = top; y < bottom; ++y)
                Repeat(bits + y * stride + columns.First * 4, size_t(columns.Period) * 4,
                       size_t(columns.Count * columns.Period) * 4);
    return rows;
}

void TImageCanvas::EndScene()
{
    if (!FInScene)
        return;
    FInScene = false;
    const QRect whole = FImage.rect();
    const QRectF logical(QPointF(0, 0), QSizeF(FPixels) / FRatio);
    const TOp *first = FScene.empty() ? nullptr : &FScene.front();
    const bool clearsAll = first && first->IsClear
        && QRectF(QPointF(first->Rect.Left, first->Rect.Top), QPointF(first->Rect.Right, first->Rect.Bottom))
               .contains(logical);
    FOpaque = clearsAll && qAlpha(first->Stroke.Color) == 255;
    if (FMode == TMode::Record) {
        FDamage = QRect(QPoint(0, 0), FImageSize);
        FPrevious.swap(FScene);
        return;
    }

    if (FMode == TMode::Whole || !clearsAll) {
        // The previous contents show through, so no base layer can stand in for them.
        Image();
        Paint(FImage, FScene.cbegin(), FScene.cend(), whole);
        FBaseValid = false;
        FDamage = QRect(QPoint(0, 0), FImageSize);
        FPrevious.swap(FScene);
        return;
    }

    // The number of calls at the start of this scene that equal those of the previous scene.
    const size_t common = FBaseValid
        ? size_t(std::mismatch(FScene.cbegin(), FScene.cend(), FPrevious.cbegin(), FPrevious.cend()).first
                 - FScene.cbegin())
        : 0;
    // The scene's background: its first call, which clears everything, and a grid right after it.
    const size_t background = 1 + FindGrid(FScene.cbegin() + 1, FScene.cend()).Calls;
    QRect damage;
    if (FBaseValid && common >= FBaseOps && FBaseOps == background) {
        // The base layer is still valid. Outside the areas that the remaining calls of either scene
        // touch, the image already shows this scene.
        damage = Bounds(FPrevious.cbegin() + common, FPrevious.cend()) | Bounds(FScene.cbegin() + common, FScene.cend());
    } else {
        // Paint a new base layer. This scene's first call clears everything, so nothing of the old
        // image is needed.
        if (FBase.size() != FImage.size() || FBase.devicePixelRatio() != FRatio)
            FBase = ImageOn(FBaseMemory, FBase, FImage.size(), FRatio);
        FBaseOps = background;
        FBaseRows = PaintBackground(FBase, FScene.cbegin(), FScene.cbegin() + qsizetype(FBaseOps));
        FBaseValid = true;
        damage = whole;
    }
    // Restore the damaged area from the base layer, then paint the rest of the scene over it.
    // (After a geometry change, the base is new and the whole image is damaged.)
    CopyFromBase(damage);
    FImageUnset = false;
    Paint(FImage, FScene.cbegin() + qsizetype(FBaseOps), FScene.cend(), damage);
    FDamage = QRectF(QPointF(damage.topLeft()) / FRatio, QSizeF(damage.size()) / FRatio).toAlignedRect();
    FPrevious.swap(FScene);
}
