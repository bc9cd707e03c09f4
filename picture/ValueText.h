#pragma once

#include "Types.h"

#include <QLocale>
#include <QString>

// A value as people read it: rounded to 15 significant digits, trailing zeros dropped, a
// decimal separator (the locale's) only when a fraction remains, never an exponent.
// 15.333f widened to double reads "15.3330001831055".
QString FloatToStr(double Value, const QLocale &Locale = QLocale());

// A colour as the colour pickers show it and the descriptions name it: "#AARRGGBB".
QString ColorText(TAlphaColor Color);
// The shortest decimal that reads back as the same double, in the C locale: "31", "2.5", "1e+20".
QString ShortestText(double Value);
