#pragma once

#include <cstdint>

// The plain types a picture is drawn with: colours, points, rectangles and strokes.

// 0xAARRGGBB: alpha in the top byte, then red, green, blue (the same layout as QRgb).
using TAlphaColor = std::uint32_t;

namespace TAlphaColors {
constexpr TAlphaColor Black = 0xFF000000;
constexpr TAlphaColor Blueviolet = 0xFF8A2BE2;
constexpr TAlphaColor Ghostwhite = 0xFFF8F8FF;
} // namespace TAlphaColors

// A point in logical units, with the origin at the top-left of the window's client area and y
// pointing down.
struct TPointF {
    float X = 0;
    float Y = 0;
    bool operator==(const TPointF &) const = default;
};

struct TRectF {
    float Left = 0;
    float Top = 0;
    float Right = 0;
    float Bottom = 0;
    bool operator==(const TRectF &) const = default;
};

enum class TBrushKind { None, Solid };
enum class TStrokeDash { Solid, Dash, Dot, DashDot, DashDotDot };

struct TStrokeBrush {
    TBrushKind Kind = TBrushKind::Solid;
    TAlphaColor Color = TAlphaColors::Black;
    TStrokeDash Dash = TStrokeDash::Solid;
    float Thickness = 1;
    bool operator==(const TStrokeBrush &) const = default;
};
