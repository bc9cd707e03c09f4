/*
 * Writes settings as one compact JSON object, and reads them back from that object or from the
 * description sentence. Both readers end in Checked, which applies the same rounding and ranges to
 * either source. ParseSettingsRecord goes from size to syntax, repeated keys, format, version,
 * value types and ranges, and returns at the first fault, so each step can rely on the ones before
 * it. The drawing area comes last and is optional; the sentence never supplies one.
 */
#include "SettingsRecord.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>

#include <charconv>
#include <cmath>
#include <limits>
#include <tuple>

namespace {
// The description sentence of version 1.0.0 is under a hundred characters.
constexpr qsizetype DescriptionLimit = 1024;

// The shortest text that reads back as the same float, in the C locale whatever the user's locale.
QByteArray Number(float Value)
{
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, Value);
    return QByteArray(text, result.ptr - text);
}

QByteArray Colour(TAlphaColor Color)
{
    // The padding keeps leading zeros, since ParseColour insists on eight digits: 0xff0000 is
    // written as #00ff0000.
    return "\"#" + QByteArray::number(Color, 16).rightJustified(8, '0') + '"';
}

std::optional<TAlphaColor> ParseColour(const QString &Text)
{
    static const QRegularExpression colour(QStringLiteral("^#[0-9A-Fa-f]{8}$"));
    if (!colour.match(Text).hasMatch())
        return std::nullopt;
    return Text.mid(1).toUInt(nullptr, 16);
}

// Counts the key-value pairs of the top-level object in the text itself, because Qt's parser
// keeps only the last value of a repeated key. The text must already be known to be valid JSON.
qsizetype TopLevelPairs(QByteArrayView Json)
{
    // In {"a":{"b":1},"a":2} the colons after both "a" keys are at depth 1 and count, while the
    // one after "b" is at depth 2 and does not. The result is 2, but Qt's object holds one key,
    // and that difference reveals the repetition.
    qsizetype pairs = 0;
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char ch : Json) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (ch == '\\')
                escaped = true;
            else if (ch == '"')
                inString = false;
            continue;
        }
        if (ch == '"')
            inString = true;
        else if (ch == '{' || ch == '[')
            ++depth;
        else if (ch == '}' || ch == ']')
            --depth;
        else if (ch == ':' && depth == 1)
            ++pairs;
    }
    return pairs;
}

// Builds the settings from values of the right types, rounding each as a setting stores it and
// checking it against its range.
TReadResult Checked(double X, double Y, double Distance, TSettings Settings)
{
    // The values are checked in the order X, Y, Distance, and the first one out of range is
    // reported, with the number as it was read, before rounding. The accepted ones are written
    // into this function's own copy of Settings.
    for (const auto &[range, value, setting] : {std::tuple {&XRange, X, &Settings.X}, {&YRange, Y, &Settings.Y},
             {&DistanceRange, Distance, &Settings.Distance}}) {
        const std::optional<float> kept = SettingValue(*range, value);
        if (!kept)
            return TReadResult::Refused({TReadFault::OutOfRange, 0, nullptr, range, value});
        *setting = *kept;
    }
    return {Settings, {}, std::nullopt};
}

bool IsDrawingSide(int Side, const TSettingRange &Range)
{
    return Side >= Range.Min && Side <= Range.Max;
}

// Reads the drawing area stated by a record into Read. Both keys must be present as whole numbers
// within their ranges, or neither.
void ReadDrawingSize(const QJsonObject &Record, TReadResult &Read)
{
    const QJsonValue width = Record.value(QLatin1String(DrawingWidthRange.Name));
    const QJsonValue height = Record.value(QLatin1String(DrawingHeightRange.Name));
    // With only one key present the loop below still runs; the missing one is not a number, so the
    // refusal names it.
    if (width.isUndefined() && height.isUndefined())
        return;
    int sides[2];
    for (int i = 0; i < 2; ++i) {
        const TSettingRange &range = i == 0 ? DrawingWidthRange : DrawingHeightRange;
        const QJsonValue value = i == 0 ? width : height;
        const double number = value.toDouble(std::numeric_limits<double>::quiet_NaN());
        if (!value.isDouble() || !std::isfinite(number) || number != std::floor(number)) {
            // This replaces the whole result, so a bad drawing area refuses the record even though
            // its other settings were good.
            Read = TReadResult::Refused({TReadFault::RecordValueInvalid, 0, range.Name});
            return;
        }
        if (!(number >= range.Min && number <= range.Max)) {
            Read = TReadResult::Refused({TReadFault::OutOfRange, 0, nullptr, &range, number});
            return;
        }
        // The checks above leave a whole number from 1 to 65535, so the conversion to int loses
        // nothing.
        sides[i] = int(number);
    }
    Read.DrawingSize = QSize(sides[0], sides[1]);
}
}   // namespace

QByteArray SettingsRecord(const TSettings &Settings, QSize DrawingSize)
{
    // The numbers are written unchecked, so they must be finite: to_chars writes an infinity as
    // "inf", which is not JSON.
    QByteArray record = "{\"format\":\"epitrochoid\",\"version\":" + QByteArray::number(SettingsRecordVersion)
        + ",\"x\":" + Number(Settings.X) + ",\"y\":" + Number(Settings.Y) + ",\"distance\":" + Number(Settings.Distance)
        + ",\"grid\":" + (Settings.Grid ? "true" : "false") + ",\"gridColor\":" + Colour(Settings.GridColor)
        + ",\"curveColor\":" + Colour(Settings.CurveColor) + ",\"backgroundColor\":" + Colour(Settings.BackgroundColor);
    // Both sides are written or neither, as ReadDrawingSize requires. A default QSize is -1 by -1,
    // so it leaves the keys out.
    if (IsDrawingSide(DrawingSize.width(), DrawingWidthRange) && IsDrawingSide(DrawingSize.height(), DrawingHeightRange))
        record += ",\"" + QByteArray(DrawingWidthRange.Name) + "\":" + QByteArray::number(DrawingSize.width()) + ",\""
            + QByteArray(DrawingHeightRange.Name) + "\":" + QByteArray::number(DrawingSize.height());
    return record + '}';
}

