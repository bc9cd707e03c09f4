#include "Geometry.h"

#include <cmath>
#include <numbers>

TPointD CurvePoint(int i, double a, double b, double c, TPointD Centre)
{
    const double t = i * std::numbers::pi / 180;
    const double s = a + b;
    const double k = s * t / b;
    const double x = s * std::cos(t) - a * std::cos(k);
    const double y = s * std::sin(t) - a * std::sin(k);
    return {Centre.X + c * x, Centre.Y + c * y};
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
