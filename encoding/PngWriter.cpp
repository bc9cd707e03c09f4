/*
 * Encodes a picture as PNG through libpng and passes the bytes to the caller's sink as they come.
 * Begin must run first, as it connects the sink and sends the header and texts. After it comes
 * either WriteRows and Finish, where libpng compresses the rows, or WriteImageData and
 * FinishImageData, for data already compressed; one file takes one route. The methods share the
 * state behind F, and once its Failed flag is set, the writing calls return false without touching
 * libpng.
 */
#include "PngWriter.h"

#include "PngStream.h"

#include <png.h>

#include <QByteArray>
#include <QList>

#include <csetjmp>
#include <cstring>
#include <vector>

// libpng reports errors with longjmp. Every method that calls libpng sets the jump buffer first
// and creates no object with a destructor between that point and the calls.
struct TPngWriter::TState {
    // Begin gives libpng this member's address, and the constructor gives it that of OutOfMemory,
    // so the state must stay at one place on the heap as long as Png exists.
    TSink Sink;
    TPngOptions Options;
    png_structp Png = nullptr;
    png_infop Info = nullptr;
    bool Failed = false;
    bool OutOfMemory = false;
    bool Alpha = false;
    int Width = 0;
    std::vector<QRgb> Row;   // an un-premultiplied row, for a picture with alpha
    // The texts in the form libpng takes, kept alive until they are written.
    QList<QByteArray> Strings;
    std::vector<png_text> Texts;
};

namespace {
void WriteData(png_structp Png, png_bytep Data, size_t Size)
{
    auto *state = static_cast<TPngWriter::TSink *>(png_get_io_ptr(Png));
    // The sink's call has returned by now, so the jump out of png_error skips nothing of its.
    if (!(*state)(Data, Size))
        png_error(Png, "the file could not be written");
}

// Has to exist although it does nothing: given a null flush function, libpng falls back to its
// stdio one, which would take the sink for a FILE.
void Flush(png_structp) { }

// libpng requires that its error function does not return, so this ends in a jump to the buffer
// set last. libpng gives no error code, only words, so running out of memory is recognised by its
// message, such as "Out of memory".
void Error(png_structp Png, png_const_charp Message)
{
    bool *outOfMemory = static_cast<bool *>(png_get_error_ptr(Png));
    if (outOfMemory && Message && std::strstr(Message, "memory"))
        *outOfMemory = true;
    png_longjmp(Png, 1);
}

void Warning(png_structp, png_const_charp) { }

int FilterFlags(TPngFilter Filter)
{
    switch (Filter) {
    case TPngFilter::None: return PNG_FILTER_NONE;
    case TPngFilter::Sub: return PNG_FILTER_SUB;
    case TPngFilter::Up: return PNG_FILTER_UP;
    case TPngFilter::Average: return PNG_FILTER_AVG;
    case TPngFilter::Paeth: return PNG_FILTER_PAETH;
    case TPngFilter::Adaptive: return PNG_ALL_FILTERS;
    }
    return PNG_FILTER_NONE;
}

// Characters above U+FFFF are caught too, since both of their UTF-16 surrogates are above 0xFF.
// "é" (0xE9) passes, "中" (0x4E2D) does not, and an empty text passes.
bool IsLatin1(const QString &Text)
{
    for (const QChar c : Text)
        if (c.unicode() > 0xFF)
            return false;
    return true;
}
} // namespace

TPngWriter::TPngWriter(TSink Sink, TPngOptions Options)
    : F(std::make_unique<TState>())
{
    F->Sink = std::move(Sink);
    F->Options = Options;
    // No jump buffer is needed here: both create calls report failure by returning null, which is
    // counted as memory running out.
    F->Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &F->OutOfMemory, Error, Warning);
    if (F->Png)
        F->Info = png_create_info_struct(F->Png);
    if (!F->Png || !F->Info) {
        F->Failed = true;
        F->OutOfMemory = true;
    }
}

TPngWriter::~TPngWriter()
{
    if (F->Png)
        png_destroy_write_struct(&F->Png, F->Info ? &F->Info : nullptr);
}

// Also true when the constructor got no libpng structures or Begin could not allocate its own
// buffers.
bool TPngWriter::OutOfMemory() const
{
    return F->OutOfMemory;
}

