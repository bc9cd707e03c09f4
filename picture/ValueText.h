#pragma once

#include "Types.h"

#include <QLocale>
#include <QString>

#include <optional>

// A value formatted for people to read: rounded to 15 significant digits, without trailing zeros,
// with the locale's decimal separator only if there is a fractional part, and never with an
// exponent. For example, 15.333f widened to double reads "15.3330001831055".
QString FloatToStr(double Value, const QLocale &Locale = QLocale());

// A colour as the colour pickers and the descriptions write it: "#AARRGGBB".
QString ColorText(TAlphaColor Color);
// The shortest decimal that reads back as the same double, in the C locale: "31", "2.5", "1e+20".
QString ShortestText(double Value);

// Why a text is not a valid number.
enum class TNumberFault { None, NotANumber, TooLarge };
// Parses a number as Locale writes it (the C locale, "12.5" or "1e2", for command line options;
// the panel's locale for a value typed there): the locale's decimal separator, no group
// separators, an optional sign and exponent; surrounding spaces are ignored. This is the only
// parser for typed numbers; a setting's value is then SettingValue (Settings.h) of the result. A
// number too small for double precision reads as 0, which is what a setting would round it to
// anyway. Returns no value if the text is not a number or is beyond double precision; Fault, if
// given, then says which.
std::optional<double> ParseNumber(QStringView Text, const QLocale &Locale, TNumberFault *Fault = nullptr);
