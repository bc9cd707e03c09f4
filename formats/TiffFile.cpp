#include "TiffFile.h"

#include "PictureBands.h"
#include "SaveHooks.h"
#include "XmpPacket.h"

#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {
// The size of a strip, in bytes of rows. LZW starts afresh in each strip, so larger strips
// compress better: the picture at 3840 x 2160 takes 254 KB with strips of 64 KiB, 121 KB with
// 1 MiB and 104 KB with 4 MiB (libtiff 4.5). Readers still handle a 4 MiB strip in one piece.
constexpr qsizetype StripBytes = 4 * 1024 * 1024;
constexpr tmsize_t OutputBufferBytes = 256 * 1024;

// A file in memory for libtiff. libtiff writes the header first and goes back to update it at the
// end, once it knows where the directory is; neither a pipe nor an atomically written file allows
// that.
struct TTiffMemory {
    std::vector<char> Bytes;
    size_t At = 0;
    bool OutOfMemory = false;

    static TTiffMemory &Of(thandle_t Handle) { return *static_cast<TTiffMemory *>(Handle); }
    static tmsize_t Read(thandle_t Handle, void *Data, tmsize_t Size)
    {
        TTiffMemory &memory = Of(Handle);
        if (Size <= 0 || memory.At >= memory.Bytes.size())
            return 0;
        const size_t count = std::min(size_t(Size), memory.Bytes.size() - memory.At);
        std::memcpy(Data, memory.Bytes.data() + memory.At, count);
        memory.At += count;
        return tmsize_t(count);
    }
    static tmsize_t Write(thandle_t Handle, void *Data, tmsize_t Size)
    {
        TTiffMemory &memory = Of(Handle);
        if (Size <= 0)
            return 0;
        // No exception may propagate through libtiff's C code, so running out of memory is reported
        // as a failed write.
        try {
            if (memory.At + size_t(Size) > memory.Bytes.size())
                memory.Bytes.resize(memory.At + size_t(Size));
        } catch (const std::bad_alloc &) {
            memory.OutOfMemory = true;
            return -1;
        }
        std::memcpy(memory.Bytes.data() + memory.At, Data, size_t(Size));
        memory.At += size_t(Size);
        return Size;
    }
    static toff_t Seek(thandle_t Handle, toff_t Offset, int Whence)
    {
        TTiffMemory &memory = Of(Handle);
        const toff_t base = Whence == SEEK_CUR ? memory.At : Whence == SEEK_END ? memory.Bytes.size() : 0;
        memory.At = size_t(base + Offset);
        return memory.At;
    }
    static int Close(thandle_t) { return 0; }
    static toff_t Size(thandle_t Handle) { return Of(Handle).Bytes.size(); }
    static int Map(thandle_t, void **, toff_t *) { return 0; }
    static void Unmap(thandle_t, void *, toff_t) { }
};

// Swallows libtiff's messages, which are meant for its own tools; a failure is reported by its
// code instead. A message right after a failed allocation (malloc's ENOMEM) is recorded as running
// out of memory.
int Quiet(TIFF *, void *Memory, const char *, const char *, va_list)
{
    if (errno == ENOMEM && Memory)
        static_cast<TTiffMemory *>(Memory)->OutOfMemory = true;
    return 1;
}

struct TTiffClose {
    void operator()(TIFF *Tiff) const { TIFFClose(Tiff); }
};
struct TOptionsFree {
    void operator()(TIFFOpenOptions *Options) const { TIFFOpenOptionsFree(Options); }
};

// Converts Count rows of a premultiplied image, starting at row From, to 8-bit samples: RGB, or
// RGBA with straight alpha.
void StripRows(const QImage &Image, int From, int Count, bool Alpha, uint8_t *Samples)
{
    for (int y = From; y < From + Count; ++y) {
        const auto *pixel = reinterpret_cast<const QRgb *>(Image.constScanLine(y));
        for (int x = 0; x < Image.width(); ++x) {
            const QRgb straight = Alpha ? qUnpremultiply(pixel[x]) : pixel[x];
            *Samples++ = uint8_t(qRed(straight));
            *Samples++ = uint8_t(qGreen(straight));
            *Samples++ = uint8_t(qBlue(straight));
            if (Alpha)
                *Samples++ = uint8_t(qAlpha(straight));
        }
    }
}
}   // namespace

