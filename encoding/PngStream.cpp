#include "PngStream.h"

#include "MemoryBudget.h"

#include <zlib.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <QtEndian>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

size_t PngRowBytes(int Width, bool Alpha)
{
    return 1 + size_t(Width) * (Alpha ? 4 : 3);
}

namespace {
#if defined(__x86_64__) || defined(__i386__)
// Converts pixels from X onward to RGB, four at a time with a byte shuffle, while at least two
// more pixels follow those four. Each 16-byte store writes four bytes past the twelve it means to
// write; the next store or the remaining pixels overwrite them.
__attribute__((target("ssse3"))) unsigned char *ShuffleToRgb(unsigned char *Out, const QRgb *Pixels, int Width, int &X)
{
    // A 0xAARRGGBB pixel on a little-endian machine is B, G, R, A in memory.
    const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    for (; X + 6 <= Width; X += 4, Out += 12)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(Out),
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(Pixels + X)), order));
    return Out;
}

unsigned char *FastRgb(unsigned char *Out, const QRgb *Pixels, int Width, int &X)
{
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    return ssse3 ? ShuffleToRgb(Out, Pixels, Width, X) : Out;
}
#else
unsigned char *FastRgb(unsigned char *Out, const QRgb *, int, int &) { return Out; }
#endif
}   // namespace

unsigned char *WritePngRow(unsigned char *Out, const QImage &Image, int Y, bool Alpha)
{
    const int width = Image.width();
    unsigned char *out = Out;
    *out++ = 0;   // filter type None
    const QRgb *pixels = reinterpret_cast<const QRgb *>(Image.constScanLine(Y));
    if (!Alpha) {
        int x = 0;
        out = FastRgb(out, pixels, width, x);
        // Pack four pixels at a time into 12 bytes of RGB. This is the only loop that visits every
        // pixel, so it is worth the effort.
        for (; x + 4 <= width; x += 4, out += 12) {
            const quint32 p = pixels[x], q = pixels[x + 1], r = pixels[x + 2], s = pixels[x + 3];
            const quint64 first = quint64((p >> 16 & 0xFF) | (p & 0xFF00) | (p & 0xFF) << 16 | (q >> 16 & 0xFF) << 24)
                | quint64((q >> 8 & 0xFF) | (q & 0xFF) << 8 | (r >> 16 & 0xFF) << 16 | (r >> 8 & 0xFF) << 24) << 32;
            const quint32 last = (r & 0xFF) | (s >> 16 & 0xFF) << 8 | (s >> 8 & 0xFF) << 16 | (s & 0xFF) << 24;
            // Store straight from registers; gathering the bytes on the stack first costs a stall
            // per byte.
            qToLittleEndian(first, out);
            qToLittleEndian(last, out + 8);
        }
        for (; x < width; ++x) {
            const QRgb pixel = pixels[x];
            *out++ = uchar(qRed(pixel));
            *out++ = uchar(qGreen(pixel));
            *out++ = uchar(qBlue(pixel));
        }
        return out;
    }
    const bool premultiplied = Image.format() == QImage::Format_ARGB32_Premultiplied;
    for (int x = 0; x < width; ++x) {
        const QRgb pixel = premultiplied ? qUnpremultiply(pixels[x]) : pixels[x];
        *out++ = uchar(qRed(pixel));
        *out++ = uchar(qGreen(pixel));
        *out++ = uchar(qBlue(pixel));
        *out++ = uchar(qAlpha(pixel));
    }
    return out;
}

// One workspace of the process-wide pool behind TPieceWorkspace (PngStream.h). As its buffers
// grow and shrink, their memory is counted against the process's budget.
struct TDeflateWorkspace {
    std::unique_ptr<unsigned char[]> In, Out;
    size_t InSize = 0, OutSize = 0;
    z_stream Stream {};
    int Level = -1;   // compression level of Stream, -1 before it is initialised
    qint64 Counted = 0;   // bytes this workspace has taken from the budget
    ~TDeflateWorkspace()
    {
        if (Level >= 0)
            deflateEnd(&Stream);
        Count(-Counted);
    }
    void Count(qint64 Bytes);
};

