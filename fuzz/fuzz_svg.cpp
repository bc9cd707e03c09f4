// The SVG reader and the whole document's parse over any bytes, as a file or the clipboard hands them.
#include "HeapBound.h"
#include "PictureReader.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    HeapBound::Check(Size, [&] {
        const TReadResult read = ReadSvgSettings(QByteArrayView(Data, qsizetype(Size)));
        if (!read.Settings && read.Failure.Fault == TReadFault::None)
            std::abort();   // a refusal always says why
        // And the parse of the whole document that --skip-existing makes.
        SvgParsesWhole(QByteArrayView(Data, qsizetype(Size)));
    });
    return 0;
}
