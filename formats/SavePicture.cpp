#include "SavePicture.h"

#include "BmpFile.h"
#include "JpegFile.h"
#include "MemoryBudget.h"
#include "PdfFile.h"
#include "PictureBands.h"
#include "PngFile.h"
#include "SvgFile.h"
#include "TiffFile.h"
#include "WebpFile.h"

#include <QThread>
#include <QThreadPool>

#include <cerrno>
#include <new>
#include <optional>

namespace {
// Writes the document of a vector format in one piece.
TSaveResult SaveDocument(TAtomicFile &File, TPictureFormat Format, const TPictureSource &Source, TSaveProgress *Progress)
{
    const QByteArray svg = Format == TPictureFormat::Svg ? PictureSvg(Source) : PlotterSvg(Source);
    if (svg.isEmpty())
        return {TSaveFailure::NotMade, 0, Format};
    if (!File.Write(svg.constData(), size_t(svg.size())))
        return {TSaveFailure::System, File.Error()};
    return FinishSave(File, Progress);
}
}   // namespace

namespace {
// The memory a save needs besides its bands or image; also the memory of a vector document.
constexpr qint64 ExtraBytes = 1 << 20;
constexpr qint64 DocumentBytes = 4 << 20;
// Lossless WebP works on copies of the pixels and on hash chains built from them: about five times
// the image's size, the image included (measured with libwebp 1.2.4: the peak RSS grows by 16
// bytes per pixel from 4 to 10 Mpx). With this, 10 Mpx fit in the budget.
constexpr qint64 WebpBytesPerPixel = 5 * 4;
// A BMP stores its file size in 32 bits.
constexpr qint64 BmpMostBytes = (qint64(1) << 32) - 1;
}   // namespace

qint64 WebpMostPixels()
{
    return (ProcessMemoryBytes - ExtraBytes) / WebpBytesPerPixel;
}

TSaveResult CheckPictureSize(TPictureFormat Format, const TPictureSource &Source, qreal Ratio)
{
    const int side = PictureSideLimit(Format);
    const QSize pixels = IsVector(Format) ? Source.DrawingSize : PicturePixels(Source, Ratio);
    const auto tooLarge = [&](TSizeLimit Limit, qint64 Most) {
        TSaveResult result {TSaveFailure::TooLarge, 0, Format, pixels};
        result.Limit = Limit;
        result.Most = Most;
        return result;
    };
    if (side == 0)
        return {};
    if (pixels.isEmpty() || pixels.width() > side || pixels.height() > side)
        return tooLarge(TSizeLimit::Side, side);
    if (Format == TPictureFormat::Webp && qint64(pixels.width()) * pixels.height() > WebpMostPixels())
        return tooLarge(TSizeLimit::Pixels, WebpMostPixels());
    if (Format == TPictureFormat::Bmp && BmpFileBytes(pixels, !IsOpaque(Source, Ratio)) > BmpMostBytes)
        return tooLarge(TSizeLimit::Bytes, BmpMostBytes);
    return {};
}

TSaveResult SavePictureFile(const QString &FileName, TPictureFormat Format, const TPictureSource &Source,
    qreal Ratio, const QImage &Shown, TSaveProgress *Progress, TPipeOpen Pipe, const QPageSize &Page, QThreadPool *Pool,
    TMemoryLease *Memory)
{
    const QSize pixels = PicturePixels(Source, Ratio);
    if (const TSaveResult size = CheckPictureSize(Format, Source, Ratio); !size.Ok())
        return size;
    std::optional<TMemoryLease> ownMemory;
    if (!Memory) {
        ownMemory.emplace();
        ownMemory->Force(SaveMemory(Format, pixels));
        Memory = &*ownMemory;
    }
    try {
        TAtomicFile file(FileName, Pipe, Progress ? &Progress->Cancelled : nullptr);
        const TSaveResult result = [&]() -> TSaveResult {
            if (!file.Open())
                return {TSaveFailure::System, file.Error()};
            if (Format == TPictureFormat::Png)
                return SavePng(file, Source, Ratio, Shown, Progress, Pool, Memory);
            if (Format == TPictureFormat::Pdf)
                return SavePdf(file, Source, Page, Progress);
            if (IsVector(Format))
                return SaveDocument(file, Format, Source, Progress);
            if (Format == TPictureFormat::Webp)
                return SaveWebp(file, Source, Ratio, Shown, Progress);
            if (Format == TPictureFormat::Tiff)
                return SaveTiff(file, Source, Ratio, Shown, Progress);
            if (Format == TPictureFormat::Jpeg)
                return SaveJpeg(file, Source, Ratio, Shown, Progress);
            return SaveBmp(file, Source, Ratio, Shown, Progress);
        }();
        // If a cancel ended a wait (for a pipe that stopped reading, or for another process saving
        // the same file), the result is a cancel, whatever the writer made of the failed write.
        return file.Error() == ECANCELED ? TSaveResult {TSaveFailure::Cancelled} : result;
    } catch (const std::bad_alloc &) {
        return {TSaveFailure::OutOfMemory, 0, Format, IsVector(Format) ? Source.DrawingSize : pixels};
    }
}

qint64 SaveMemory(TPictureFormat Format, QSize Pixels)
{
    // TIFF keeps its whole file in memory. LZW compresses the picture's plain background and thin
    // lines to a sixteenth of the image's bytes or less (measured: 546 x 514, a twentieth;
    // 4000 x 4000 with the grid, a seventy-fifth; A0 at 600 dpi, 2.2 GB of pixels, 1.7 MB of file).
    const qint64 image = qint64(Pixels.width()) * Pixels.height() * 4;
    switch (Format) {
    case TPictureFormat::Png: return PngSaveMemory(Pixels);
    case TPictureFormat::Jpeg:
    case TPictureFormat::Bmp: return PictureBandsMemory(Pixels) + ExtraBytes;
    case TPictureFormat::Tiff: return PictureBandsMemory(Pixels) + image / 16 + ExtraBytes;
    case TPictureFormat::Webp: return qint64(Pixels.width()) * Pixels.height() * WebpBytesPerPixel + ExtraBytes;
    case TPictureFormat::Svg:
    case TPictureFormat::PlotterSvg:
    case TPictureFormat::Pdf: return DocumentBytes;
    }
    return image + ExtraBytes;
}

QThreadPool *BackgroundSaveThreads()
{
    static QThreadPool *const pool = [] {
        auto *threads = new QThreadPool;   // never deleted: a save may still be running when the program exits
        threads->setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
        return threads;
    }();
    return pool;
}