namespace {
// The memory zlib's state needs at the window size and memory level used here: two 32 KiB windows,
// the hash chains and the pending output, about 270 KiB. Rounded up to be safe.
constexpr qint64 DeflateStateBytes = 320 * 1024;
// The size of a workspace for a typical 1 MiB piece: the rows, an output buffer, and zlib's state.
constexpr qint64 UsualWorkspaceBytes = 2 * (qint64(1) << 20) + 64 * 1024 + DeflateStateBytes;

// The pool of workspaces: how many exist and which are free to lend. (Bytes is declared before
// Free so that it is destroyed after it: the free workspaces subtract their bytes from it when
// they are destroyed at exit.)
struct TWorkspaces {
    std::mutex Mutex;
    std::condition_variable Returned;
    int Made = 0;
    std::atomic<qint64> Bytes = 0;
    std::vector<std::unique_ptr<TDeflateWorkspace>> Free;
};

TWorkspaces &Workspaces()
{
    static TWorkspaces workspaces;
    return workspaces;
}

// Makes sure the buffer Bytes of size Capacity holds Size bytes. A buffer far larger than the
// pieces now being made is replaced by a smaller one. Throws std::bad_alloc.
unsigned char *Room(TDeflateWorkspace &Work, std::unique_ptr<unsigned char[]> &Bytes, size_t &Capacity, size_t Size)
{
    if (Size > Capacity || (Capacity > (size_t(16) << 20) && Size < Capacity / 8)) {
        Bytes.reset();
        Work.Count(-qint64(Capacity));
        Capacity = 0;
        Bytes.reset(new unsigned char[Size]);
        Capacity = Size;
        Work.Count(qint64(Capacity));
    }
    return Bytes.get();
}
}   // namespace

void TDeflateWorkspace::Count(qint64 Bytes)
{
    if (Bytes > 0)
        TMemoryBudget::OfProcess().Force(Bytes);
    else
        TMemoryBudget::OfProcess().Give(-Bytes);
    Counted += Bytes;
    Workspaces().Bytes += Bytes;
}

TPieceWorkspace::TPieceWorkspace()
{
    // Create the budget before the workspaces, so that it is destroyed after them.
    const TMemoryBudget &budget = TMemoryBudget::OfProcess();
    TWorkspaces &workspaces = Workspaces();
    std::unique_lock lock(workspaces.Mutex);
    for (;;) {
        if (!workspaces.Free.empty()) {
            FWork = workspaces.Free.back().release();
            workspaces.Free.pop_back();
            return;
        }
        if (workspaces.Made == 0
            || (workspaces.Bytes + UsualWorkspaceBytes <= budget.Size() / 8 && budget.Fits(UsualWorkspaceBytes))) {
            ++workspaces.Made;
            lock.unlock();
            try {
                FWork = new TDeflateWorkspace;
            } catch (...) {
                lock.lock();
                --workspaces.Made;
                throw;
            }
            return;
        }
        workspaces.Returned.wait(lock);
    }
}

TPieceWorkspace::~TPieceWorkspace()
{
    TWorkspaces &workspaces = Workspaces();
    {
        const std::lock_guard lock(workspaces.Mutex);
        workspaces.Free.emplace_back(FWork);
    }
    workspaces.Returned.notify_one();
}

unsigned char *TPieceWorkspace::Room(size_t Size)
{
    return ::Room(*FWork, FWork->In, FWork->InSize, Size);
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx"))) static void ZeroUpperVectorHalves()
{
    _mm256_zeroupper();
}

void ClearVectorStateAfterDrawing()
{
    // A processor without AVX has no upper halves to clear, and no instruction to clear them.
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx)
        ZeroUpperVectorHalves();
}
#else
void ClearVectorStateAfterDrawing() { }
#endif

