#include "ValueText.h"

#include <cmath>

QString FloatToStr(double Value, const QLocale &Locale)
{
    if (std::isnan(Value))
        return QStringLiteral("NAN");
    if (std::isinf(Value))
        return Value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    if (Value == 0)
        return QStringLiteral("0");

    // Exactly rounded to 15 significant digits: "-d.dddddddddddddde+XX".
    const QString scientific = QString::number(std::fabs(Value), 'e', 14);
    const qsizetype e = scientific.indexOf(QLatin1Char('e'));
    const int exponent = scientific.mid(e + 1).toInt();
    QString digits = scientific.left(e).remove(QLatin1Char('.'));
    while (digits.endsWith(QLatin1Char('0')))
        digits.chop(1);

    const int integerDigits = exponent + 1;
    QString text;
    if (integerDigits <= 0)
        text = QLatin1Char('0') + Locale.decimalPoint() + QString(-integerDigits, QLatin1Char('0')) + digits;
    else if (integerDigits >= digits.size())
        text = digits + QString(integerDigits - digits.size(), QLatin1Char('0'));
    else
        text = digits.left(integerDigits) + Locale.decimalPoint() + digits.mid(integerDigits);
    return Value < 0 ? Locale.negativeSign() + text : text;
}

QString ColorText(TAlphaColor Color)
{
    return QStringLiteral("#%1").arg(Color, 8, 16, QLatin1Char('0')).toUpper();
}

QString ShortestText(double Value)
{
    return QString::number(Value, 'g', QLocale::FloatingPointShortest);
}