TSaveResult SaveTiff(
    TAtomicFile &File, const TPictureSource &Source, qreal Ratio, const QImage &Shown, TSaveProgress *Progress)
{
    TPictureBands bands(Source, Ratio, Shown, Progress);
    const QSize pixels = bands.Pixels();
    const bool alpha = !bands.IsOpaque();

    TTiffMemory memory;
    const auto failed = [&] {
        return memory.OutOfMemory ? TSaveResult {TSaveFailure::OutOfMemory, 0, TPictureFormat::Tiff, pixels}
                                  : TSaveResult {TSaveFailure::EncoderFailed, 0, TPictureFormat::Tiff};
    };
    const std::unique_ptr<TIFFOpenOptions, TOptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options)
        throw std::bad_alloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), Quiet, &memory);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), Quiet, nullptr);
    errno = 0;
    // Always a little-endian, classic (not Big) TIFF, whatever the machine.
    const std::unique_ptr<TIFF, TTiffClose> tiff(
        TIFFClientOpenExt("picture", "wl", &memory, TTiffMemory::Read, TTiffMemory::Write, TTiffMemory::Seek,
            TTiffMemory::Close, TTiffMemory::Size, TTiffMemory::Map, TTiffMemory::Unmap, options.get()));
    if (!tiff)
        return failed();

    const int channels = alpha ? 4 : 3;
    const qsizetype rowBytes = qsizetype(pixels.width()) * channels;
    const int stripRows = int(std::clamp<qsizetype>(StripBytes / rowBytes, 1, std::min(pixels.height(), bands.BandRows())));
    const uint16_t unassociatedAlpha = EXTRASAMPLE_UNASSALPHA;
    const QByteArray title = Source.Title.toUtf8();
    const QByteArray description = Source.Description.toUtf8();
    const QByteArray software = ProgramNameAndVersion().toUtf8();
    const QByteArray xmp = XmpPacket(Source, QStringLiteral("image/tiff"), Ratio);
    TIFF *t = tiff.get();
    // The ASCII tags are given UTF-8 unchanged; libtiff, tiffinfo and exiftool pass it through.
    const bool set = TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(pixels.width()))
        && TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(pixels.height())) && TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8)
        && TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, channels)
        && (!alpha || TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &unassociatedAlpha))
        && TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB)
        && TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG)
        // LZW without a predictor: for antialiased lines on a plain background, the differences
        // compress worse than the pixels (546 x 514: 113 KB with the horizontal predictor, 69 KB
        // without).
        && TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW)
        && TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(stripRows))
        && TIFFSetField(t, TIFFTAG_XRESOLUTION, double(PixelsPerInch(Ratio)))
        && TIFFSetField(t, TIFFTAG_YRESOLUTION, double(PixelsPerInch(Ratio)))
        && TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH)
        && TIFFSetField(t, TIFFTAG_DOCUMENTNAME, title.constData())
        && TIFFSetField(t, TIFFTAG_IMAGEDESCRIPTION, description.constData())
        && TIFFSetField(t, TIFFTAG_SOFTWARE, software.constData())
        && TIFFSetField(t, TIFFTAG_XMLPACKET, uint32_t(xmp.size()), xmp.constData());
    // libtiff hands over the compressed data in pieces of this buffer's size, instead of using one
    // buffer as large as a strip.
    if (!set || !TIFFWriteBufferSetup(t, nullptr, OutputBufferBytes))
        return failed();

    std::vector<uint8_t> strip(size_t(rowBytes) * size_t(stripRows));
    for (int top = 0; top < pixels.height(); top += stripRows) {
        if (Progress && Progress->Cancelled)
            return {TSaveFailure::Cancelled};
        const int rows = std::min(stripRows, pixels.height() - top);
        if (HookFailsEncoder(top + rows, pixels.height()))
            return {TSaveFailure::EncoderFailed, 0, TPictureFormat::Tiff};
        // Each strip is drawn separately, so memory use is bounded by one strip plus the file built
        // from them.
        StripRows(bands.Paint(top, rows), 0, rows, alpha, strip.data());
        errno = 0;
        if (TIFFWriteEncodedStrip(t, top / stripRows, strip.data(), tmsize_t(rows) * rowBytes) < 0)
            return failed();
        if (Progress)
            Progress->Done = top + rows;
    }
    errno = 0;
    if (!TIFFWriteDirectory(t))
        return failed();
    if (!File.Write(memory.Bytes.data(), memory.Bytes.size()))
        return {TSaveFailure::System, File.Error()};
    return FinishSave(File, Progress);
}
