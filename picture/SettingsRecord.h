#pragma once

#include "Settings.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// Why a picture's settings could not be read: a code plus the details its message needs. Each
// front end writes its own message for each code: the window in Chinese, the command line in
// English.
enum class TReadFault {
    None,
    System,               // opening or reading failed: Errno says why
    NotRegularFile,       // a pipe, a device or a socket
    NotPicture,           // none of the types that carry the settings, and not a settings record as text
    NotOurs,              // a picture without this program's settings
    CarriesNoRecord,      // a type that never carries the settings: Detail names it (BMP)
    Damaged,              // the file is damaged
    FileTooLarge,         // larger than any picture this program saves
    TextTooLarge,         // a text chunk or element too large to come from this program
    NoPictureOnClipboard,
    RecordTooLarge,
    RecordNotJson,        // not a valid JSON object
    RecordKeyTwice,
    RecordVersionInvalid,
    RecordVersionNewer,   // Number: the record's version
    RecordValueInvalid,   // Key: the key that is missing or has the wrong type
    OutOfRange,           // Range: the setting, Number: its value
    Exception,            // Detail: the message of an unexpected exception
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

// The result of reading a picture: its settings or the reason there are none, and the size of the
// drawing area in logical pixels if the picture states it (in its record, or in an older file's
// header).
struct TReadResult {
    std::optional<TSettings> Settings;
    TReadFailure Failure;
    std::optional<QSize> DrawingSize;
    static TReadResult Refused(TReadFault Fault) { return {std::nullopt, {Fault}, std::nullopt}; }
    static TReadResult Refused(TReadFailure Failure) { return {std::nullopt, Failure, std::nullopt}; }
};

// The settings record: one line of compact UTF-8 JSON that every saved or copied picture carries.
// Other programs may rely on it, so a new key never changes the meaning of an existing one.
//   {"format":"epitrochoid","version":1,"x":15,"y":20,"distance":50,"grid":false,
//    "gridColor":"#fff8f8ff","curveColor":"#ff8a2be2","backgroundColor":"#ff000000",
//    "drawingWidth":546,"drawingHeight":514}
// The numbers are the shortest decimals that read back as the same single-precision values. The
// drawing area, in logical pixels (whole numbers within DrawingWidthRange and DrawingHeightRange),
// was added after 1.1.0, whose reader ignores it; it lets a picture used as a starting point keep
// its framing.
inline constexpr int SettingsRecordVersion = 1;
// Far more than a record of this version needs; a longer record is not parsed at all.
inline constexpr qsizetype SettingsRecordLimit = 64 * 1024;
// The record for Settings drawn in a drawing area of DrawingSize. A size outside the ranges (an
// empty drawing area, or none given) is left out.
QByteArray SettingsRecord(const TSettings &Settings, QSize DrawingSize = {});

// Reads a record strictly: it must be valid JSON with one object, no repeated key, and every value
// of the right type and within its range; nothing is clamped. Unknown keys are ignored. A record of
// a newer version is refused. The drawing area needs both of its keys or neither.
TReadResult ParseSettingsRecord(QByteArrayView Record);

// Reads the sentence that files from version 1.0.0 carry as their description instead of a record:
// "a = 15，b = 0.2，c = 5，网格颜色 #FFF8F8FF，绘图颜色 #FF8A2BE2，背景颜色 #FF000000，不显示网格".
TReadResult ParseDescription(const QString &Description);
