// The WebP reader (its RIFF chunks and XMP chunk) over any bytes, as a file hands them.
#include "ReaderTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    ReaderTarget::Check(Data, Size, ReadWebpSettings, TPictureKind::Webp);
    return 0;
}
