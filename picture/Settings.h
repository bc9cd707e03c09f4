#pragma once

#include "Redraw.h"
#include "Types.h"

#include <QSize>

#include <optional>

// The settings a picture is drawn with, in the units the sliders, the check box and the colour
// pickers hold them and the settings record stores them: X值 = a, Y值 = b × 100, 视距 = c × 10.
// They are the one truth of a picture: the window keeps them, the command line reads them, and
// the picture drawn is derived from them (PictureOf).
struct TSettings {
    float X = 15;
    float Y = 20;
    float Distance = 50;
    bool Grid = false;
    TAlphaColor GridColor = TAlphaColors::Ghostwhite;
    TAlphaColor CurveColor = TAlphaColors::Blueviolet;
    TAlphaColor BackgroundColor = TAlphaColors::Black;
    bool operator==(const TSettings &) const = default;
};

// The range a setting may have: its slider's.
struct TSettingRange {
    const char *Name;   // the slider's caption, in UTF-8
    float Min, Max;
};
inline constexpr TSettingRange XRange {"X值", 0, 30};
inline constexpr TSettingRange YRange {"Y值", 1, 100};
inline constexpr TSettingRange DistanceRange {"视距", 1, 100};

// A number as a setting keeps it: rounded to the nearest single-precision value, with -0 and a
// number too small for a normal single-precision one (an underflow) as 0. Infinite beyond single
// precision, NaN for NaN.
float SingleValue(double Value);
// The one rule for a setting's number, wherever it comes from (an option, the settings record, a
// value typed in the panel): rounded by SingleValue, then checked against the range. None outside
// it, NaN and the infinities included.
std::optional<float> SettingValue(const TSettingRange &Range, double Value);
// Whether SettingValue takes the number.
bool InRange(const TSettingRange &Range, double Value);

// The drawing area a picture states in its settings record, in logical pixels a side: the sides
// --size takes.
inline constexpr int DrawingSideLimit = 65535;
inline constexpr TSettingRange DrawingWidthRange {"drawingWidth", 1, DrawingSideLimit};
inline constexpr TSettingRange DrawingHeightRange {"drawingHeight", 1, DrawingSideLimit};

// The window's drawing area as it opens (its client area less the settings panel), which the
// command line draws by default.
inline constexpr QSize OpeningDrawingSize {546, 514};

// The picture the settings draw: a = X值, b = Y值 / 100, c = 视距 / 10, in double from the
// single-precision values; PanelWidth is the part of the canvas right of the drawing area.
TPicture PictureOf(const TSettings &Settings, float PanelWidth = 0);
