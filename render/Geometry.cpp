#include "Geometry.h"

#include <array>
#include <cmath>
#include <numbers>

namespace {
double Degrees(int i)
{
    return i * std::numbers::pi / 180;
}

// The cosine and sine of t for every sample, computed once; they are the same values a fresh
// computation gives. Only the terms in k depend on the parameters, so this halves the
// trigonometry of a redraw.
struct TAngles {
    std::array<double, CurveSamples> Cos, Sin;
    TAngles()
    {
        for (int i = 0; i < CurveSamples; ++i) {
            Cos[size_t(i)] = std::cos(Degrees(i));
            Sin[size_t(i)] = std::sin(Degrees(i));
        }
    }
};
} // namespace

TPointD CurvePoint(int i, double a, double b, double c, TPointD Centre)
{
    static const TAngles angles;
    const bool sampled = i >= 0 && i < CurveSamples;
    const double t = Degrees(i);
    const double s = a + b;
    const double k = s * t / b;
    const double x = s * (sampled ? angles.Cos[size_t(i)] : std::cos(t)) - a * std::cos(k);
    const double y = s * (sampled ? angles.Sin[size_t(i)] : std::sin(t)) - a * std::sin(k);
    return {Centre.X + c * x, Centre.Y + c * y};
}

std::array<TPointF, CurveSamples> CurvePoints(double a, double b, double c, TPointD Centre)
{
    std::array<TPointF, CurveSamples> points;
    for (int i = 0; i < CurveSamples; ++i) {
        const TPointD point = CurvePoint(i, a, b, c, Centre);
        points[size_t(i)] = {float(point.X), float(point.Y)};
    }
    return points;
}

std::vector<TLineF> GridLines(float Width, float Height)
{
    std::vector<TLineF> lines;
    if (!(Width > 0 && Height > 0))
        return lines;
    for (int g = 0; g <= Width; g += GridSpacing)
        lines.push_back({{g + 0.5f, 0.5f}, {g + 0.5f, Height}});
    for (int g = 0; g <= Height; g += GridSpacing)
        lines.push_back({{0.5f, g + 0.5f}, {Width, g + 0.5f}});
    return lines;
}
