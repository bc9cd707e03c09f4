#pragma once

#include "SaveResult.h"
#include "SettingsRecord.h"

#include <QString>

// The window's words for why a picture could not be read or saved, in Chinese like the rest of it.

// "文件已损坏", "无法读取：Permission denied", ...
QString WindowText(const TReadFailure &Failure);
// "磁盘空间不足", "内存不足，无法生成 … 像素的图片", ...; empty for a save that succeeded or was
// cancelled.
QString WindowText(const TSaveResult &Result);
// Why a system call failed (or UnwritableKindError), in words a user understands.
QString SystemErrorText(int Error);
// A format's name as the window shows it: "PNG", "SVG（绘图仪、切割机）".
QString FormatText(TPictureFormat Format);
