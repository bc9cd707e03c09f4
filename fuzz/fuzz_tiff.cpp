// The TIFF reader (its first directory and XMP packet) over any bytes, as a file hands them.
#include "ReaderTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    ReaderTarget::Check(Data, Size, ReadTiffSettings, TPictureKind::Tiff);
    return 0;
}