bool TPngWriter::Begin(
    int Width, int Height, bool Alpha, const QList<std::pair<QString, QString>> &Texts, int PixelsPerMetre)
{
    if (F->Failed)
        return false;
    F->Alpha = Alpha;
    F->Width = Width;
    try {
        if (Alpha)
            F->Row.resize(size_t(Width));
        for (const auto &[keyword, text] : Texts) {
            png_text entry {};
            // Keywords must be Latin-1, as toLatin1 cannot keep other characters. The pointers
            // taken from Strings survive its growth, because that moves the QByteArray objects and
            // not the bytes they hold.
            F->Strings.append(keyword.toLatin1());
            entry.key = F->Strings.last().data();
            if (IsLatin1(text)) {
                entry.compression = PNG_TEXT_COMPRESSION_NONE;
                F->Strings.append(text.toLatin1());
            } else {
                entry.compression = PNG_ITXT_COMPRESSION_NONE;
                F->Strings.append(text.toUtf8());
                entry.lang = const_cast<char *>("");
                entry.lang_key = const_cast<char *>("");
            }
            entry.text = F->Strings.last().data();
            entry.text_length = size_t(F->Strings.last().size());
            F->Texts.push_back(entry);
        }
    } catch (const std::bad_alloc &) {
        F->Failed = F->OutOfMemory = true;
        return false;
    }
    png_structp png = F->Png;
    png_infop info = F->Info;
    // The buffer has to be set anew in each method, since a jump into one that has already
    // returned is undefined.
    if (setjmp(png_jmpbuf(png))) {
        F->Failed = true;
        return false;
    }
    png_set_write_fn(png, &F->Sink, WriteData, Flush);
    png_set_IHDR(png, info, png_uint_32(Width), png_uint_32(Height), 8,
        Alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
        PNG_FILTER_TYPE_BASE);
    png_set_compression_level(png, F->Options.Level);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, FilterFlags(F->Options.Filter));
    if (PixelsPerMetre > 0)
        png_set_pHYs(png, info, png_uint_32(PixelsPerMetre), png_uint_32(PixelsPerMetre), PNG_RESOLUTION_METER);
    if (!F->Texts.empty())
        png_set_text(png, info, F->Texts.data(), int(F->Texts.size()));
    // The pixel layout calls below must follow this one: png_set_filler checks the colour type,
    // which libpng records when it writes the header.
    png_write_info(png, info);
    // The rows arrive as 32-bit 0xAARRGGBB pixels in the machine's byte order.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    png_set_bgr(png);
    // For example, 0xFF102030 lies in memory as 30 20 10 FF; dropping the filler byte and swapping
    // blue and red writes 10 20 30.
    if (!Alpha)
        png_set_filler(png, 0, PNG_FILLER_AFTER);
#else
    if (Alpha)
        png_set_swap_alpha(png);
    else
        png_set_filler(png, 0, PNG_FILLER_BEFORE);
#endif
    return true;
}

bool TPngWriter::WriteRows(const QImage &Image, int From, int Count)
{
    if (F->Failed)
        return false;
    const bool premultiplied = Image.format() == QImage::Format_ARGB32_Premultiplied;
    // A mismatch counts as a failure of the whole file, because libpng would otherwise read past
    // the end of a row or misread its pixels.
    if (Image.width() != F->Width || From < 0 || From + Count > Image.height()
        || !(premultiplied || Image.format() == QImage::Format_ARGB32 || Image.format() == QImage::Format_RGB32)) {
        F->Failed = true;
        return false;
    }
    png_structp png = F->Png;
    // PNG stores straight alpha, so 0x80400000 (half-transparent, red 64) has to become
    // 0x80800000. Without an alpha channel the colours go out as they are, which is exact for
    // opaque pixels.
    const bool straighten = F->Alpha && premultiplied;
    QRgb *row = F->Row.data();
    const int width = F->Width;
    if (setjmp(png_jmpbuf(png))) {
        F->Failed = true;
        return false;
    }
    ClearVectorStateAfterDrawing();
    for (int y = From; y < From + Count; ++y) {
        const QRgb *pixels = reinterpret_cast<const QRgb *>(Image.constScanLine(y));
        if (straighten) {
            for (int x = 0; x < width; ++x)
                row[x] = qUnpremultiply(pixels[x]);
            pixels = row;
        }
        png_write_row(png, reinterpret_cast<png_const_bytep>(pixels));
    }
    return true;
}

bool TPngWriter::Finish()
{
    if (F->Failed)
        return false;
    png_structp png = F->Png;
    png_infop info = F->Info;
    if (setjmp(png_jmpbuf(png))) {
        F->Failed = true;
        return false;
    }
    png_write_end(png, info);
    return true;
}

namespace {
// Writes a chunk with Data as its contents, adding its length and CRC. Returns false once
// anything has failed.
bool WriteChunk(png_structp Png, bool &Failed, const char *Name, const QByteArray &Data)
{
    // Comes before setjmp because Png is null if the constructor failed.
    if (Failed)
        return false;
    if (setjmp(png_jmpbuf(Png))) {
        Failed = true;
        return false;
    }
    png_write_chunk(Png, reinterpret_cast<png_const_bytep>(Name), reinterpret_cast<png_const_bytep>(Data.constData()),
        size_t(Data.size()));
    return true;
}
}   // namespace

// Each call makes one IDAT chunk. Readers join the chunks' contents, so the zlib header, the
// pieces and the trailer may be split among calls in any way as long as their order is kept.
bool TPngWriter::WriteImageData(const QByteArray &Data)
{
    return WriteChunk(F->Png, F->Failed, "IDAT", Data);
}

// png_write_end cannot be used on this route: it raises an error when libpng has compressed no
// image data itself. IEND is therefore written as a plain chunk with no contents.
bool TPngWriter::FinishImageData()
{
    return WriteChunk(F->Png, F->Failed, "IEND", {});
}
