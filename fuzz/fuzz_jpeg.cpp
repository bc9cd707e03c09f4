// The JPEG comment reader over any bytes, as a file or the clipboard hands them.
#include "ReaderTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    ReaderTarget::Check(Data, Size, ReadJpegSettings, TPictureKind::Jpeg);
    return 0;
}
