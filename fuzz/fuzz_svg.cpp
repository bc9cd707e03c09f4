// The SVG reader over any bytes, as a file or the clipboard hands them.
#include "HeapBound.h"
#include "PictureReader.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    HeapBound::Check(Size, [&] {
        const TReadResult read = ReadSvgSettings(QByteArrayView(Data, qsizetype(Size)));
        if (!read.Settings && read.Failure.Fault == TReadFault::None)
            std::abort();   // a refusal always says why
    });
    return 0;
}
