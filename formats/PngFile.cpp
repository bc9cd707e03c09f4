#include "PngFile.h"

#include "ImageCanvas.h"
#include "MemoryBudget.h"
#include "PictureBands.h"
#include "PngWriter.h"
#include "SaveHooks.h"

#include "PngStream.h"
#include "PoolTask.h"

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <new>

namespace {
// The size of one band of a PNG, which is drawn in one go: about 16 MB for the widest picture a
// screen gives. Bands this large keep the number of bands low, so the drawing calls repeated for
// every band cost little.
constexpr qsizetype BandBytes = 16 * 1024 * 1024;
// The size of one piece of image data, compressed by one worker thread: large enough that loading
// the rows before it as the dictionary costs only a few per cent, and small enough to keep every
// core busy.
constexpr size_t PieceBytes = 1024 * 1024;
// The dictionary of a piece is the 32 KiB of rows just before it.
constexpr size_t DictionaryBytes = 32 * 1024;
// Extra rows above and below a band in the scratch image it is painted in, so that dashes crossing
// the band's edges are painted whole. A few rows would do; this is generous.
constexpr int PaintingMarginRows = 32;

// How the work of saving a PNG is divided into bands and pieces, and how much memory the bands
// need: an image per band, and a scratch image (the band's rows plus margins) for each band being
// painted at the same time.
struct TPngPlan {
    int PieceRows = 1, BandRows = 1, DictionaryRows = 1, Bands = 1;
    qint64 ImageBytes = 0, PaintingBytes = 0;   // a band's image, and its scratch image

    TPngPlan(QSize Pixels, bool Alpha)
    {
        const size_t rowBytes = PngRowBytes(Pixels.width(), Alpha);
        TSaveHooks *hooks = SaveHooks();
        const int hookPieceRows = hooks ? hooks->PngPieceRows() : 0;
        const int hookBandRows = hooks ? hooks->BandRows() : 0;
        PieceRows = hookPieceRows > 0 ? hookPieceRows : int(std::clamp<size_t>((PieceBytes + rowBytes - 1) / rowBytes, 1, 1 << 20));
        const int bandRows = hookBandRows > 0
            ? hookBandRows
            : int(std::clamp<qsizetype>(BandBytes / (qsizetype(Pixels.width()) * 4 + 1), 1, 4096));
        // A band holds a whole number of pieces, so that every piece except the last has full size.
        BandRows = std::max(PieceRows, bandRows / PieceRows * PieceRows);
        DictionaryRows = int((DictionaryBytes + rowBytes - 1) / rowBytes);
        Bands = std::max(1, (Pixels.height() + BandRows - 1) / BandRows);
        const int rows = std::min(BandRows, std::max(1, Pixels.height()));
        ImageBytes = qint64(Pixels.width()) * 4 * rows;
        PaintingBytes = qint64(Pixels.width()) * 4 * (rows + 2 * PaintingMarginRows);
    }

    // The minimum memory a save holds: the band being compressed, one band drawn ahead of it, the
    // band before it (whose rows are the dictionary of its first pieces), and the band before that,
    // which is reused for drawing once its last pieces are written; plus one scratch image.
    qint64 LeastBytes() const { return std::min(Bands, 4) * ImageBytes + PaintingBytes; }
    // The memory for each additional band drawn ahead: its image and its own scratch image.
    qint64 AheadBytes() const { return ImageBytes + PaintingBytes; }
};

// Some rows of the picture in an image: the image's row 0 is the picture's row First.
struct TBand {
    QImage Image;
    int First = 0;
    bool Has(int Row) const { return !Image.isNull() && Row >= First && Row < First + Image.height(); }
};

// Work done on a pool thread, and why it failed, if it did.
struct TJob {
    TSaveFailure Failure = TSaveFailure::None;
    QString Detail;   // the message of an unexpected exception
    std::unique_ptr<TPoolTask> Task;
};

// The destructor destroys the task first, which takes it off the pool's queue or, if it is already
// running, waits for it to finish. The task writes into this struct's own members, and those are
// destroyed before TJob's Task member would be.
struct TBandJob : TJob {
    int Top = 0, Rows = 0;
    TBand Band;
    ~TBandJob() { Task.reset(); }
};

struct TPieceJob : TJob {
    int Top = 0, Rows = 0;
    TDeflatedPiece Piece;
    ~TPieceJob() { Task.reset(); }
};

// One PNG save: the bands are drawn and the pieces compressed on the pool's threads, and the
// saving thread writes the pieces to the file in order.
class TPngSave {
public:
    TPngSave(const TImageCanvas &Scene, QSize Pixels, bool Alpha, TSaveProgress *Progress,
        QThreadPool *Pool, TMemoryLease &Memory)
        : FScene(Scene), FPixels(Pixels), FAlpha(Alpha), FProgress(Progress), FPool(Pool), FPlan(Pixels, Alpha),
          FMemory(Memory)
    {
        FPieceRows = FPlan.PieceRows;
        FBandRows = FPlan.BandRows;
        FDictionaryRows = FPlan.DictionaryRows;
        FMostAhead = Pool ? 2 * std::max(1, Pool->maxThreadCount()) : 1;
    }

