#include "SavePicture.h"

#include "MemoryBudget.h"
#include "PdfFile.h"
#include "PngFile.h"
#include "QtImageFile.h"
#include "SvgFile.h"
#include "TiffFile.h"
#include "WebpFile.h"

#include <QThread>
#include <QThreadPool>

#include <cerrno>
#include <new>
#include <optional>

namespace {
// The document of a vector format, written whole.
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

TSaveResult CheckPictureSize(TPictureFormat Format, QSize Pixels)
{
    const int limit = PictureSideLimit(Format);
    if (IsVector(Format) || (Pixels.width() <= limit && Pixels.height() <= limit && !Pixels.isEmpty()))
        return {};
    return {TSaveFailure::TooLarge, 0, Format, Pixels};
}

TSaveResult SavePictureFile(const QString &FileName, TPictureFormat Format, const TPictureSource &Source,
    qreal Ratio, const QImage &Shown, TSaveProgress *Progress, TPipeOpen Pipe, const QPageSize &Page, QThreadPool *Pool,
    TMemoryLease *Memory)
{
    const QSize pixels = PicturePixels(Source, Ratio);
    if (const TSaveResult size = CheckPictureSize(Format, pixels); !size.Ok())
        return size;
    if (!CanWritePictureFormat(Format))
        return {TSaveFailure::CannotWriteFormat, 0, Format};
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
            return SaveWithQt(file, Format, Source, Ratio, Shown, Progress);
        }();
        // A wait that a cancel ended (a pipe that took no more, another run's save of the same
        // file) is a cancel, whatever the writer made of the write that failed.
        return file.Error() == ECANCELED ? TSaveResult {TSaveFailure::Cancelled} : result;
    } catch (const std::bad_alloc &) {
        return {TSaveFailure::OutOfMemory, 0, Format, IsVector(Format) ? Source.DrawingSize : pixels};
    }
}

qint64 SaveMemory(TPictureFormat Format, QSize Pixels)
{
    // Measured: what Qt's writers take beside the image, with a margin. Lossless WebP works on
    // copies of the pixels and hash chains of them; TIFF's LZW keeps the whole file in memory, at
    // most as large as the image.
    constexpr qint64 Extra = 1 << 20;
    constexpr qint64 DocumentBytes = 4 << 20;
    const qint64 image = qint64(Pixels.width()) * Pixels.height() * 4;
    switch (Format) {
    case TPictureFormat::Png: return PngSaveMemory(Pixels);
    case TPictureFormat::Jpeg:
    case TPictureFormat::Bmp: return image + Extra;
    case TPictureFormat::Tiff: return 2 * image + Extra;
    case TPictureFormat::Webp: return 5 * image + Extra;
    case TPictureFormat::Svg:
    case TPictureFormat::PlotterSvg:
    case TPictureFormat::Pdf: return DocumentBytes;
    }
    return image + Extra;
}

QThreadPool *BackgroundSaveThreads()
{
    static QThreadPool *const pool = [] {
        auto *threads = new QThreadPool;   // kept to the end: a save may still run as the program ends
        threads->setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
        return threads;
    }();
    return pool;
}
