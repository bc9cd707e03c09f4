#pragma once

#include <QByteArray>
#include <QImage>

#include <cstddef>

// A PNG's image data made in pieces that workers compress side by side and that, written in
// order, are one zlib stream: each piece is primed with the 32 KiB of rows before it as the
// dictionary and ends with a sync flush (the last with the stream's end), and the Adler-32 values
// of the pieces are joined into the stream's. The rows are unfiltered (filter type None).

// The bytes of a row of the image data: the filter type and the pixels, RGB or RGBA.
size_t PngRowBytes(int Width, bool Alpha);
// Writes the row Y of Image (RGB32, ARGB32 or ARGB32_Premultiplied, made straight) at Out as the
// image data has it; returns where it ends.
unsigned char *WritePngRow(unsigned char *Out, const QImage &Image, int Y, bool Alpha);

// Qt's raster drawing runs vector code of the newest kind the processor has (AVX) and may leave
// the vector registers in a state in which the older kind that zlib is built with (SSE2) runs
// about three times as slowly until something clears it: cleared here, before compressing.
void ClearVectorStateAfterDrawing();

struct TDeflatedPiece {
    QByteArray Data;          // deflate data, without the zlib header
    unsigned long Adler = 1;  // Adler-32 of the piece's own bytes
    size_t Length = 0;        // how many bytes the piece had
};

// What a worker compresses a piece with: room for the piece's rows and for what they make, and
// zlib's state. Lent from the process's workspaces, which are kept from piece to piece (memory
// fresh from the system costs a page fault a page, on a virtual machine about as much as
// compressing the page) and count against the process's memory budget (MemoryBudget.h). A new one
// is made while they stay within an eighth of the budget and it fits, the first whatever it costs;
// beyond, a piece waits for one that another gives back, and a piece never waits for anything
// while it holds one. Used by one thread at a time.
class TPieceWorkspace {
public:
    TPieceWorkspace();
    ~TPieceWorkspace();
    TPieceWorkspace(const TPieceWorkspace &) = delete;
    TPieceWorkspace &operator=(const TPieceWorkspace &) = delete;

    // Room for Size bytes of a piece's rows, valid until the next call. Throws bad_alloc.
    unsigned char *Room(size_t Size);
    // Compresses Data[From, Size) at Level as a piece of the stream, with Data[0, From) as its
    // dictionary (only the last 32 KiB count); Last ends the stream. False if memory ran out.
    bool Deflate(const unsigned char *Data, size_t From, size_t Size, bool Last, int Level, TDeflatedPiece &Piece);

private:
    struct TDeflateWorkspace *FWork;
};

// The zlib header of a stream at Level, which goes before the first piece.
QByteArray ZlibHeader(int Level);
// The stream's Adler-32 after Previous's bytes and then Piece's.
unsigned long JoinAdler(unsigned long Previous, const TDeflatedPiece &Piece);
// The stream's end after the last piece: its Adler-32, most significant byte first.
QByteArray ZlibTrailer(unsigned long Adler);
