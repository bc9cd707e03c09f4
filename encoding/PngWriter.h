#pragma once

#include <QImage>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

// The PNG filter the encoder applies to every row, or Adaptive, where libpng picks the best filter
// for each row (as Qt's own writer does).
enum class TPngFilter { None, Sub, Up, Average, Paeth, Adaptive };

struct TPngOptions {
    // Chosen from the measurements of bench/save_bench (see its README): level 1 without a filter
    // encodes the program's pictures in a quarter to a third of the time of Qt's default (zlib level
    // 6 with libpng's adaptive filters), and the file is at most about 1.6 times as large (less at 4x).
    int Level = 1;
    TPngFilter Filter = TPngFilter::None;
};

// A PNG encoder that takes the picture a few rows at a time (libpng's row interface) and passes the
// bytes to a sink as they are produced, so the whole image never has to be in memory. Text chunks
// are written before the image data. Every method returns false once anything has failed: the
// sink, libpng, or memory allocation.
class TPngWriter {
public:
    using TSink = std::function<bool(const void *Data, size_t Size)>;
    TPngWriter(TSink Sink, TPngOptions Options = {});
    ~TPngWriter();
    TPngWriter(const TPngWriter &) = delete;
    TPngWriter &operator=(const TPngWriter &) = delete;

    // Writes the header, the resolution (pHYs, in pixels per metre; omitted if 0) and the texts as
    // (keyword, text) pairs: Latin-1 texts as tEXt chunks, others as UTF-8 iTXt chunks.
    bool Begin(int Width, int Height, bool Alpha, const QList<std::pair<QString, QString>> &Texts,
        int PixelsPerMetre = 0);
    // Writes Count rows of Image starting at row From. Image is RGB32, ARGB32 or
    // ARGB32_Premultiplied; it is written as RGB if Begin was told there is no alpha.
    bool WriteRows(const QImage &Image, int From, int Count);
    bool Finish();

    // An alternative to WriteRows and Finish: WriteImageData writes image data compressed
    // elsewhere as IDAT chunks, in order, and FinishImageData writes the end (IEND).
    bool WriteImageData(const QByteArray &Data);
    bool FinishImageData();

    // Whether the failure was libpng running out of memory.
    bool OutOfMemory() const;

private:
    struct TState;
    std::unique_ptr<TState> F;
};
