/*
 * Composes the texts from shared fragments. ShapeText takes a, b and c from PictureOf, so they are
 * the drawn values, not the sliders' values. The summary follows the caller's locale, the
 * description is fixed to the C locale.
 */
#include "PictureText.h"

#include "ValueText.h"

#include <charconv>

namespace {
QString GridText(const TSettings &Settings)
{
    return Settings.Grid ? QStringLiteral("显示网格") : QStringLiteral("不显示网格");
}

QString ShapeText(const TSettings &Settings, const QLocale &Locale)
{
    const TPicture picture = PictureOf(Settings);
    return QStringLiteral("a = %1，b = %2，c = %3")
        .arg(FloatToStr(picture.a, Locale), FloatToStr(picture.b, Locale), FloatToStr(picture.c, Locale));
}
} // namespace

QString PictureTitle()
{
    return QStringLiteral("外旋轮线星形");
}

QString PictureSummary(const TSettings &Settings, const QLocale &Locale)
{
    return PictureTitle() + QStringLiteral("，") + ShapeText(Settings, Locale) + QStringLiteral("，") + GridText(Settings);
}

QString PictureDescription(const TSettings &Settings)
{
    // ParseDescription in SettingsRecord.cpp matches this sentence with a pattern, so a change to
    // its words, commas or order must be made there too.
    return ShapeText(Settings, QLocale::c())
        + QStringLiteral("，网格颜色 %1，绘图颜色 %2，背景颜色 %3，%4")
              .arg(ColorText(Settings.GridColor), ColorText(Settings.CurveColor), ColorText(Settings.BackgroundColor),
                  GridText(Settings));
}

QString PictureNumber(double Value)
{
    // Use the shortest text that reads back as the same single-precision value, so that a typed
    // 12.3 is written "12.3", not "12.3000001907349".
    char text[32];
    // to_chars writes no terminating zero, so the length comes from result.ptr.
    const auto result = std::to_chars(text, text + sizeof text, float(Value));
    return QString::fromLatin1(text, result.ptr - text);
}
