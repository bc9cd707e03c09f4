#pragma once

#include "Types.h"

#include <QLocale>
#include <QString>

#include <optional>

// A value as people read it: rounded to 15 significant digits, trailing zeros dropped, a
// decimal separator (the locale's) only when a fraction remains, never an exponent.
// 15.333f widened to double reads "15.3330001831055".
QString FloatToStr(double Value, const QLocale &Locale = QLocale());

// A colour as the colour pickers show it and the descriptions name it: "#AARRGGBB".
QString ColorText(TAlphaColor Color);
// The shortest decimal that reads back as the same double, in the C locale: "31", "2.5", "1e+20".
QString ShortestText(double Value);

// Why a text is no number.
enum class TNumberFault { None, NotANumber, TooLarge };
// A number as Locale writes it (the C locale's "12.5" or "1e2" for the options, the panel's locale
// for a value typed there): its decimal separator, no group separators, an optional sign and
// exponent, spaces around it ignored. The one parser of a typed number: a setting's value is then
// SettingValue (Settings.h) of it. A number too small for double precision reads as 0, as it would
// round to a setting anyway. None if the text is no number, or one beyond double precision, and
// then Fault, if given, says which.
std::optional<double> ParseNumber(QStringView Text, const QLocale &Locale, TNumberFault *Fault = nullptr);
