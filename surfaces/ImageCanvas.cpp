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

// Bytes an image of a similar size can take over: the kernel takes far longer to hand out and
// clear a fresh page than the painter takes to fill it, so a resize had better touch none.
struct TPixelMemory {
    std::unique_ptr<uchar[]> Bytes;
    size_t Size = 0;
};

// An image of the size on Memory's bytes when they are enough, yet not twice as many as needed
// (a window maximised once does not keep its memory), and no one but Current sees them; else on
// new ones. The image keeps its bytes alive, and so does every copy of it.
static QImage ImageOn(std::shared_ptr<TPixelMemory> &Memory, const QImage &Current, QSize Pixels, qreal Ratio)
{
    // An empty image is null and would never call its cleanup: it holds no bytes at all.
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
            // A clear replaces what is under it where the device can (not on paper or in a PDF,
            // whose first clear lies over nothing anyway).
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
    // Every call given here lies inside the area, so a clip to it cuts nothing; yet with a clip
    // Qt steps through dotted lines about twice as fast (the tests check that the pixels agree).
    if (FMode == TMode::Incremental)
        painter.setClipRect(QRectF(QPointF(Area.topLeft()) / FRatio, QSizeF(Area.size()) / FRatio));
    PaintOps(painter, From, To);
}

namespace {
// A vertical dashed line cut to the rows [Top, Bottom) (logical units) by whole periods of its
// dash pattern, so that every dash keeps its place: the painter then walks the dashes of the
// band, not of the whole line. The coordinates stay exact (half units and whole periods), so the
// pixels are those of the whole line. Any other line is left whole.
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
    // How far along the line the rows begin and end.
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
    // Qt cuts a line that crosses the clip and paints what is left, which may round differently
    // from the whole line. Dashes are short: painted with a margin of rows longer than any dash,
    // every dash that reaches the rows wanted lies inside the clip whole.
    double longest = 0;
    for (const TOp &op : FPrevious)
        if (!op.IsClear)
            for (const double dash : DashPattern(op.Stroke.Dash))
                longest = std::max(longest, (dash + 1) * std::max<double>(op.Stroke.Thickness, 1));
    const int margin = int(std::ceil(longest * FRatio)) + 3;
    const int from = std::max(0, Top - margin), to = std::min(FPixels.height(), Top + Rows.height() + margin);
    if (Work.width() != FPixels.width() || Work.height() < to - from || Work.format() != QImage::Format_ARGB32_Premultiplied) {
        // Room for a margin on either side, wherever the rows are: it serves any rows of this height.
        Work = QImage(FPixels.width(), Rows.height() + 2 * margin, QImage::Format_ARGB32_Premultiplied);
        if (Work.isNull())
            return false;
    }
    std::memset(Work.bits(), 0, size_t(to - from) * size_t(Work.bytesPerLine()));
    {
        // The painter sees an image of the whole picture's size whose rows [from, to) are the first
        // of Work: it places and dashes every call as on the whole image, and writes only within the
        // clip, which is those rows. (A clip does not change what a pixel receives.)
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
// Lines of one direction in a grid: evenly spaced across it and sharing one extent along it.
struct TLineSet {
    int Count = 0;
    double First = 0, Spacing = 0;   // across: where the first line lies and the step to the next
    double From = 0, To = 0;         // along: where every line starts and ends
};

// A run of calls that draws a grid: vertical lines, then horizontal ones, in one stroke.
struct TGrid {
    size_t Calls = 0;
    TLineSet Verticals, Horizontals;
};

// Reads lines from From while they are in From's stroke, parallel to one axis (Vertical: to y),
// evenly spaced across it, and start and end where the first line does along it.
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

// Whether Qt computes this value, and every whole-pixel shift of it, without rounding: a
// multiple of 1/64 well inside the range of a 26.6 fixed-point number.
bool IsExact(double Value)
{
    return std::abs(Value) < (1 << 16) && Value * 64 == std::floor(Value * 64);
}

// How the grid repeats along one axis within [From, To): Across are the lines that cross the axis
// (verticals for x) and set the period, Along the lines that run along it, dashed with DashPeriod.
// Near the first and last crossing line and near the ends of the lines along, the picture is not
// a repeat of its neighbour: two pixels beyond everything that differs are left to the exact path.
TPixelRepeat Repeats(const TLineSet &Across, const TLineSet &Along, double Thickness,
                double DashPeriod, qreal Ratio, int From, int To)
{
    const double period = Across.Spacing * Ratio;
    if (Across.Count < 2 || period != std::floor(period) || !IsExact(Across.First) || !IsExact(Across.Spacing)
        || !IsExact(Across.First + Across.Count * Across.Spacing))
        return {};
    // Where the line before the first and the one after the last would reach.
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
    // One period alone gains nothing.
    return count >= 2 ? TPixelRepeat{start, int(period), count} : TPixelRepeat{};
}

// The part of a dotted line parallel to an axis that lies within Reach (logical units), from a
// whole number of dash periods after its start so that its dashes fall exactly where the whole
// line's do: the painter then walks a few dashes, not all of them.
template <typename TLine> TLine Shortened(TLine Line, const QRectF &Reach, double DashPeriod)
{
    const bool vertical = Line.Pt1.X == Line.Pt2.X;
    float &start = vertical ? Line.Pt1.Y : Line.Pt1.X;
    float &end = vertical ? Line.Pt2.Y : Line.Pt2.X;
    // Far beyond what the painter would ever dash; such a line is left as it is.
    if (!(DashPeriod > 0) || std::abs(end - start) / DashPeriod > 4096)
        return Line;
    const double low = vertical ? Reach.top() : Reach.left(), high = vertical ? Reach.bottom() : Reach.right();
    const double direction = end > start ? 1 : -1;
    // Distances along the line, from its start, to where the reach begins and ends.
    const double from = direction > 0 ? low - start : start - high;
    const double to = direction > 0 ? high - start : start - low;
    const double skip = std::floor(std::max(0.0, from) / DashPeriod) * DashPeriod;
    const double keep = std::ceil(std::max(0.0, to) / DashPeriod) * DashPeriod;
    if (keep < std::abs(end - start))
        end = float(start + direction * keep);
    start = float(start + direction * skip);
    return Line;
}

// Repeats the first Size bytes at Row until Total bytes are filled, doubling what each copy takes.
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
        rows = {area.top(), 1, area.height()};   // a clear alone: every row is alike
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
    // Every pixel takes the clear's colour in full, as the middle one of three by three does.
    // (Along the right edge of a clip or of the image, Qt blends a clear reaching beyond it a
    // little, so the pieces are not cleared by the painter.)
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
    // Call by call: every piece outside the repeats, and the first period of each, with the lines
    // that reach the piece, shortened to it.
    TOps ops;
    const auto distinctRows = rows.Distinct(area.top(), area.bottom() + 1);
    for (const auto &[top, bottom] : distinctRows)
        for (const auto &[left, right] : columns.Distinct(area.left(), area.right() + 1)) {
            const QRect piece(QPoint(left, top), QPoint(right - 1, bottom - 1));
            for (int y = top; y < bottom; ++y)
                std::fill_n(reinterpret_cast<QRgb *>(bits + y * stride) + left, right - left, cleared);
            // Two pixels beyond the piece, for the antialiasing of what falls into it.
            const QRectF reach(QPointF(piece.topLeft() - QPoint(2, 2)) / FRatio,
                               QSizeF(piece.size() + QSize(4, 4)) / FRatio);
            ops.clear();
            for (auto op = Clear + 1; op != End; ++op)
                if (op->Area.intersects(piece))
                    ops.push_back(Shortened(*op, reach, dashPeriod));
            Paint(Target, ops.cbegin(), ops.cend(), piece);
        }
    // Each painted row repeats its first period across.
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
        // What was there before shows through: no layer can stand in for it.
        Image();
        Paint(FImage, FScene.cbegin(), FScene.cend(), whole);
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
    // The scene's background: its first call, which clears everything, and a grid right after.
    const size_t background = 1 + FindGrid(FScene.cbegin() + 1, FScene.cend()).Calls;
    QRect damage;
    if (FBaseValid && common >= FBaseOps && FBaseOps == background) {
        // The base layer still holds. Outside what the rest of either scene touches, the image
        // already is this scene.
        damage = Bounds(FPrevious.cbegin() + common, FPrevious.cend()) | Bounds(FScene.cbegin() + common, FScene.cend());
    } else {
        // A new base: this scene's first call clears everything, so it owes nothing to the old one.
        if (FBase.size() != FImage.size() || FBase.devicePixelRatio() != FRatio)
            FBase = ImageOn(FBaseMemory, FBase, FImage.size(), FRatio);
        FBaseOps = background;
        FBaseRows = PaintBackground(FBase, FScene.cbegin(), FScene.cbegin() + qsizetype(FBaseOps));
        FBaseValid = true;
        damage = whole;
    }
    // The damaged area starts again from the base, then takes the rest of the scene. (After a
    // new geometry, the base is new and the damage is everything.)
    CopyFromBase(damage);
    FImageUnset = false;
    Paint(FImage, FScene.cbegin() + qsizetype(FBaseOps), FScene.cend(), damage);
    FDamage = QRectF(QPointF(damage.topLeft()) / FRatio, QSizeF(damage.size()) / FRatio).toAlignedRect();
    FPrevious.swap(FScene);
}
