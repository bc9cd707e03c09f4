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
// A band of a PNG: about 16 MB at the widest picture a screen gives, few enough bands to cost
// little in calls drawn again.
constexpr qsizetype BandBytes = 16 * 1024 * 1024;
// A piece of the image data compressed by one worker: large enough that priming each with the
// rows before it costs a few per cent, small enough to keep every core busy.
constexpr size_t PieceBytes = 1024 * 1024;
// The rows before a piece that prime it: those that make 32 KiB.
constexpr size_t DictionaryBytes = 32 * 1024;
// Rows above and below a band that its painting room has besides, for dashes that cross its edges:
// a few, counted generously.
constexpr int PaintingMarginRows = 32;

// How a PNG's work is cut, and what its bands take: each band's image, and the room one is painted
// in (its rows and their margins) for each band painted at once.
struct TPngPlan {
    int PieceRows = 1, BandRows = 1, DictionaryRows = 1, Bands = 1;
    qint64 ImageBytes = 0, PaintingBytes = 0;   // a band's image, and its room to paint in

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
        // Whole pieces a band, so that every piece but the picture's last has its full size.
        BandRows = std::max(PieceRows, bandRows / PieceRows * PieceRows);
        DictionaryRows = int((DictionaryBytes + rowBytes - 1) / rowBytes);
        Bands = std::max(1, (Pixels.height() + BandRows - 1) / BandRows);
        const int rows = std::min(BandRows, std::max(1, Pixels.height()));
        ImageBytes = qint64(Pixels.width()) * 4 * rows;
        PaintingBytes = qint64(Pixels.width()) * 4 * (rows + 2 * PaintingMarginRows);
    }

    // The least a save holds: one band drawn ahead of the one whose rows are being compressed, the
    // one before it, whose rows prime them, and the one before that, which goes back to be drawn on
    // again once its last pieces are written; and a room to paint in.
    qint64 LeastBytes() const { return std::min(Bands, 4) * ImageBytes + PaintingBytes; }
    // Each band more drawn ahead: its image and its own room to paint in.
    qint64 AheadBytes() const { return ImageBytes + PaintingBytes; }
};

// Rows of the picture in an image: the picture's row First at the image's row 0.
struct TBand {
    QImage Image;
    int First = 0;
    bool Has(int Row) const { return !Image.isNull() && Row >= First && Row < First + Image.height(); }
};

// What a worker made, and why not if it did not.
struct TJob {
    TSaveFailure Failure = TSaveFailure::None;
    QString Detail;   // what an unexpected exception said
    std::unique_ptr<TPoolTask> Task;
};

// A job that goes drops its task first (or waits for it, if it runs): the task writes into the
// job's own members, which go before the base's.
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

// One save's bands drawn and pieces compressed on the pool's threads, and written in order by
// the thread that saves.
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

    // The bands drawn ahead beyond the first go back to the budget, and the images to the process,
    // for the next save.
    ~TPngSave()
    {
        TMemoryBudget &budget = TMemoryBudget::OfProcess();
        for (std::vector<QImage> *images : {&FFree, &FWork})
            for (QImage &image : *images)
                budget.KeepImage(std::move(image));
        FMemory.Give(FMoreAhead * FPlan.AheadBytes());
    }

    // Writes the image data through Writer from Shown when not null, else from bands drawn.
    TSaveResult Write(TPngWriter &Writer, const QImage &Shown)
    {
        const int height = FPixels.height();
        std::deque<std::unique_ptr<TBandJob>> bands;
        int nextBand = 0;
        // One band ahead always, more while the process's memory allows, at most two a worker.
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
        std::deque<std::unique_ptr<TPieceJob>> written;   // the previous band's pieces, to write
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
            // The band before the previous one is no piece's any more: its image serves again.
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
    // Whether the save failed in writing, which the writer and the file tell why.
    bool WriterFailed() const { return FWriterFailed; }

private:
    TSaveResult Failed(const TJob &Job)
    {
        if (Job.Failure == TSaveFailure::None && !Stopped())
            return {};
        FStop = true;   // the work still out ends at once; each job's task is dropped with it
        switch (Job.Failure) {
        case TSaveFailure::OutOfMemory: return {TSaveFailure::OutOfMemory, 0, TPictureFormat::Png, FPixels};
        case TSaveFailure::EncoderFailed: return {TSaveFailure::EncoderFailed, 0, TPictureFormat::Png};
        case TSaveFailure::Exception: return {TSaveFailure::Exception, 0, TPictureFormat::Png, {}, Job.Detail};
        default: return {TSaveFailure::Cancelled};
        }
    }

    // An image drawn, written and no longer used, kept for another band: memory fresh from the
    // system costs a page fault a page, as much as drawing it on a virtual machine.
    void Recycle(QImage Image)
    {
        if (Image.isNull() || !Image.isDetached())
            return;
        const std::lock_guard lock(FFreeMutex);
        FFree.push_back(std::move(Image));
    }

    // Room to paint a band in, one for each band painted at once, kept from band to band: room
    // for the band's rows and margins that any dash of the picture fits in.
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

    // Work for Job on the pool; what it throws fails the job, not the thread.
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

    // A piece of Rows rows from Top in Band, primed with the rows before it, from Band or Previous.
    std::unique_ptr<TPieceJob> StartPiece(const TBand &Band, const TBand &Previous, int Top, int Rows)
    {
        auto job = std::make_unique<TPieceJob>();
        job->Top = Top;
        job->Rows = Rows;
        const bool last = Top + Rows == FPixels.height();
        // Pieces before bands: the rows drawn go out, and their memory with them.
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
            // Until it is written.
            FMemory.Force(job->Piece.Data.size());
        }, 1);
        return job;
    }

    // Writes the pieces in order as IDAT chunks, the first after the zlib header and the last
    // before the Adler-32 of the whole.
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
    int FMostAhead = 1, FMoreAhead = 0;   // bands drawn ahead: at most, and beyond the first
    std::atomic<bool> FStop = false;
    bool FWriterFailed = false;
    std::mutex FFreeMutex;
    std::vector<QImage> FFree;   // band images to draw on again
    std::vector<QImage> FWork;   // room to paint bands in
};
}   // namespace

TSaveResult SavePng(TAtomicFile &File, const TPictureSource &Source, qreal Ratio, const QImage &Shown,
    TSaveProgress *Progress, QThreadPool *Pool, TMemoryLease *Memory)
{
    const QSize pixels = PicturePixels(Source, Ratio);
    // The scene recorded, not painted: bands of it are painted side by side.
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
    // Without a lease of the caller's, the least this save holds is taken at once, fit or not.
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
