#pragma once

#include "Types.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// The settings a picture was drawn with, as the sliders, the check box and the colour pickers
// hold them: X值 = a, Y值 = b × 100, 视距 = c × 10.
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

// The ranges a value may have: the sliders'.
struct TSettingRange {
    const char *Name;   // the slider's caption
    float Min, Max;
};
inline constexpr TSettingRange XRange {"X值", 0, 30};
inline constexpr TSettingRange YRange {"Y值", 1, 100};
inline constexpr TSettingRange DistanceRange {"视距", 1, 100};

// What reading a picture found: its settings, or why it has none, in words for the user.
struct TReadResult {
    std::optional<TSettings> Settings;
    QString Error;
    static TReadResult Refused(QString Reason) { return {std::nullopt, std::move(Reason)}; }
};

// The settings record: one line of compact UTF-8 JSON, which every file and clipboard picture
// carries. Other programs may rely on it: a new key never changes an old one's meaning.
//   {"format":"epitrochoid","version":1,"x":15,"y":20,"distance":50,"grid":false,
//    "gridColor":"#fff8f8ff","curveColor":"#ff8a2be2","backgroundColor":"#ff000000"}
// The numbers are the shortest decimals that read back as the same single-precision values.
inline constexpr int SettingsRecordVersion = 1;
// Far more than a record of this version needs; a longer one is not parsed at all.
inline constexpr qsizetype SettingsRecordLimit = 64 * 1024;
QByteArray SettingsRecord(const TSettings &Settings);

// Reads a record strictly: valid JSON, one object, no key twice, every value of its type and
// within its range, nothing clamped; keys it does not know are ignored. A record of a newer
// version is refused.
TReadResult ParseSettingsRecord(QByteArrayView Record);

// The sentence that files of version 1.0.0 carry as their description instead of a record:
// "a = 15，b = 0.2，c = 5，网格颜色 #FFF8F8FF，绘图颜色 #FF8A2BE2，背景颜色 #FF000000，不显示网格".
TReadResult ParseDescription(const QString &Description);

// Words shared by the readers.
QString DamagedReason();
QString NotOursReason();
QString TooLargeReason();
QString NotPictureReason();   // neither PNG nor SVG
