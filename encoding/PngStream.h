#pragma once

#include <QByteArray>
#include <QImage>

#include <cstddef>

// PNG image data produced in pieces that worker threads compress in parallel and that, written in
// order, form a single zlib stream. Each piece uses the 32 KiB of rows before it as its dictionary
// and ends with a sync flush (the last piece ends the stream), and the pieces' Adler-32 checksums
// are combined into the stream's. Rows are not filtered (filter type None).

// The size in bytes of one row of the image data: the filter type byte and the RGB or RGBA pixels.
size_t PngRowBytes(int Width, bool Alpha);
// Writes row Y of Image (RGB32, ARGB32 or ARGB32_Premultiplied, un-premultiplied on the way) to Out
// in the layout of the image data, and returns the end of what was written.
unsigned char *WritePngRow(unsigned char *Out, const QImage &Image, int Y, bool Alpha);

// Qt's raster painting uses the newest vector instructions the processor has (AVX) and can leave
// the upper halves of the vector registers dirty. Until they are cleared, zlib's older SSE2 code
// runs about three times as slowly. Call this after drawing and before compressing.
void ClearVectorStateAfterDrawing();

struct TDeflatedPiece {
    QByteArray Data;          // deflate data, without the zlib header
    unsigned long Adler = 1;  // Adler-32 of the piece's own bytes
    size_t Length = 0;        // the number of uncompressed bytes in the piece
};

// What a worker thread needs to compress one piece: a buffer for the piece's rows, a buffer for
// the compressed output, and zlib's state. Workspaces are borrowed from a process-wide pool and
// reused from piece to piece, because fresh memory from the system costs a page fault per page,
// which on a virtual machine costs about as much as compressing the page. They count against the
// process's memory budget (MemoryBudget.h). A new workspace is made while all of them together stay
// within an eighth of the budget and it fits; the first one is made whatever it costs. Beyond that,
// a piece waits until another piece returns its workspace, and a piece never waits for anything
// while it holds one. A workspace is used by one thread at a time.
class TPieceWorkspace {
public:
    TPieceWorkspace();
    ~TPieceWorkspace();
    TPieceWorkspace(const TPieceWorkspace &) = delete;
    TPieceWorkspace &operator=(const TPieceWorkspace &) = delete;

    // A buffer for Size bytes of a piece's rows, valid until the next call. Throws std::bad_alloc.
    unsigned char *Room(size_t Size);
    // Compresses Data[From, Size) at Level as one piece of the stream, with Data[0, From) as its
    // dictionary (only the last 32 KiB are used); Last ends the stream. Returns false if memory ran
    // out.
    bool Deflate(const unsigned char *Data, size_t From, size_t Size, bool Last, int Level, TDeflatedPiece &Piece);

private:
    struct TDeflateWorkspace *FWork;
};

// The zlib header for a stream compressed at Level, written before the first piece.
QByteArray ZlibHeader(int Level);
// The Adler-32 of the bytes checksummed as Previous followed by Piece's bytes.
unsigned long JoinAdler(unsigned long Previous, const TDeflatedPiece &Piece);
// The end of the stream, written after the last piece: its Adler-32, most significant byte first.
QByteArray ZlibTrailer(unsigned long Adler);
