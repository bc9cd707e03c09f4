#pragma once

#include "Geometry.h"
#include "PlotterDrawing.h"
#include "Redraw.h"

#include <optional>
#include <span>

// The picture for a pen plotter or a cutter: the lines of the on-screen picture, drawn solid and
// cut geometrically at the edges of the drawing area, so that a device that ignores clipping
// draws nothing outside it.

// The part of a segment inside the rectangle (0, 0)..(Width, Height), edges included: its end
// points (on the edge where the segment was cut) and whether each end was cut. No value if the
// segment misses the rectangle or only touches it at one point. The ends must be finite.
struct TClippedSegment {
    TPointD Pt1, Pt2;
    bool Cut1 = false, Cut2 = false;
};
std::optional<TClippedSegment> ClipSegment(TPointD Pt1, TPointD Pt2, double Width, double Height);

// The chords between consecutive points, cut at the edges of the rectangle and joined into
// polylines. A polyline ends where the chords leave the rectangle or reach a point that is not
// finite (no chord goes to or from such a point), and a new one starts where they come back.
std::vector<TPolyline> ClippedRuns(std::span<const TPointF> Points, float Width, float Height);

// The picture on a drawing area of Width x Height: the grid lines that lie inside it (none on or
// beyond its edges) and the curve's polylines, with their colours.
TPlotterDrawing PlotterDrawing(const TPicture &Picture, float Width, float Height);
