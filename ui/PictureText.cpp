/*
 * Builds the Chinese texts that describe a picture from shared fragments for its shape and grid.
 * The summary formats numbers in the caller's locale; the description and PictureNumber do not
 * depend on one.
 */
#include "PictureText.h"

#include "ComboColorBox.h"
#include "FloatToStr.h"

#include <charconv>

namespace {
QString GridText(const TPicture &Picture)
{
    return Picture.ShowGrid ? QStringLiteral("显示网格") : QStringLiteral("不显示网格");
}

QString ShapeText(const TPicture &Picture, const QLocale &Locale)
{
    return QStringLiteral("a = %1，b = %2，c = %3")
        .arg(FloatToStr(Picture.a, Locale), FloatToStr(Picture.b, Locale), FloatToStr(Picture.c, Locale));
}
} // namespace

QString PictureTitle()
{
    return QStringLiteral("外旋轮线星形");
}

QString PictureSummary(const TPicture &Picture, const QLocale &Locale)
{
    return PictureTitle() + QStringLiteral("，") + ShapeText(Picture, Locale) + QStringLiteral("，") + GridText(Picture);
}

QString PictureDescription(const TPicture &Picture)
{
    // The C locale keeps the decimal sign a dot, so 0.2 is never written "0,2".
    return ShapeText(Picture, QLocale::c())
        + QStringLiteral("，网格颜色 %1，绘图颜色 %2，背景颜色 %3，%4")
              .arg(TComboColorBox::ColorText(Picture.GridColor), TComboColorBox::ColorText(Picture.CurveColor),
                  TComboColorBox::ColorText(Picture.BackgroundColor), GridText(Picture));
}

QString PictureNumber(double Value)
{
    // The shortest text that reads back as the same single-precision value: a typed 12.3 is
    // "12.3", not "12.3000001907349".
    char text[32];
    // A float's shortest form needs at most 15 characters, as in -1.17549435e-38, so the buffer
    // suffices.
    const auto result = std::to_chars(text, text + sizeof text, float(Value));
    // to_chars writes no terminating null, so the length comes from result.ptr.
    return QString::fromLatin1(text, result.ptr - text);
}
