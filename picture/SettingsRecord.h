#pragma once

#include "Settings.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// Why a picture's settings could not be read: a code, with what its words need. Each front end
// words the codes: the window in Chinese, the command line in English.
enum class TReadFault {
    None,
    System,               // opening or reading failed: Errno says why
    NotRegularFile,       // a pipe, a device, a socket
    NotPicture,           // none of the types that carry the settings, nor a record as text
    NotOurs,              // a picture that carries none of this program's settings
    CarriesNoRecord,      // a type that never carries the settings: Detail names it (BMP)
    Damaged,              // the file is damaged
    FileTooLarge,         // larger than any picture this program saves
    TextTooLarge,         // a text chunk or element too large to be this program's
    NoPictureOnClipboard,
    RecordTooLarge,
    RecordNotJson,        // not a valid JSON object
    RecordKeyTwice,
    RecordVersionInvalid,
    RecordVersionNewer,   // Number: the record's version
    RecordValueInvalid,   // Key: the key missing or of the wrong type
    OutOfRange,           // Range: the setting, Number: its value
    Exception,            // Detail: what an unexpected exception said
};

struct TReadFailure {
    TReadFault Fault = TReadFault::None;
    int Errno = 0;
    const char *Key = nullptr;
    const TSettingRange *Range = nullptr;
    double Number = 0;
    QString Detail {};
    bool operator==(const TReadFailure &) const = default;
};

// What reading a picture found: its settings, or why it has none; and the drawing area it was drawn
// in, in logical pixels, where the picture states it (its record, or an older file's header).
struct TReadResult {
    std::optional<TSettings> Settings;
    TReadFailure Failure;
    std::optional<QSize> DrawingSize;
    static TReadResult Refused(TReadFault Fault) { return {std::nullopt, {Fault}, std::nullopt}; }
    static TReadResult Refused(TReadFailure Failure) { return {std::nullopt, Failure, std::nullopt}; }
};

// The settings record: one line of compact UTF-8 JSON, which every file and clipboard picture
// carries. Other programs may rely on it: a new key never changes an old one's meaning.
//   {"format":"epitrochoid","version":1,"x":15,"y":20,"distance":50,"grid":false,
//    "gridColor":"#fff8f8ff","curveColor":"#ff8a2be2","backgroundColor":"#ff000000",
//    "drawingWidth":546,"drawingHeight":514}
// The numbers are the shortest decimals that read back as the same single-precision values. The
// drawing area, in logical pixels (whole numbers of DrawingWidthRange and DrawingHeightRange), is
// newer than 1.1.0, whose reader ignores it: a picture used as a starting point keeps its framing.
inline constexpr int SettingsRecordVersion = 1;
// Far more than a record of this version needs; a longer one is not parsed at all.
inline constexpr qsizetype SettingsRecordLimit = 64 * 1024;
// The record of the settings, drawn in a drawing area of DrawingSize; a size outside the ranges (an
// empty drawing area, or none given) is left out.
QByteArray SettingsRecord(const TSettings &Settings, QSize DrawingSize = {});

// Reads a record strictly: valid JSON, one object, no key twice, every value of its type and
// within its range, nothing clamped; keys it does not know are ignored. A record of a newer
// version is refused. The drawing area is both keys or neither.
TReadResult ParseSettingsRecord(QByteArrayView Record);

// The sentence that files of version 1.0.0 carry as their description instead of a record:
// "a = 15，b = 0.2，c = 5，网格颜色 #FFF8F8FF，绘图颜色 #FF8A2BE2，背景颜色 #FF000000，不显示网格".
TReadResult ParseDescription(const QString &Description);
