#pragma once

#include "Types.h"

#include <vector>

// A stroke's dashes, on and off, in units of its thickness, as every canvas draws them; each
// line starts the pattern afresh. Empty for a solid stroke.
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
