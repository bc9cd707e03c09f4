#pragma once

// A target that runs one reader of a device over the fuzzer's bytes, as a file or the clipboard
// hands them, within HeapBound's bound. A refusal always says why; a drawing area stated is one
// --size takes; bytes whose start tells the reader's kind read the same through the one entry
// point (ReadPictureBytes). Include it in the target's one file.

#include "HeapBound.h"
#include "PictureReader.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>
#include <functional>

namespace ReaderTarget {
// Runs Reader over Data; then More, if any, over the same bytes from their start.
inline void Check(const uint8_t *Data, size_t Size, TReadResult (*Reader)(QIODevice &), TPictureKind Kind,
    const std::function<void(QIODevice &)> &More = {})
{
    HeapBound::Check(Size, [&] {
        QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(Data), qsizetype(Size));
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        const TReadResult read = Reader(buffer);
        if (!read.Settings && read.Failure.Fault == TReadFault::None)
            std::abort();   // a refusal always says why
        if (read.DrawingSize && (read.DrawingSize->width() < 1 || read.DrawingSize->height() < 1))
            std::abort();   // a drawing area stated is one --size takes
        if (KindOf(bytes) == Kind && ReadPictureBytes(bytes).Failure != read.Failure)
            std::abort();   // the kind is found once, and its reader is the one that reads
        if (More) {
            buffer.seek(0);
            More(buffer);
        }
    });
}
}   // namespace ReaderTarget
