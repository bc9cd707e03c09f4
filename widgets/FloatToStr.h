#pragma once

#include <QLocale>
#include <QString>

// A value as people read it: rounded to 15 significant digits, trailing zeros dropped, a
// decimal separator (the locale's) only when a fraction remains, never an exponent.
// 15.333f widened to double reads "15.3330001831055".
QString FloatToStr(double Value, const QLocale &Locale = QLocale());
