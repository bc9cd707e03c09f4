#pragma once

#include "Types.h"

#include <vector>

// The picture as a pen plotter or a cutter takes it: solid lines alone, in layers, every point
// inside the drawing area (0, 0)..(Width, Height). render/ makes it, a file writer writes it.

// Points joined by straight strokes, at least two.
using TPolyline = std::vector<TPointF>;

struct TPlotterLayer {
    TAlphaColor Color = TAlphaColors::Black;
    std::vector<TPolyline> Lines;
};

struct TPlotterDrawing {
    float Width = 0;
    float Height = 0;
    bool ShowGrid = false;
    TPlotterLayer Grid;   // one two-point line for each grid line that lies in the area
    TPlotterLayer Curve;   // one line for each continuous run of the curve's chords
};
