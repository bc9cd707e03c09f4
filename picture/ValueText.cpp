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

    // Round exactly to 15 significant digits: "d.dddddddddddddde+XX".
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

std::optional<double> ParseNumber(QStringView Text, const QLocale &Locale, TNumberFault *Fault)
{
    const auto refuse = [Fault](TNumberFault Why) -> std::optional<double> {
        if (Fault)
            *Fault = Why;
        return std::nullopt;
    };
    if (Fault)
        *Fault = TNumberFault::None;
    // Reject group separators: where the comma is one, "1,5" would read as 15, and no value is
    // ever written with one.
    QLocale locale = Locale;
    locale.setNumberOptions(Locale.numberOptions() | QLocale::RejectGroupSeparator);
    const QStringView text = Text.trimmed();
    bool ok = false;
    const double value = locale.toDouble(text, &ok);
    if (ok && std::isnan(value))
        return refuse(TNumberFault::NotANumber);
    if (ok)
        return std::isinf(value) ? refuse(TNumberFault::TooLarge) : std::optional(value);
    // Beyond double precision the conversion fails even though the text is a number. It returns
    // infinity for a number too large; for one too small, read the mantissa and exponent separately.
    if (std::isinf(value))
        return refuse(TNumberFault::TooLarge);
    const qsizetype e = text.lastIndexOf(locale.exponential(), -1, Qt::CaseInsensitive);
    bool mantissaOk = false, exponentOk = false;
    const double mantissa = e > 0 ? locale.toDouble(text.first(e), &mantissaOk) : 0;
    const qlonglong exponent = e > 0 ? locale.toLongLong(text.sliced(e + 1), &exponentOk) : 0;
    if (mantissaOk && exponentOk && std::isfinite(mantissa))
        return exponent < 0 || mantissa == 0 ? std::optional(0.0) : refuse(TNumberFault::TooLarge);
    return refuse(TNumberFault::NotANumber);
}
