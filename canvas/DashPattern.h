#pragma once

#include "Types.h"

#include <vector>

// The dash pattern of a stroke as alternating on and off lengths, in units of the stroke's
// thickness. Every canvas uses it, and each line starts the pattern from the beginning. Empty for
// a solid stroke.
inline std::vector<double> DashPattern(TStrokeDash Dash)
{
    switch (Dash) {
    case TStrokeDash::Solid: break;
    case TStrokeDash::Dash: return {3, 1};
    case TStrokeDash::Dot: return {1, 1};
    case TStrokeDash::DashDot: return {3, 1, 1, 1};
    case TStrokeDash::DashDotDot: return {3, 1, 1, 1, 1, 1};
    }
    return {};
}
