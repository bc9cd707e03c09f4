// The PDF reader (the scan for its last XMP packet) over any bytes, as a file hands them.
#include "ReaderTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    ReaderTarget::Check(Data, Size, ReadPdfSettings, TPictureKind::Pdf);
    return 0;
}
