// The PNG text reader and the whole file's check over any bytes, as a file or the clipboard hands them.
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
        const TReadResult read = ReadPngSettings(buffer);
        if (!read.Settings && read.Failure.Fault == TReadFault::None)
            std::abort();   // a refusal always says why
        // And the check of every chunk that --skip-existing makes.
        buffer.seek(0);
        PngIsWhole(buffer);
    });
    return 0;
}
