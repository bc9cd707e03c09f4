#pragma once

#include "Redraw.h"
#include "Types.h"

#include <QSize>

#include <optional>

// The settings a picture is drawn with, in the units of the sliders, the check box and the colour
// pickers, which the settings record also uses: X值 = a, Y值 = b × 100, 视距 = c × 10. They are
// the only source of a picture's state: the window keeps them, the command line reads them, and
// the drawn picture is derived from them (PictureOf).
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

// The allowed range of a setting, which is its slider's range.
struct TSettingRange {
    const char *Name;   // the slider's caption, in UTF-8
    float Min, Max;
};
inline constexpr TSettingRange XRange {"X值", 0, 30};
inline constexpr TSettingRange YRange {"Y值", 1, 100};
inline constexpr TSettingRange DistanceRange {"视距", 1, 100};

// Converts a number to the form a setting stores: rounded to the nearest single-precision value,
// with -0 and values too small for a normal float (underflow) turned into 0. Values beyond the
// float range become infinite, and NaN stays NaN.
float SingleValue(double Value);
// The single rule for a setting's value, wherever it comes from (a command line option, the
// settings record, a value typed in the panel): rounded by SingleValue, then checked against the
// range. Returns no value if it is outside the range, including NaN and the infinities.
std::optional<float> SettingValue(const TSettingRange &Range, double Value);
// Whether SettingValue accepts the number.
bool InRange(const TSettingRange &Range, double Value);

// The limits of the drawing area that a settings record states, in logical pixels per side; the
// same limits apply to --size.
inline constexpr int DrawingSideLimit = 65535;
inline constexpr TSettingRange DrawingWidthRange {"drawingWidth", 1, DrawingSideLimit};
inline constexpr TSettingRange DrawingHeightRange {"drawingHeight", 1, DrawingSideLimit};

// The size of the window's drawing area when it opens (its client area minus the settings panel),
// which the command line also draws by default.
inline constexpr QSize OpeningDrawingSize {546, 514};

// The picture the settings describe: a = X值, b = Y值 / 100, c = 视距 / 10, computed in double
// precision from the single-precision values. PanelWidth is the width of the canvas to the right
// of the drawing area.
TPicture PictureOf(const TSettings &Settings, float PanelWidth = 0);
