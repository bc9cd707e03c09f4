// The settings record's parser: any bytes are refused or read, and what it reads writes back as a
// record that reads the same, drawing area included.
#include "HeapBound.h"
#include "SettingsRecord.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    HeapBound::Check(Size, [&] {
        const TReadResult read = ParseSettingsRecord(QByteArrayView(Data, qsizetype(Size)));
        if (read.Settings) {
            const TReadResult again
                = ParseSettingsRecord(SettingsRecord(*read.Settings, read.DrawingSize.value_or(QSize())));
            if (!again.Settings || !(*again.Settings == *read.Settings) || again.DrawingSize != read.DrawingSize)
                std::abort();
        } else if (read.Failure.Fault == TReadFault::None) {
            std::abort();   // a refusal always says why
        }
    });
    return 0;
}
