#pragma once

#include <QImage>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

// The PNG filter the encoder applies to every row, or libpng's search among all of them for each
// row (Adaptive, as Qt's own writer does).
enum class TPngFilter { None, Sub, Up, Average, Paeth, Adaptive };

struct TPngOptions {
    // Chosen by bench/save_bench's table (README): level 1 with no filter encodes the program's
    // pictures in about a quarter to a third of the time of Qt's default (zlib's level 6 with
    // libpng's adaptive filters), for a file at most about 1.6 times as large, smaller at 4x.
    int Level = 1;
    TPngFilter Filter = TPngFilter::None;
};

// A PNG encoder that takes the picture a few rows at a time (libpng's row interface) and hands the
// bytes to a sink as they come, so that no whole image is needed. Text chunks go before the image
// data. Every method returns false once anything failed: the sink, libpng, or memory.
class TPngWriter {
public:
    using TSink = std::function<bool(const void *Data, size_t Size)>;
    TPngWriter(TSink Sink, TPngOptions Options = {});
    ~TPngWriter();
    TPngWriter(const TPngWriter &) = delete;
    TPngWriter &operator=(const TPngWriter &) = delete;

    // The header, the resolution (pHYs, in pixels per metre; none if 0) and the texts (keyword,
    // text): Latin-1 texts as tEXt, others as UTF-8 iTXt.
    bool Begin(int Width, int Height, bool Alpha, const QList<std::pair<QString, QString>> &Texts,
        int PixelsPerMetre = 0);
    // Count rows of Image from its row From, in RGB32, ARGB32 or ARGB32_Premultiplied; as RGB when
    // Begin was told there is no alpha.
    bool WriteRows(const QImage &Image, int From, int Count);
    bool Finish();

    // Instead of WriteRows and Finish: the image data compressed elsewhere, as IDAT chunks in
    // order, and then the end (IEND).
    bool WriteImageData(const QByteArray &Data);
    bool FinishImageData();

    // Whether a failure was libpng running out of memory.
    bool OutOfMemory() const;

private:
    struct TState;
    std::unique_ptr<TState> F;
};
