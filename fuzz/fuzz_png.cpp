// The PNG text reader and the whole file's check over any bytes, as a file or the clipboard hands them.
#include "ReaderTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    // And the check of every chunk that --skip-existing makes.
    ReaderTarget::Check(Data, Size, ReadPngSettings, TPictureKind::Png, [](QIODevice &Png) { PngIsWhole(Png); });
    return 0;
}
