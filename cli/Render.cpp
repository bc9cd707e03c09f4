#include "Render.h"

#include "AtomicFile.h"
#include "FailureText.h"
#include "MemoryBudget.h"
#include "PictureHeader.h"
#include "PictureReader.h"
#include "SavePicture.h"
#include "StandardStreams.h"

#include <QStringList>
#include <QThreadPool>
#include <QtMath>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <deque>
#include <memory>

#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
void Say(const QString &Message)
{
    std::fprintf(stderr, "epitrochoid: %s\n", qPrintable(Message));
}

// A frame drawn and encoded on Pool's threads, which the frames in flight share, in the memory
// taken for it (none: the least it needs, taken at once).
TSaveResult WriteFrame(const QString &FileName, const TCommandLine &Line, TPictureFormat Format, const TSettings &Settings,
    QThreadPool &Pool, TMemoryLease *Memory = nullptr)
{
    try {
        return SavePictureFile(FileName, Format, PictureSource(Settings, Line.Size), Line.Scale, {}, nullptr,
            TPipeOpen::Wait, Line.Page, &Pool, Memory);
    } catch (const std::exception &Error) {
        return {TSaveFailure::Exception, 0, Format, {}, QString::fromLocal8Bit(Error.what())};
    }
}

// Standard input read to its end, as FILE "-": up to StandardInputLimit bytes, stopping at one
// more without waiting for the rest of a longer stream. The errno of a read that failed, else 0.
int ReadStandardInput(QByteArray &Bytes)
{
    char buffer[65536];
    while (Bytes.size() <= StandardInputLimit) {
        const ssize_t got = ::read(STDIN_FILENO, buffer, size_t(std::min<qint64>(sizeof buffer, StandardInputLimit + 1 - Bytes.size())));
        if (got > 0) {
            Bytes.append(buffer, got);
        } else if (got == 0) {
            return 0;
        } else if (errno == EAGAIN) {   // a descriptor handed down without blocking
            pollfd ready = {STDIN_FILENO, POLLIN, 0};
            ::poll(&ready, 1, -1);
        } else if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

// The picture of FILE "-", or why there is none, in one line.
TReadResult StandardInputPicture(QString &Error)
{
    const QString prefix = QStringLiteral("cannot start from standard input: ");
    QByteArray bytes;
    if (const int error = ReadStandardInput(bytes); error != 0) {
        Error = prefix + CommandLineText(TReadFailure {TReadFault::System, error});
        return {};
    }
    if (bytes.isEmpty()) {
        Error = prefix + QStringLiteral("it is empty");
        return {};
    }
    if (bytes.size() > StandardInputLimit) {
        Error = prefix + QStringLiteral("more than %1 MiB, more than it is read for; save the picture and name its file instead of -")
                             .arg(StandardInputLimit >> 20);
        return {};
    }
    const TReadResult read = ReadPictureBytes(bytes);
    if (!read.Settings)
        Error = prefix + CommandLineText(read.Failure);
    return read;
}

// Whether FileName holds the picture already, as this run would write it: the same settings
// record, format, size (Pixels of a raster) and resolution, and the file whole (ReadWholePicture:
// a PNG's every chunk and its CRC, an SVG parsed to its end). Read once, as any picture opened is,
// within the readers' bounds; whatever cannot be read is written again.
bool HoldsPicture(const QString &FileName, const TCommandLine &Line, const TSettings &Settings, QSize Pixels)
{
    const TWholePicture file = ReadWholePicture(FileName);
    if (!file.Read.Settings || *file.Read.Settings != Settings)
        return false;
    const bool vector = IsVector(Line.Format);
    const TPictureHeader expected {Line.Format, QSizeF(vector ? Line.Size : Pixels), vector ? 0 : PixelsPerMetre(Line.Scale)};
    return file.Header == expected;
}

// One picture to standard output, written through the descriptor as any name of it is.
int WriteToStandardOutput(const TCommandLine &Line, TPictureFormat Format, const TSettings &Settings)
{
    QThreadPool pool;   // a thread a core
    if (const TSaveResult result = WriteFrame(QStringLiteral("/dev/stdout"), Line, Format, Settings, pool); !result.Ok()) {
        Say(QStringLiteral("cannot write to standard output: %1").arg(CommandLineText(result)));
        return 1;
    }
    return 0;
}

// What became of a frame: written (to its file, or whole into a file of memory of its own, Spool,
// until the frames before it are out), kept (its file holds it already), or why not.
struct TFrameDone {
    TSaveResult Result;
    int Spool = -1;
    bool Kept = false;
};

// A frame for standard output, drawn into its spool in Memory, which then holds the spool's size.
TFrameDone WriteSpool(
    const TCommandLine &Line, TPictureFormat Format, const TSettings &Settings, QThreadPool &Pool, TMemoryLease &Memory)
{
    const int spool = ::memfd_create("epitrochoid-frame", MFD_CLOEXEC);
    if (spool < 0)
        return {{TSaveFailure::System, errno, Format}};
    const TSaveResult result = WriteFrame(QStringLiteral("/proc/self/fd/%1").arg(spool), Line, Format, Settings, Pool, &Memory);
    struct stat status;
    if (!result.Ok() || ::fstat(spool, &status) != 0) {
        const int error = errno;
        ::close(spool);
        return {result.Ok() ? TSaveResult {TSaveFailure::System, error, Format} : result};
    }
    Memory.Resize(status.st_size);
    return {result, spool};
}

// A frame on its way: started on the pool with the memory it needs at the least, then seen to in
// order.
struct TFrameJob {
    int Frame = 0;
    TMemoryLease Memory;
    TFrameDone Done;   // once Finished
    std::atomic<bool> Finished = false;
};

// Copies a spooled frame to standard output, as the one picture there is written; closes the spool.
TSaveResult SendSpool(int Spool, TPictureFormat Format)
{
    TAtomicFile out(QStringLiteral("/dev/stdout"));
    bool ok = out.Open();
    char buffer[65536];
    for (off_t at = 0; ok;) {
        const ssize_t got = ::pread(Spool, buffer, sizeof buffer, at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ok = got == 0 && out.Commit();
            break;
        }
        ok = out.Write(buffer, size_t(got));
        at += got;
    }
    const int error = out.Error() != 0 ? out.Error() : errno;
    ::close(Spool);
    return ok ? TSaveResult {} : TSaveResult {TSaveFailure::System, error, Format};
}

// Every frame asked for, drawn and encoded on several cores, a few at a time: each to its own
// file, which takes its name as soon as it is whole (so not always in the frames' order), or to
// standard output, one whole file after the other in their order. The first that fails, in the
// frames' order, stops the rest. With SkipExisting, a file that holds its frame already is kept.
// A frame starts once the least memory it needs fits in the process's budget (or when no other is
// under way), so that the memory of a run does not grow with the cores: its bands and pieces, and
// its spool for standard output, draw on the same budget. A frame under way never waits for
// memory, and a frame's bands and pieces share the frames' threads: a frame waiting for its own
// work queued behind it takes the work back and does it itself. So the frame written next always
// ends, and gives its memory back.
int WriteFrames(const TCommandLine &Line, TPictureFormat Format, const TSettings &Settings, QSize Pixels)
{
    const TFrameRange frames = Line.Series ? Line.Frames : TFrameRange {0, 1};
    const int count = frames.Count();
    const bool toStandardOutput = Line.Output == QLatin1String("-");
    const bool showProgress = Line.Series && count > 0 && ::isatty(STDERR_FILENO);
    QThreadPool pool;   // a thread a core
    TMemoryBudget &budget = TMemoryBudget::OfProcess();
    const qint64 need = SaveMemory(Format, Pixels);
    // Frames started and not yet seen to, at most; memory may allow fewer.
    const int inFlight = 2 * pool.maxThreadCount();
    // Held for the run: what a frame is done with is kept for the next.
    const TMemoryLease run(budget);
    std::atomic<bool> stop = false;
    std::deque<std::unique_ptr<TFrameJob>> running;
    const auto name = [&Line](int Frame) { return Line.Series ? FrameFileName(Line.Output, Frame) : Line.Output; };
    int written = 0, kept = 0;
    const auto progress = [&] {
        if (Line.SkipExisting)
            std::fprintf(stderr, "\repitrochoid: %d written, %d kept, of %d frames", written, kept, count);
        else
            std::fprintf(stderr, "\repitrochoid: %d of %d frames written", written, count);
        if (count != Line.Series->Count)
            std::fprintf(stderr, " (frames %d to %d of %d)", frames.First, frames.End - 1, Line.Series->Count);
    };
    const auto start = [&](std::unique_ptr<TFrameJob> Job) {
        TFrameJob &job = *Job;
        running.push_back(std::move(Job));
        const TSettings settings = Line.Series ? Line.Series->Frame(Settings, job.Frame) : Settings;
        pool.start([&stop, &Line, &pool, &budget, &job, Format, Pixels, settings, toStandardOutput, file = name(job.Frame)] {
            TFrameDone done;
            if (stop)
                done = {{TSaveFailure::Cancelled}};
            else if (toStandardOutput)
                done = WriteSpool(Line, Format, settings, pool, job.Memory);
            else if (Line.SkipExisting && HoldsPicture(file, Line, settings, Pixels))
                done.Kept = true;
            else
                done = {WriteFrame(file, Line, Format, settings, pool, &job.Memory)};
            // A spool keeps its memory until it is out.
            if (done.Spool < 0)
                job.Memory.Release();
            job.Done = done;
            job.Finished = true;
            budget.Wake();
        });
    };
    // The number of frames, before the first: a mistyped STEP shows at once.
    if (showProgress)
        progress();
    int next = frames.First;
    for (int frame = frames.First; frame < frames.End; ++frame) {
        // More frames start while there is memory for them, until the one due next is done.
        while (next < frames.End && next < frame + inFlight) {
            auto job = std::make_unique<TFrameJob>();
            job->Frame = next;
            if (running.empty())
                job->Memory.Force(need);
            else if (!job->Memory.Take(need, [&due = *running.front()] { return due.Finished.load(); }))
                break;
            start(std::move(job));
            ++next;
        }
        TFrameJob &due = *running.front();
        budget.WaitUntil([&due] { return due.Finished.load(); });
        TFrameDone done = due.Done;
        if (done.Spool >= 0)
            done.Result = SendSpool(done.Spool, Format);
        running.pop_front();
        if (!done.Result.Ok()) {
            stop = true;
            pool.waitForDone();
            for (const std::unique_ptr<TFrameJob> &left : running)
                if (left->Done.Spool >= 0)
                    ::close(left->Done.Spool);
            if (showProgress)
                std::fputc('\n', stderr);
            Say(toStandardOutput ? QStringLiteral("cannot write frame %1 to standard output: %2").arg(frame).arg(CommandLineText(done.Result))
                                 : QStringLiteral("cannot write '%1': %2").arg(name(frame), CommandLineText(done.Result)));
            return 1;
        }
        ++(done.Kept ? kept : written);
        if (showProgress)
            progress();
    }
    if (showProgress)
        std::fputc('\n', stderr);
    return 0;
}
}   // namespace

std::optional<TSettings> StartSettings(const TCommandLine &Line, QString &Error, QSize *DrawingSize)
{
    TReadResult read {TSettings(), {}, std::nullopt};
    if (Line.File == QLatin1String("-")) {
        read = StandardInputPicture(Error);
    } else if (!Line.File.isEmpty()) {
        read = ReadPictureFile(Line.File);
        if (!read.Settings)
            Error = QStringLiteral("cannot start from '%1': %2").arg(Line.File, CommandLineText(read.Failure));
    }
    if (!read.Settings)
        return std::nullopt;
    if (DrawingSize)
        *DrawingSize = Line.SizeGiven ? Line.Size : read.DrawingSize.value_or(OpeningDrawingSize);
    return Line.Settings.AppliedTo(*read.Settings);
}

namespace {
// Writes what the command line asks for, from the settings and the drawing area it starts from.
int WriteStarted(const TCommandLine &Line, const TSettings &Settings)
{
    const TPictureFormat format = Line.Format;
    const QString target = Line.Output == QLatin1String("-") ? QStringLiteral("standard output") : QLatin1Char('\'') + Line.Output + QLatin1Char('\'');
    const QSize pixels(qCeil(Line.Size.width() * Line.Scale), qCeil(Line.Size.height() * Line.Scale));
    const TSaveResult possible = CheckPictureSize(format, PictureSource(Settings, Line.Size), Line.Scale);
    if (!possible.Ok()) {
        Say(QStringLiteral("cannot write %1: %2").arg(target, CommandLineText(possible)));
        return 1;
    }
    // A signal that ends the run (Ctrl+C, a hangup, kill, the reader of a pipe gone) removes the
    // temporary files of the frames in flight, then ends the program as the signal itself would:
    // the frames already written stay whole. SIGPIPE, when the program was started ignoring it:
    // a write to a pipe closed fails with a message.
    RemoveTemporaryFilesOnSignals({SIGTERM, SIGINT, SIGHUP, SIGPIPE});
    if (Line.Output == QLatin1String("-") && !Line.Series)
        return WriteToStandardOutput(Line, format, Settings);
    return WriteFrames(Line, format, Settings, pixels);
}
}   // namespace

int WritePictures(const TCommandLine &Line)
{
    // Before anything is read or drawn: whatever went there would be lost.
    const QStringList standardOutput {"-", "/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"};
    if (standardOutput.contains(Line.Output) && StandardDescriptorWasClosed(STDOUT_FILENO)) {
        Say(QStringLiteral("standard output is closed; -o %1 has nowhere to write").arg(Line.Output));
        return 1;
    }
    QString error;
    TCommandLine started = Line;
    const std::optional<TSettings> settings = StartSettings(Line, error, &started.Size);
    if (!settings) {
        Say(error);
        return 1;
    }
    // FILE's own drawing area, where --size gives none, may be too large at --scale.
    if (const QString tooMany = TooManyPixels(started.Size, started.Scale,
            QStringLiteral("the drawing area of '%1', %2x%3,").arg(Line.File).arg(started.Size.width()).arg(started.Size.height()));
        !tooMany.isEmpty()) {
        Say(tooMany + QStringLiteral("; give --size or a smaller --scale"));
        return 2;
    }
    return WriteStarted(started, *settings);
}
