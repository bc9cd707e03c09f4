#pragma once

#include "Types.h"

#include <array>
#include <cmath>
#include <vector>

// The geometry of the picture as pure functions, with no drawing and no state.

struct TPointD {
    double X = 0;
    double Y = 0;
};

struct TLineF {
    TPointF Pt1;
    TPointF Pt2;
};

// The curve is sampled at i = 0..628, with t one degree apart: 628 chords over about 1.74 turns.
constexpr int CurveSamples = 629;

// Sample i of the epitrochoid with fixed-circle radius a, rolling-circle radius b and pen
// distance a, scaled by c about Centre.
TPointD CurvePoint(int i, double a, double b, double c, TPointD Centre);

// All samples as the picture draws them, in single precision. A coordinate too large for a float
// becomes infinite.
std::array<TPointF, CurveSamples> CurvePoints(double a, double b, double c, TPointD Centre);

// Parameters set from code may be degenerate (b = 0, infinities). No chord is drawn to or from a
// point that is not finite.
inline bool IsFinite(TPointF Point)
{
    return std::isfinite(Point.X) && std::isfinite(Point.Y);
}

constexpr int GridSpacing = 20;

// The lines of the dotted grid over the drawing area (0, 0)..(Width, Height), vertical lines first.
// Each line runs through the middle of a pixel column or row, so a line one unit wide covers whole
// pixels.
std::vector<TLineF> GridLines(float Width, float Height);