    // Gives the memory for the bands drawn ahead beyond the first back to the budget, and hands the
    // images to the process's budget to keep for the next save.
    ~TPngSave()
    {
        TMemoryBudget &budget = TMemoryBudget::OfProcess();
        for (std::vector<QImage> *images : {&FFree, &FWork})
            for (QImage &image : *images)
                budget.KeepImage(std::move(image));
        FMemory.Give(FMoreAhead * FPlan.AheadBytes());
    }

    // Writes the image data through Writer, taken from Shown if it is not null and otherwise from
    // bands drawn here.
    TSaveResult Write(TPngWriter &Writer, const QImage &Shown)
    {
        const int height = FPixels.height();
        std::deque<std::unique_ptr<TBandJob>> bands;
        int nextBand = 0;
        // Always draw one band ahead, and more while the process's memory allows, up to two bands per
        // worker thread.
        const auto startBands = [&] {
            for (; nextBand < height; nextBand += FBandRows) {
                if (int(bands.size()) > FMoreAhead) {
                    if (FMoreAhead + 1 >= FMostAhead || !FMemory.TryTake(FPlan.AheadBytes()))
                        break;
                    ++FMoreAhead;
                }
                bands.push_back(StartBand(nextBand, std::min(FBandRows, height - nextBand)));
            }
        };
        if (Shown.isNull())
            startBands();
        TBand previous, beforePrevious;
        std::deque<std::unique_ptr<TPieceJob>> written;   // the previous band's pieces, still to be written
        unsigned long adler = 1;
        bool first = true;
        for (int top = 0; top < height; top += FBandRows) {
            TBand band {Shown, 0};
            if (Shown.isNull()) {
                std::unique_ptr<TBandJob> job = std::move(bands.front());
                bands.pop_front();
                job->Task->Wait();
                if (const TSaveResult failed = Failed(*job); !failed.Ok())
                    return failed;
                band = job->Band;
                startBands();
            }
            std::deque<std::unique_ptr<TPieceJob>> pieces;
            const int rows = std::min(FBandRows, height - top);
            for (int from = top; from < top + rows; from += FPieceRows)
                pieces.push_back(StartPiece(band, previous, from, std::min(FPieceRows, top + rows - from)));
            if (const TSaveResult failed = WritePieces(Writer, written, adler, first); !failed.Ok())
                return failed;
            written = std::move(pieces);
            // No piece uses the band before the previous one any more, so its image can be reused.
            if (Shown.isNull())
                Recycle(std::move(beforePrevious.Image));
            beforePrevious = std::exchange(previous, band);
        }
        if (const TSaveResult failed = WritePieces(Writer, written, adler, first); !failed.Ok())
            return failed;
        if (Shown.isNull()) {
            Recycle(std::move(beforePrevious.Image));
            Recycle(std::move(previous.Image));
        }
        return {};
    }

private:
    bool Stopped() const { return FStop || (FProgress && FProgress->Cancelled); }

public:
    // Whether the save failed while writing; the writer and the file know why.
    bool WriterFailed() const { return FWriterFailed; }

private:
    TSaveResult Failed(const TJob &Job)
    {
        if (Job.Failure == TSaveFailure::None && !Stopped())
            return {};
        FStop = true;   // outstanding work stops at once; each job drops its task when destroyed
        switch (Job.Failure) {
        case TSaveFailure::OutOfMemory: return {TSaveFailure::OutOfMemory, 0, TPictureFormat::Png, FPixels};
        case TSaveFailure::EncoderFailed: return {TSaveFailure::EncoderFailed, 0, TPictureFormat::Png};
        case TSaveFailure::Exception: return {TSaveFailure::Exception, 0, TPictureFormat::Png, {}, Job.Detail};
        default: return {TSaveFailure::Cancelled};
        }
    }

    // Keeps a band image that has been drawn, written and is no longer used, for another band:
    // fresh memory from the system costs a page fault per page, which on a virtual machine costs as
    // much as drawing the page.
    void Recycle(QImage Image)
    {
        if (Image.isNull() || !Image.isDetached())
            return;
        const std::lock_guard lock(FFreeMutex);
        FFree.push_back(std::move(Image));
    }