bool TPieceWorkspace::Deflate(const unsigned char *Data, size_t From, size_t Size, bool Last, int Level, TDeflatedPiece &Piece)
{
    TDeflateWorkspace &work = *FWork;
    z_stream &stream = work.Stream;
    if (work.Level != Level) {
        if (work.Level >= 0) {
            deflateEnd(&stream);
            work.Count(-DeflateStateBytes);
        }
        stream = {};
        work.Level = -1;
        // Raw deflate: the zlib header and the Adler-32 belong to the whole stream, not to a piece.
        if (deflateInit2(&stream, Level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return false;
        work.Level = Level;
        work.Count(DeflateStateBytes);
    } else if (deflateReset(&stream) != Z_OK) {
        return false;
    }
    if (From > 0) {
        const size_t window = std::min<size_t>(From, 32768);
        if (deflateSetDictionary(&stream, Data + From - window, uInt(window)) != Z_OK)
            return false;
    }
    const size_t length = Size - From;
    // Leave room for incompressible data and the sync flush marker; the buffer grows if needed.
    size_t room = deflateBound(&stream, uLong(length)) + 64;
    unsigned char *out;
    try {
        out = ::Room(work, work.Out, work.OutSize, room);
    } catch (const std::bad_alloc &) {
        return false;
    }
    stream.next_in = const_cast<Bytef *>(Data + From);
    stream.avail_in = uInt(length);
    stream.next_out = out;
    stream.avail_out = uInt(room);
    const int flush = Last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
        const int status = deflate(&stream, flush);
        if (status == Z_STREAM_END || (!Last && status == Z_OK && stream.avail_out > 0))
            break;
        if ((status != Z_OK && status != Z_BUF_ERROR) || stream.avail_out > 0)
            return false;
        // Not seen so far, as the bound has held. Double the buffer and keep the output so far.
        const size_t made = room;
        try {
            std::unique_ptr<unsigned char[]> larger(new unsigned char[room * 2]);
            std::memcpy(larger.get(), out, made);
            work.Out = std::move(larger);
            work.Count(qint64(room * 2) - qint64(work.OutSize));
            work.OutSize = room *= 2;
        } catch (const std::bad_alloc &) {
            return false;
        }
        out = work.Out.get();
        stream.next_out = out + made;
        stream.avail_out = uInt(room - made);
    }
    const size_t produced = room - stream.avail_out;
    try {
        Piece.Data = QByteArray(reinterpret_cast<const char *>(out), qsizetype(produced));
    } catch (const std::bad_alloc &) {
        return false;
    }
    Piece.Adler = adler32_z(adler32_z(0, nullptr, 0), Data + From, length);
    Piece.Length = length;
    return true;
}

QByteArray ZlibHeader(int Level)
{
    // Deflate with a 32 KiB window, the level class (FLEVEL) that zlib itself would write, and the
    // check bits that make the two bytes a multiple of 31.
    const int levelClass = Level < 2 ? 0 : Level < 6 ? 1 : Level == 6 ? 2 : 3;
    const unsigned header = (0x78u << 8) | unsigned(levelClass << 6);
    const unsigned checked = header + (31 - header % 31) % 31;
    const char bytes[] = {char(checked >> 8), char(checked & 0xFF)};
    return QByteArray(bytes, 2);
}

unsigned long JoinAdler(unsigned long Previous, const TDeflatedPiece &Piece)
{
    return adler32_combine(Previous, Piece.Adler, z_off_t(Piece.Length));
}

QByteArray ZlibTrailer(unsigned long Adler)
{
    const char bytes[] = {char(Adler >> 24), char(Adler >> 16), char(Adler >> 8), char(Adler)};
    return QByteArray(bytes, 4);
}
