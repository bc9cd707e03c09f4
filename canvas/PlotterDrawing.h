#pragma once

#include "Types.h"

#include <vector>

// The picture in the form a pen plotter or a cutter takes it: only solid lines, grouped in layers,
// with every point inside the drawing area (0, 0)..(Width, Height). render/ builds it and a file
// writer writes it out.

// At least two points, joined by straight lines.
using TPolyline = std::vector<TPointF>;

struct TPlotterLayer {
    TAlphaColor Color = TAlphaColors::Black;
    std::vector<TPolyline> Lines;
};

struct TPlotterDrawing {
    float Width = 0;
    float Height = 0;
    bool ShowGrid = false;
    TPlotterLayer Grid;   // one two-point line for each grid line inside the area
    TPlotterLayer Curve;   // one polyline for each unbroken run of the curve's chords
};
