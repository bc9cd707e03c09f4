/*
 * Rounds a number to its stored form before checking its range, so the value tested is the value
 * kept, and derives the drawn picture from the stored values.
 */
#include "Settings.h"

#include <cmath>
#include <limits>

float SingleValue(double Value)
{
    // Converting a double outside the float range to float is undefined behaviour, so return
    // infinity explicitly, which is what rounding would give.
    if (std::isnan(Value))
        return std::numeric_limits<float>::quiet_NaN();
    if (std::fabs(Value) > double(std::numeric_limits<float>::max()))
        return Value > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    const float single = float(Value);
    return std::fpclassify(single) == FP_ZERO || std::fpclassify(single) == FP_SUBNORMAL ? 0.f : single;
}

std::optional<float> SettingValue(const TSettingRange &Range, double Value)
{
    const float single = SingleValue(Value);
    // Written as a negated test because NaN fails both comparisons and is refused this way.
    // 30.0000001 has already been rounded to 30, so it passes a maximum of 30.
    if (!(single >= Range.Min && single <= Range.Max))
        return std::nullopt;
    return single;
}

bool InRange(const TSettingRange &Range, double Value)
{
    return SettingValue(Range, Value).has_value();
}

TPicture PictureOf(const TSettings &Settings, float PanelWidth)
{
    TPicture picture;
    picture.a = Settings.X;
    // Widened before dividing: 20 gives the double nearest 0.2, not the coarser single-precision
    // one.
    picture.b = double(Settings.Y) / 100;
    picture.c = double(Settings.Distance) / 10;
    picture.GridColor = Settings.GridColor;
    picture.CurveColor = Settings.CurveColor;
    picture.BackgroundColor = Settings.BackgroundColor;
    picture.ShowGrid = Settings.Grid;
    picture.PanelWidth = PanelWidth;
    return picture;
}
