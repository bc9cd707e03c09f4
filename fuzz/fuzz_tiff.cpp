// The TIFF reader (its first directory and XMP packet) over any bytes, as a file hands them.
#include "HeapBound.h"
#include "PictureReader.h"

#include <QBuffer>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    HeapBound::Check(Size, [&] {
        QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(Data), qsizetype(Size));
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        const TReadResult read = ReadTiffSettings(buffer);
        if (!read.Settings && read.Failure.Fault == TReadFault::None)
            std::abort();   // a refusal always says why
        if (read.DrawingSize && (read.DrawingSize->width() < 1 || read.DrawingSize->height() < 1))
            std::abort();   // a drawing area stated is one --size takes
    });
    return 0;
}
