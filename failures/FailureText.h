#pragma once

#include "PictureFormats.h"
#include "SaveResult.h"
#include "SettingsRecord.h"

#include <QString>

// The words for every failure code, English and Chinese side by side in one catalogue: the command
// line speaks English, the window Chinese.
enum class TLanguage { English, Chinese };

// Why a picture could not be read: "the file is damaged" / "文件已损坏".
QString FailureText(const TReadFailure &Failure, TLanguage Language);
// Why a save did not end with the file written; empty for one that succeeded or was cancelled.
QString FailureText(const TSaveResult &Result, TLanguage Language);
// Why a system call failed (or UnwritableKindError). English: the system's own words; Chinese:
// words a user understands for the common causes, else the number and the system's words.
QString SystemErrorText(int Error, TLanguage Language);
// A format's name: "PNG"; the plotter's "plotter SVG" / "SVG（绘图仪、切割机）".
QString FormatText(TPictureFormat Format, TLanguage Language);

// The window's words and the command line's.
template <typename TFailure> QString WindowText(const TFailure &Failure)
{
    return FailureText(Failure, TLanguage::Chinese);
}
template <typename TFailure> QString CommandLineText(const TFailure &Failure)
{
    return FailureText(Failure, TLanguage::English);
}
