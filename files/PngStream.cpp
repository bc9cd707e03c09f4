/*
 * Turns image rows into PNG scanlines and compresses them in pieces that together form one zlib
 * stream. Each piece is deflated on its own, primed with the bytes before it. The whole stream is
 * the header, the pieces in order with only the final one marked Last, and the trailer with the
 * checksum joined over them in the same order.
 */
#include "PngStream.h"

#include <zlib.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <new>

size_t PngRowBytes(int Width, bool Alpha)
{
    return 1 + size_t(Width) * (Alpha ? 4 : 3);
}

void AppendPngRow(std::vector<unsigned char> &Data, const QImage &Image, int Y, bool Alpha)
{
    const int width = Image.width();
    const size_t at = Data.size();
    Data.resize(at + PngRowBytes(width, Alpha));
    unsigned char *out = Data.data() + at;
    *out++ = 0;   // filter type None
    const QRgb *pixels = reinterpret_cast<const QRgb *>(Image.constScanLine(Y));
    if (!Alpha) {
        for (int x = 0; x < width; ++x) {
            const QRgb pixel = pixels[x];
            *out++ = uchar(qRed(pixel));
            *out++ = uchar(qGreen(pixel));
            *out++ = uchar(qBlue(pixel));
        }
        return;
    }
    // PNG stores straight alpha, so a premultiplied red of 64 at alpha 128 is written as 128.
    // Other formats are taken to hold straight values already.
    const bool premultiplied = Image.format() == QImage::Format_ARGB32_Premultiplied;
    for (int x = 0; x < width; ++x) {
        const QRgb pixel = premultiplied ? qUnpremultiply(pixels[x]) : pixels[x];
        *out++ = uchar(qRed(pixel));
        *out++ = uchar(qGreen(pixel));
        *out++ = uchar(qBlue(pixel));
        *out++ = uchar(qAlpha(pixel));
    }
}

#if defined(__x86_64__) || defined(__i386__)
// The target attribute allows the AVX instruction in this function alone, so it may be called only
// after the processor check below.
__attribute__((target("avx"))) static void ZeroUpperVectorHalves()
{
    _mm256_zeroupper();
}

void ClearVectorStateAfterDrawing()
{
    // A processor without AVX has no such state, and no such instruction.
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx)
        ZeroUpperVectorHalves();
}
#else
void ClearVectorStateAfterDrawing() { }
#endif

bool DeflatePiece(const std::vector<unsigned char> &Data, size_t From, bool Last, int Level, TDeflatedPiece &Piece)
{
    const size_t length = Data.size() - From;
    z_stream stream {};
    // Raw deflate: the header and the Adler-32 belong to the whole stream, not to a piece.
    if (deflateInit2(&stream, Level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    bool ok = true;
    // The decoder already holds the previous 32 KiB when it reaches this piece, so matches may
    // point into them. With From at 100000 the dictionary starts at 67232; its bytes are neither
    // output nor counted in the checksum.
    if (From > 0) {
        const size_t window = std::min<size_t>(From, 32768);
        ok = deflateSetDictionary(&stream, Data.data() + From - window, uInt(window)) == Z_OK;
    }
    try {
        // Room for incompressible bytes and the flush's marker; grown if ever short.
        Piece.Data.resize(qsizetype(deflateBound(&stream, uLong(length)) + 64));
    } catch (const std::bad_alloc &) {
        ok = false;
    }
    stream.next_in = const_cast<Bytef *>(Data.data() + From);
    stream.avail_in = uInt(length);
    size_t produced = 0;
    // A sync flush ends the piece on a byte boundary without a final block, so the next piece can
    // simply be appended; finishing writes the block that ends the stream.
    const int flush = Last ? Z_FINISH : Z_SYNC_FLUSH;
    while (ok) {
        stream.next_out = reinterpret_cast<Bytef *>(Piece.Data.data()) + produced;
        stream.avail_out = uInt(size_t(Piece.Data.size()) - produced);
        const int status = deflate(&stream, flush);
        produced = size_t(Piece.Data.size()) - stream.avail_out;
        // A flush is complete only if output space is left over; a full buffer may mean that more
        // is pending, so it is grown and deflate is called again.
        if (status == Z_STREAM_END || (!Last && status == Z_OK && stream.avail_out > 0))
            break;
        if ((status != Z_OK && status != Z_BUF_ERROR) || stream.avail_out > 0) {
            ok = false;
            break;
        }
        try {
            Piece.Data.resize(Piece.Data.size() + Piece.Data.size() / 2 + 64);
        } catch (const std::bad_alloc &) {
            ok = false;
        }
    }
    deflateEnd(&stream);
    if (!ok)
        return false;
    Piece.Data.resize(qsizetype(produced));
    // The inner call gives Adler-32's starting value, 1. The sum covers the piece's uncompressed
    // bytes, as the zlib trailer requires.
    Piece.Adler = adler32_z(adler32_z(0, nullptr, 0), Data.data() + From, length);
    Piece.Length = length;
    return true;
}

QByteArray ZlibHeader(int Level)
{
    // Deflate with a 32 KiB window; the level's class (FLEVEL) as zlib's own header says it, and
    // the check bits that make the pair a multiple of 31.
    const int levelClass = Level < 2 ? 0 : Level < 6 ? 1 : Level == 6 ? 2 : 3;
    const unsigned header = (0x78u << 8) | unsigned(levelClass << 6);
    // Level 6 gives 0x7880, which leaves 3 modulo 31, so 28 is added and the header is 78 9C. The
    // outer remainder adds nothing when the pair already divides evenly.
    const unsigned checked = header + (31 - header % 31) % 31;
    const char bytes[] = {char(checked >> 8), char(checked & 0xFF)};
    return QByteArray(bytes, 2);
}

// Combines the two sums without rereading any data. Previous must cover everything before this
// piece, and starts at 1 for an empty stream.
unsigned long JoinAdler(unsigned long Previous, const TDeflatedPiece &Piece)
{
    return adler32_combine(Previous, Piece.Adler, z_off_t(Piece.Length));
}

// The checksum goes out with its highest byte first, as zlib requires.
QByteArray ZlibTrailer(unsigned long Adler)
{
    const char bytes[] = {char(Adler >> 24), char(Adler >> 16), char(Adler >> 8), char(Adler)};
    return QByteArray(bytes, 4);
}