    // A scratch image to paint a band in, large enough for the band's rows plus margins that fit any
    // dash of the picture. There is one for each band being painted at the same time, and they are
    // reused from band to band.
    QImage TakeWork()
    {
        {
            const std::lock_guard lock(FFreeMutex);
            if (!FWork.empty()) {
                QImage work = std::move(FWork.back());
                FWork.pop_back();
                return work;
            }
        }
        return BandImage(QSize(FPixels.width(), std::min(FBandRows, FPixels.height()) + 2 * PaintingMarginRows));
    }

    void KeepWork(QImage Work)
    {
        if (Work.isNull())
            return;
        const std::lock_guard lock(FFreeMutex);
        FWork.push_back(std::move(Work));
    }

    QImage Reused(QSize Pixels)
    {
        const std::lock_guard lock(FFreeMutex);
        for (auto image = FFree.begin(); image != FFree.end(); ++image)
            if (image->size() == Pixels) {
                QImage reused = std::move(*image);
                FFree.erase(image);
                return reused;
            }
        return {};
    }

    // Starts Work for Job on the pool. An exception it throws marks the job as failed instead of
    // escaping into the pool thread.
    void Start(TJob &Job, std::function<void()> Work, int Priority)
    {
        Job.Task = std::make_unique<TPoolTask>([&Job, Work = std::move(Work)] {
            try {
                Work();
            } catch (const std::bad_alloc &) {
                Job.Failure = TSaveFailure::OutOfMemory;
            } catch (const std::exception &Error) {
                Job.Failure = TSaveFailure::Exception;
                Job.Detail = QString::fromLocal8Bit(Error.what());
            }
        });
        Job.Task->Start(FPool, Priority);
    }

    std::unique_ptr<TBandJob> StartBand(int Top, int Rows)
    {
        auto job = std::make_unique<TBandJob>();
        job->Top = Top;
        job->Rows = Rows;
        Start(*job, [this, job = job.get()] {
            if (TSaveHooks *hooks = SaveHooks())
                hooks->BeforeBand(job->Top, [this] { return Stopped(); });
            if (Stopped())
                return;
            QImage image = Reused(QSize(FPixels.width(), job->Rows));
            if (image.isNull())
                image = BandImage(QSize(FPixels.width(), job->Rows));
            QImage work = TakeWork();
            const bool painted = FScene.PaintRows(image, job->Top, work);
            KeepWork(std::move(work));
            if (!painted)
                throw std::bad_alloc();
            job->Band = {image, job->Top};
        }, 0);
        return job;
    }

    // Starts compressing Rows rows from Top in Band, with the rows before them (from Band or
    // Previous) as the dictionary.
    std::unique_ptr<TPieceJob> StartPiece(const TBand &Band, const TBand &Previous, int Top, int Rows)
    {
        auto job = std::make_unique<TPieceJob>();
        job->Top = Top;
        job->Rows = Rows;
        const bool last = Top + Rows == FPixels.height();
        // Pieces run at a higher priority than bands, so drawn rows are written out and their
        // memory freed before more bands are drawn.
        Start(*job, [this, job = job.get(), Band, Previous, last] {
            if (Stopped())
                return;
            if (HookFailsEncoder(job->Top + job->Rows, FPixels.height())) {
                job->Failure = TSaveFailure::EncoderFailed;
                return;
            }
            ClearVectorStateAfterDrawing();
            int from = job->Top;
            while (from > 0 && from > job->Top - FDictionaryRows && (Band.Has(from - 1) || Previous.Has(from - 1)))
                --from;
            const size_t rowBytes = PngRowBytes(FPixels.width(), FAlpha);
            TPieceWorkspace workspace;
            unsigned char *const data = workspace.Room(rowBytes * size_t(job->Top + job->Rows - from));
            unsigned char *out = data;
            for (int y = from; y < job->Top + job->Rows; ++y) {
                const TBand &rows = Band.Has(y) ? Band : Previous;
                out = WritePngRow(out, rows.Image, y - rows.First, FAlpha);
            }
            const size_t dictionary = rowBytes * size_t(job->Top - from);
            if (!workspace.Deflate(data, dictionary, size_t(out - data), last, 1, job->Piece))
                job->Failure = TSaveFailure::OutOfMemory;
            // Count the compressed piece against the budget until it is written.
            FMemory.Force(job->Piece.Data.size());
        }, 1);
        return job;
    }