TReadResult ParseSettingsRecord(QByteArrayView Record)
{
    // Checked before the copy and the parse, so an oversized input costs neither.
    if (Record.size() > SettingsRecordLimit)
        return TReadResult::Refused(TReadFault::RecordTooLarge);
    QJsonParseError error;
    const QByteArray json = Record.toByteArray();
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return TReadResult::Refused(TReadFault::RecordNotJson);
    const QJsonObject record = document.object();
    // Must follow the syntax check, because the count is only meaningful for valid JSON.
    if (TopLevelPairs(json) != record.size())
        return TReadResult::Refused(TReadFault::RecordKeyTwice);
    if (record.value(QLatin1String("format")) != QLatin1String("epitrochoid"))
        return TReadResult::Refused(TReadFault::NotOurs);
    const QJsonValue version = record.value(QLatin1String("version"));
    // A version that is missing or not a number becomes 0 and is refused, as is a fraction such as
    // 1.5.
    const double number = version.toDouble(0);
    if (!version.isDouble() || number < 1 || number != std::floor(number))
        return TReadResult::Refused(TReadFault::RecordVersionInvalid);
    // Decided before the other keys are read, so a newer record is reported as newer and not as
    // one with a wrong value.
    if (number > SettingsRecordVersion)
        return TReadResult::Refused({TReadFault::RecordVersionNewer, 0, nullptr, nullptr, number});

    const auto missingOrWrong
        = [](const char *Key) { return TReadResult::Refused({TReadFault::RecordValueInvalid, 0, Key}); };
    double values[3];
    const char *numbers[] = {"x", "y", "distance"};
    for (int i = 0; i < 3; ++i) {
        const QJsonValue value = record.value(QLatin1String(numbers[i]));
        if (!value.isDouble() || !std::isfinite(value.toDouble()))
            return missingOrWrong(numbers[i]);
        values[i] = value.toDouble();
    }
    TSettings settings;
    const QJsonValue grid = record.value(QLatin1String("grid"));
    if (!grid.isBool())
        return missingOrWrong("grid");
    settings.Grid = grid.toBool();
    for (const auto &[key, colour] : {std::pair {"gridColor", &settings.GridColor},
             {"curveColor", &settings.CurveColor}, {"backgroundColor", &settings.BackgroundColor}}) {
        // toString turns a missing or non-string value into text that ParseColour rejects, so both
        // cases refuse the record by the key's name.
        const auto parsed = ParseColour(record.value(QLatin1String(key)).toString());
        if (!parsed)
            return missingOrWrong(key);
        *colour = *parsed;
    }
    // Ranges are checked after all types: with x at 500 and no grid, the missing grid is what gets
    // reported.
    TReadResult read = Checked(values[0], values[1], values[2], settings);
    // Skipped after a refusal, since ReadDrawingSize could overwrite the fault already found.
    if (read.Settings)
        ReadDrawingSize(record, read);
    return read;
}

TReadResult ParseDescription(const QString &Description)
{
    static const QRegularExpression sentence(QStringLiteral(
        "^a = ([-+0-9.eE]+)，b = ([-+0-9.eE]+)，c = ([-+0-9.eE]+)，网格颜色 (#[0-9A-F]{8})，绘图颜色 (#[0-9A-F]{8})，"
        "背景颜色 (#[0-9A-F]{8})，(显示网格|不显示网格)$"));
    // The pattern is not run on an overlong text; an empty match stands in for it and counts as no
    // match.
    const QRegularExpressionMatch match
        = Description.size() <= DescriptionLimit ? sentence.match(Description) : QRegularExpressionMatch();
    if (!match.hasMatch())
        return TReadResult::Refused(TReadFault::NotOurs);
    // The pattern limits only which characters a number has, so "1e-" or "--" gets this far and is
    // caught by the conversion.
    bool ok[3];
    // Multiplying back can miss the slider's value slightly: b = 0.29 times 100 is
    // 28.999999999999996 in double precision, which Checked rounds to 29.
    const double a = QLocale::c().toDouble(match.captured(1), &ok[0]);
    const double b = QLocale::c().toDouble(match.captured(2), &ok[1]);
    const double c = QLocale::c().toDouble(match.captured(3), &ok[2]);
    if (!ok[0] || !ok[1] || !ok[2])
        return TReadResult::Refused(TReadFault::NotOurs);
    TSettings settings;
    // Dereferenced without a test because the sentence's pattern has already required a # and
    // eight hex digits.
    settings.GridColor = *ParseColour(match.captured(4));
    settings.CurveColor = *ParseColour(match.captured(5));
    settings.BackgroundColor = *ParseColour(match.captured(6));
    settings.Grid = match.captured(7) == QStringLiteral("显示网格");
    // Convert to the sliders' units: a, b × 100 and c × 10 in single precision.
    return Checked(a, b * 100, c * 10, settings);
}
