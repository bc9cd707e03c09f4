#pragma once

#include "Types.h"

#include <array>
#include <cmath>
#include <vector>

// The pure geometry of the picture: no drawing, no state.

struct TPointD {
    double X = 0;
    double Y = 0;
};

struct TLineF {
    TPointF Pt1;
    TPointF Pt2;
};

// Samples 0..628, one degree of t apart: 628 chords over about 1.74 turns.
constexpr int CurveSamples = 629;

// Sample i of the epitrochoid with fixed-circle radius a, rolling-circle radius b and pen
// distance a, scaled by c about Centre.
TPointD CurvePoint(int i, double a, double b, double c, TPointD Centre);

// Every sample as the picture draws it, in single precision: one too far for a float is infinite.
std::array<TPointF, CurveSamples> CurvePoints(double a, double b, double c, TPointD Centre);

// Parameters set from code may be degenerate (b = 0, infinities): no chord goes to or from a
// point that is not finite.
inline bool IsFinite(TPointF Point)
{
    return std::isfinite(Point.X) && std::isfinite(Point.Y);
}

constexpr int GridSpacing = 20;

// The dotted grid over the drawing area (0, 0)..(Width, Height): vertical lines first, each on
// the middle of a pixel column, so that a one-unit line covers whole pixels.
std::vector<TLineF> GridLines(float Width, float Height);