    // Writes the pieces in order as IDAT chunks: the zlib header before the first piece, and the
    // Adler-32 of the whole stream after the last.
    TSaveResult WritePieces(TPngWriter &Writer, std::deque<std::unique_ptr<TPieceJob>> &Pieces, unsigned long &Adler,
        bool &First)
    {
        for (; !Pieces.empty(); Pieces.pop_front()) {
            TPieceJob &job = *Pieces.front();
            job.Task->Wait();
            if (const TSaveResult failed = Failed(job); !failed.Ok())
                return failed;
            QByteArray data = std::move(job.Piece.Data);
            FMemory.Give(data.size());
            if (First)
                data.prepend(ZlibHeader(1));
            First = false;
            Adler = JoinAdler(Adler, job.Piece);
            if (job.Top + job.Rows == FPixels.height())
                data.append(ZlibTrailer(Adler));
            if (!Writer.WriteImageData(data)) {
                FStop = FWriterFailed = true;
                return {TSaveFailure::EncoderFailed, 0, TPictureFormat::Png};
            }
            if (FProgress)
                FProgress->Done = job.Top + job.Rows;
        }
        return {};
    }

    const TImageCanvas &FScene;
    const QSize FPixels;
    const bool FAlpha;
    TSaveProgress *const FProgress;
    QThreadPool *const FPool;
    const TPngPlan FPlan;
    TMemoryLease &FMemory;
    int FPieceRows = 1, FBandRows = 1, FDictionaryRows = 1;
    int FMostAhead = 1, FMoreAhead = 0;   // bands drawn ahead: the maximum, and how many beyond the first
    std::atomic<bool> FStop = false;
    bool FWriterFailed = false;
    std::mutex FFreeMutex;
    std::vector<QImage> FFree;   // band images free for reuse
    std::vector<QImage> FWork;   // scratch images to paint bands in
};
}   // namespace

TSaveResult SavePng(TAtomicFile &File, const TPictureSource &Source, qreal Ratio, const QImage &Shown,
    TSaveProgress *Progress, QThreadPool *Pool, TMemoryLease *Memory)
{
    const QSize pixels = PicturePixels(Source, Ratio);
    // Record the scene without painting it; its bands are painted in parallel.
    TImageCanvas scene(TImageCanvas::TMode::Record);
    scene.SetGeometry(Source.DrawingSize, Source.DrawingSize, Ratio);
    Source.Draw(scene);
    const bool useShown = !Shown.isNull() && Shown.size() == pixels
        && (Shown.format() == QImage::Format_ARGB32_Premultiplied || Shown.format() == QImage::Format_RGB32);
    const bool alpha = !scene.IsOpaque();
    if (Progress)
        Progress->Total = std::max(1, pixels.height());
    TPngWriter writer([&File](const void *Data, size_t Size) { return File.Write(Data, Size); });
    const auto failed = [&] {
        if (File.Error() != 0)
            return TSaveResult {TSaveFailure::System, File.Error()};
        if (writer.OutOfMemory())
            return TSaveResult {TSaveFailure::OutOfMemory, 0, TPictureFormat::Png, pixels};
        return TSaveResult {TSaveFailure::EncoderFailed, 0, TPictureFormat::Png};
    };
    if (!writer.Begin(pixels.width(), pixels.height(), alpha, PictureTexts(Source), PixelsPerMetre(Ratio)))
        return failed();
    // Without a lease from the caller, take the save's minimum memory at once, even over the budget.
    std::optional<TMemoryLease> ownMemory;
    if (!Memory) {
        ownMemory.emplace();
        ownMemory->Force(TPngPlan(pixels, alpha).LeastBytes());
    }
    TPngSave save(scene, pixels, alpha, Progress, Pool, Memory ? *Memory : *ownMemory);
    if (const TSaveResult result = save.Write(writer, useShown ? Shown : QImage()); !result.Ok())
        return save.WriterFailed() ? failed() : result;
    if (!writer.FinishImageData())
        return failed();
    return FinishSave(File, Progress);
}

qint64 PngSaveMemory(QSize Pixels)
{
    return TPngPlan(Pixels, true).LeastBytes();
}

QByteArray PngBytes(const QImage &Image, qreal Ratio, bool Opaque, const QList<std::pair<QString, QString>> &Texts)
{
    QByteArray png;
    TPngWriter writer([&png](const void *Data, size_t Size) {
        try {
            png.append(static_cast<const char *>(Data), qsizetype(Size));
            return true;
        } catch (const std::bad_alloc &) {
            return false;
        }
    });
    if (Image.isNull() || !writer.Begin(Image.width(), Image.height(), !Opaque, Texts, PixelsPerMetre(Ratio))
        || !writer.WriteRows(Image, 0, Image.height()) || !writer.Finish())
        return {};
    return png;
}

QByteArray PicturePng(const TPictureSource &Source, qreal Ratio)
{
    try {
        bool opaque = false;
        const QImage image = DrawPictureImage(Source, Ratio, &opaque);
        return PngBytes(image, Ratio, opaque, PictureTexts(Source));
    } catch (const std::bad_alloc &) {
        return {};
    }
}
