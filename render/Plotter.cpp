#include "Plotter.h"

#include <algorithm>

std::optional<TClippedSegment> ClipSegment(TPointD Pt1, TPointD Pt2, double Width, double Height)
{
    // Liang–Barsky clipping: the segment is Pt1 + t (Pt2 - Pt1) for 0 <= t <= 1, and each edge
    // keeps the values of t where p t <= q.
    const double dx = Pt2.X - Pt1.X, dy = Pt2.Y - Pt1.Y;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {Pt1.X, Width - Pt1.X, Pt1.Y, Height - Pt1.Y};
    double t1 = 0, t2 = 1;
    for (int edge = 0; edge < 4; ++edge) {
        if (p[edge] == 0) {
            if (q[edge] < 0)
                return std::nullopt;   // parallel to the edge and outside it
        } else if (p[edge] < 0) {
            t1 = std::max(t1, q[edge] / p[edge]);
        } else {
            t2 = std::min(t2, q[edge] / p[edge]);
        }
    }
    const bool point = dx == 0 && dy == 0;
    if (t1 > t2 || (t1 == t2 && !point))
        return std::nullopt;
    // Clamp, so that a cut end lies exactly on the edge whatever the rounding of t.
    const auto at = [&](double t) {
        return TPointD {std::clamp(Pt1.X + t * dx, 0.0, Width), std::clamp(Pt1.Y + t * dy, 0.0, Height)};
    };
    return TClippedSegment {t1 > 0 ? at(t1) : Pt1, t2 < 1 ? at(t2) : Pt2, t1 > 0, t2 < 1};
}

namespace {
TPointD Double(TPointF Point)
{
    return {Point.X, Point.Y};
}

TPointF Single(TPointD Point)
{
    return {float(Point.X), float(Point.Y)};
}
}   // namespace

std::vector<TPolyline> ClippedRuns(std::span<const TPointF> Points, float Width, float Height)
{
    std::vector<TPolyline> runs;
    bool joined = false;   // whether the last run ends at the previous point without a cut
    for (size_t i = 1; i < Points.size(); ++i) {
        const TPointF from = Points[i - 1], to = Points[i];
        const auto piece
            = IsFinite(from) && IsFinite(to) ? ClipSegment(Double(from), Double(to), Width, Height) : std::nullopt;
        if (!piece) {
            joined = false;
            continue;
        }
        if (!joined || piece->Cut1)
            runs.push_back({Single(piece->Pt1)});
        runs.back().push_back(Single(piece->Pt2));
        joined = !piece->Cut2;
    }
    return runs;
}

TPlotterDrawing PlotterDrawing(const TPicture &Picture, float Width, float Height)
{
    TPlotterDrawing drawing {Width, Height, Picture.ShowGrid, {Picture.GridColor, {}}, {Picture.CurveColor, {}}};
    if (Picture.ShowGrid)
        for (const TLineF &line : GridLines(Width, Height)) {
            const auto piece = ClipSegment(Double(line.Pt1), Double(line.Pt2), Width, Height);
            // Skip a line that lies on an edge: half of its width would be drawn outside the area.
            if (piece && !(piece->Pt1.X == piece->Pt2.X && (piece->Pt1.X == 0 || piece->Pt1.X == Width))
                && !(piece->Pt1.Y == piece->Pt2.Y && (piece->Pt1.Y == 0 || piece->Pt1.Y == Height)))
                drawing.Grid.Lines.push_back({Single(piece->Pt1), Single(piece->Pt2)});
        }
    const auto points = CurvePoints(Picture.a, Picture.b, Picture.c, {Width / 2.0, Height / 2.0});
    drawing.Curve.Lines = ClippedRuns(points, Width, Height);
    return drawing;
}
