#pragma once

#include "PictureFormats.h"
#include "SaveResult.h"
#include "SettingsRecord.h"

#include <QString>

// The messages for every failure code, English and Chinese side by side in one catalogue. The
// command line shows the English ones, the window the Chinese ones.
enum class TLanguage { English, Chinese };

// Why a picture could not be read: "the file is damaged" / "文件已损坏".
QString FailureText(const TReadFailure &Failure, TLanguage Language);
// Why a save did not write the file; empty for a save that succeeded or was cancelled.
QString FailureText(const TSaveResult &Result, TLanguage Language);
// Why a system call failed (or UnwritableKindError). In English this is the system's own message;
// in Chinese, a plain explanation for the common causes, otherwise the number and the system's
// message.
QString SystemErrorText(int Error, TLanguage Language);
// A format's name, such as "PNG"; for the plotter's SVG "plotter SVG" / "SVG（绘图仪、切割机）".
QString FormatText(TPictureFormat Format, TLanguage Language);

// The window's text (Chinese) and the command line's text (English) for a failure.
template <typename TFailure> QString WindowText(const TFailure &Failure)
{
    return FailureText(Failure, TLanguage::Chinese);
}
template <typename TFailure> QString CommandLineText(const TFailure &Failure)
{
    return FailureText(Failure, TLanguage::English);
}
