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

// Draws and encodes one frame on Pool's threads, which all frames in progress share, within the
// memory taken for it in Memory (if none is given, the minimum it needs is taken at once).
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

// Reads standard input to its end for FILE "-": up to StandardInputLimit bytes, stopping one byte
// later without waiting for the rest of a longer stream. Returns the errno of a failed read, else 0.
int ReadStandardInput(QByteArray &Bytes)
{
    char buffer[65536];
    while (Bytes.size() <= StandardInputLimit) {
        const ssize_t got = ::read(STDIN_FILENO, buffer, size_t(std::min<qint64>(sizeof buffer, StandardInputLimit + 1 - Bytes.size())));
        if (got > 0) {
            Bytes.append(buffer, got);
        } else if (got == 0) {
            return 0;
        } else if (errno == EAGAIN) {   // the inherited descriptor is non-blocking
            pollfd ready = {STDIN_FILENO, POLLIN, 0};
            ::poll(&ready, 1, -1);
        } else if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

// Reads the picture given as FILE "-", or sets Error to a one-line reason why there is none.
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

// Whether FileName already holds the picture as this run would write it: the same settings record,
// format, size (Pixels for a raster) and resolution, and a complete file (ReadWholePicture checks
// every chunk's CRC of a PNG and parses an SVG to its end). The file is read once, within the
// readers' limits; a file that cannot be read is written again.
bool HoldsPicture(const QString &FileName, const TCommandLine &Line, const TSettings &Settings, QSize Pixels)
{
    const TWholePicture file = ReadWholePicture(FileName);
    if (!file.Read.Settings || *file.Read.Settings != Settings)
        return false;
    const bool vector = IsVector(Line.Format);
    const TPictureHeader expected {Line.Format, QSizeF(vector ? Line.Size : Pixels), vector ? 0 : PixelsPerMetre(Line.Scale)};
    return file.Header == expected;
}

// Writes one picture to standard output, through /dev/stdout like any other name for it.
int WriteToStandardOutput(const TCommandLine &Line, TPictureFormat Format, const TSettings &Settings)
{
    QThreadPool pool;   // one thread per core
    if (const TSaveResult result = WriteFrame(QStringLiteral("/dev/stdout"), Line, Format, Settings, pool); !result.Ok()) {
        Say(QStringLiteral("cannot write to standard output: %1").arg(CommandLineText(result)));
        return 1;
    }
    return 0;
}

// The outcome of one frame: written (to its file, or completely into its own in-memory file,
// Spool, until the frames before it have been sent), kept (its file already held it), or the
// failure.
struct TFrameDone {
    TSaveResult Result;
    int Spool = -1;
    bool Kept = false;
};

// Writes a frame for standard output into an in-memory file (the spool); Memory is then resized to
// the spool's size.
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

// A frame in progress: started on the pool with at least the memory it needs, and collected in
// frame order.
struct TFrameJob {
    int Frame = 0;
    TMemoryLease Memory;
    TFrameDone Done;   // valid once Finished is set
    std::atomic<bool> Finished = false;
};

// Copies a spooled frame to standard output, the same way a single picture is written there, and
// closes the spool.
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

// Writes every requested frame, drawing and encoding a few at a time on several cores. Each frame
// goes to its own file, which gets its final name as soon as it is complete (so not always in
// frame order), or to standard output, one complete file after another in frame order. The first
// failure, in frame order, stops the rest. With SkipExisting, a file that already holds its frame
// is kept.
// A frame starts only once the minimum memory it needs fits in the process's budget (or when no
// other frame is in progress), so that a run's memory does not grow with the number of cores; its
// bands, pieces and standard-output spool all draw on the same budget. A frame in progress never
// waits for memory. A frame's bands and pieces run on the same threads as the frames; a frame that
// waits for its own queued work takes it back off the queue and does it itself. So the next frame
// to be written always finishes and gives its memory back.
int WriteFrames(const TCommandLine &Line, TPictureFormat Format, const TSettings &Settings, QSize Pixels)
{
    const TFrameRange frames = Line.Series ? Line.Frames : TFrameRange {0, 1};
    const int count = frames.Count();
    const bool toStandardOutput = Line.Output == QLatin1String("-");
    const bool showProgress = Line.Series && count > 0 && ::isatty(STDERR_FILENO);
    QThreadPool pool;   // one thread per core
    TMemoryBudget &budget = TMemoryBudget::OfProcess();
    const qint64 need = SaveMemory(Format, Pixels);
    // The most frames started but not yet collected; the memory may allow fewer.
    const int inFlight = 2 * pool.maxThreadCount();
    // Held for the whole run, so that the images a finished frame gives back are kept for reuse
    // by the next frame.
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
            // A spool keeps its memory until it has been sent.
            if (done.Spool < 0)
                job.Memory.Release();
            job.Done = done;
            job.Finished = true;
            budget.Wake();
        });
    };
    // Shows the number of frames before the first is written, so that a mistyped STEP is seen at
    // once.
    if (showProgress)
        progress();
    int next = frames.First;
    for (int frame = frames.First; frame < frames.End; ++frame) {
        // Starts more frames while there is memory for them, until the next frame in order is done.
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
// Writes what the command line asks for, starting from the given settings and drawing area.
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
    // A signal that ends the run (Ctrl+C, a hangup, kill, or the reader of a pipe going away)
    // removes the temporary files of the frames in progress, then ends the program as the signal
    // itself would; the frames already written stay complete. If the program was started with
    // SIGPIPE ignored, a write to a closed pipe fails with a message instead.
    RemoveTemporaryFilesOnSignals({SIGTERM, SIGINT, SIGHUP, SIGPIPE});
    if (Line.Output == QLatin1String("-") && !Line.Series)
        return WriteToStandardOutput(Line, format, Settings);
    return WriteFrames(Line, format, Settings, pixels);
}
}   // namespace

int WritePictures(const TCommandLine &Line)
{
    // Checked before anything is read or drawn, because whatever was written there would be lost.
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
    // Without --size, FILE's own drawing area may be too large at --scale.
    if (const QString tooMany = TooManyPixels(started.Size, started.Scale,
            QStringLiteral("the drawing area of '%1', %2x%3,").arg(Line.File).arg(started.Size.width()).arg(started.Size.height()));
        !tooMany.isEmpty()) {
        Say(tooMany + QStringLiteral("; give --size or a smaller --scale"));
        return 2;
    }
    return WriteStarted(started, *settings);
}
