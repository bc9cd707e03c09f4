#include "Render.h"

#include "AtomicFile.h"
#include "FailureText.h"
#include "PictureHeader.h"
#include "PictureReader.h"
#include "SavePicture.h"

#include <QFuture>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QtMath>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <deque>

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {
void Say(const QString &Message)
{
    std::fprintf(stderr, "epitrochoid: %s\n", qPrintable(Message));
}

// A frame drawn and encoded on Pool's threads, which the frames in flight share.
TSaveResult WriteFrame(
    const QString &FileName, const TCommandLine &Line, TPictureFormat Format, const TSettings &Settings, QThreadPool &Pool)
{
    try {
        return SavePictureFile(FileName, Format, PictureSource(Settings, Line.Size), Line.Scale, {}, nullptr,
            TPipeOpen::Wait, Line.Page, &Pool);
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

// The settings of FILE "-", or why there are none, in one line.
std::optional<TSettings> StandardInputSettings(QString &Error)
{
    const QString prefix = QStringLiteral("cannot start from standard input: ");
    QByteArray bytes;
    if (const int error = ReadStandardInput(bytes); error != 0) {
        Error = prefix + CommandLineText(TReadFailure {TReadFault::System, error});
        return std::nullopt;
    }
    if (bytes.isEmpty()) {
        Error = prefix + QStringLiteral("it is empty");
        return std::nullopt;
    }
    if (bytes.size() > StandardInputLimit) {
        Error = prefix + QStringLiteral("more than %1 MiB, more than it is read for; save the picture and name its file instead of -")
                             .arg(StandardInputLimit >> 20);
        return std::nullopt;
    }
    const TReadResult read = ReadPictureBytes(bytes);
    if (!read.Settings)
        Error = prefix + CommandLineText(read.Failure);
    return read.Settings;
}

// Whether FileName holds the picture already, as this run would write it: the same settings
// record, format, size (Pixels of a raster) and resolution, and the file whole. Read as any
// picture opened is, and its header within a bound; whatever cannot be read is written again.
bool HoldsPicture(const QString &FileName, const TCommandLine &Line, const TSettings &Settings, QSize Pixels)
{
    const TReadResult read = ReadPictureFile(FileName);
    if (!read.Settings || *read.Settings != Settings)
        return false;
    const bool vector = IsVector(Line.Format);
    const TPictureHeader expected {Line.Format, QSizeF(vector ? Line.Size : Pixels), vector ? 0 : PixelsPerMetre(Line.Scale)};
    return ReadPictureHeader(FileName) == expected;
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

// How many frames are drawn at once: one a core, and of a format drawn whole (every raster format
// but PNG, which is drawn in bands) no more than 1 GiB of images holds.
int FramesAtOnce(TPictureFormat Format, QSize Pixels)
{
    const int cores = std::max(1, QThread::idealThreadCount());
    if (Format == TPictureFormat::Png || IsVector(Format))
        return cores;
    return int(std::clamp<qint64>((qint64(1) << 30) / (qint64(Pixels.width()) * Pixels.height() * 4), 1, cores));
}

// A frame drawn for standard output: its file, whole, in a file of memory of its own (Spool) until
// the frames before it are out.
struct TFrameDone {
    TSaveResult Result;
    int Spool = -1;
};

TFrameDone WriteSpool(const TCommandLine &Line, TPictureFormat Format, const TSettings &Settings, QThreadPool &Pool)
{
    const int spool = ::memfd_create("epitrochoid-frame", MFD_CLOEXEC);
    if (spool < 0)
        return {{TSaveFailure::System, errno, Format}};
    const TSaveResult result = WriteFrame(QStringLiteral("/proc/self/fd/%1").arg(spool), Line, Format, Settings, Pool);
    if (!result.Ok()) {
        ::close(spool);
        return {result};
    }
    return {result, spool};
}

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
// frames' order, stops the rest. With SkipExisting, a file that holds its frame already is left. A
// frame's bands and pieces share the frames' threads: a frame waiting for its own work queued
// behind it takes the work back and does it itself.
int WriteFrames(const TCommandLine &Line, TPictureFormat Format, const TSettings &Settings, QSize Pixels)
{
    const TFrameRange frames = Line.Series ? Line.Frames : TFrameRange {0, 1};
    const int count = frames.Count();
    const bool toStandardOutput = Line.Output == QLatin1String("-");
    const bool showProgress = Line.Series && count > 0 && ::isatty(STDERR_FILENO);
    QThreadPool pool;
    // Frames for standard output wait whole in memory: as many as 1 GiB of images would hold.
    pool.setMaxThreadCount(FramesAtOnce(toStandardOutput ? TPictureFormat::Jpeg : Format, Pixels));
    // The others wait as settings alone.
    const int inFlight = toStandardOutput ? pool.maxThreadCount() : 2 * pool.maxThreadCount();
    std::atomic<bool> stop = false;
    std::deque<QFuture<TFrameDone>> running;
    const auto name = [&Line](int Frame) { return Line.Series ? FrameFileName(Line.Output, Frame) : Line.Output; };
    const auto progress = [&](int Written) {
        std::fprintf(stderr, "\repitrochoid: %d of %d frames written", Written, count);
        if (count != Line.Series->Count)
            std::fprintf(stderr, " (frames %d to %d of %d)", frames.First, frames.End - 1, Line.Series->Count);
    };
    // The number of frames, before the first: a mistyped STEP shows at once.
    if (showProgress)
        progress(0);
    int started = frames.First;
    for (int frame = frames.First; frame < frames.End; ++frame) {
        for (; started < frames.End && started < frame + inFlight; ++started) {
            const TSettings settings = Line.Series ? Line.Series->Frame(Settings, started) : Settings;
            running.push_back(QtConcurrent::run(&pool, [&stop, &Line, &pool, Format, Pixels, settings, toStandardOutput, file = name(started)] {
                if (stop)
                    return TFrameDone {{TSaveFailure::Cancelled}};
                if (toStandardOutput)
                    return WriteSpool(Line, Format, settings, pool);
                if (Line.SkipExisting && HoldsPicture(file, Line, settings, Pixels))
                    return TFrameDone {};
                return TFrameDone {WriteFrame(file, Line, Format, settings, pool)};
            }));
        }
        TFrameDone done = running.front().result();
        running.pop_front();
        if (done.Spool >= 0)
            done.Result = SendSpool(done.Spool, Format);
        if (!done.Result.Ok()) {
            stop = true;
            pool.waitForDone();
            for (const QFuture<TFrameDone> &left : running)
                if (left.result().Spool >= 0)
                    ::close(left.result().Spool);
            if (showProgress)
                std::fputc('\n', stderr);
            Say(toStandardOutput ? QStringLiteral("cannot write frame %1 to standard output: %2").arg(frame).arg(CommandLineText(done.Result))
                                 : QStringLiteral("cannot write '%1': %2").arg(name(frame), CommandLineText(done.Result)));
            return 1;
        }
        if (showProgress)
            progress(frame - frames.First + 1);
    }
    if (showProgress)
        std::fputc('\n', stderr);
    return 0;
}
}   // namespace

std::optional<TSettings> StartSettings(const TCommandLine &Line, QString &Error)
{
    if (Line.File.isEmpty())
        return Line.Settings.AppliedTo({});
    if (Line.File == QLatin1String("-")) {
        const std::optional<TSettings> settings = StandardInputSettings(Error);
        return settings ? std::optional(Line.Settings.AppliedTo(*settings)) : std::nullopt;
    }
    const TReadResult read = ReadPictureFile(Line.File);
    if (!read.Settings) {
        Error = QStringLiteral("cannot start from '%1': %2").arg(Line.File, CommandLineText(read.Failure));
        return std::nullopt;
    }
    return Line.Settings.AppliedTo(*read.Settings);
}

int WritePictures(const TCommandLine &Line)
{
    QString error;
    const std::optional<TSettings> settings = StartSettings(Line, error);
    if (!settings) {
        Say(error);
        return 1;
    }
    const TPictureFormat format = Line.Format;
    const QString target = Line.Output == QLatin1String("-") ? QStringLiteral("standard output") : QLatin1Char('\'') + Line.Output + QLatin1Char('\'');
    const QSize pixels(qCeil(Line.Size.width() * Line.Scale), qCeil(Line.Size.height() * Line.Scale));
    const TSaveResult possible = CanWritePictureFormat(format) ? CheckPictureSize(format, pixels)
                                                                : TSaveResult {TSaveFailure::CannotWriteFormat, 0, format};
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
        return WriteToStandardOutput(Line, format, *settings);
    return WriteFrames(Line, format, *settings, pixels);
}
