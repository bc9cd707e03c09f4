#include "Render.h"

#include "AtomicFile.h"
#include "FailureText.h"
#include "PictureReader.h"
#include "SavePicture.h"

#include <QFuture>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QtMath>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <deque>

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

// A signal that ends the run (Ctrl+C, a hangup, kill, the reader of a pipe gone) removes the
// temporary files of the frames in flight, then ends the program as the signal itself would: a
// shell loop around it stops as it stops for any program that Ctrl+C ends, and the frames
// already written stay whole.
void EndBySignal(int Signal)
{
    RemoveTemporaryFiles();
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(Signal, &action, nullptr);
    ::raise(Signal);   // delivered as the handler returns
}

// For the run alone. A signal the program was started ignoring stays ignored (nohup's SIGHUP, a
// background job's SIGINT; SIGPIPE, when a write to a pipe closed then fails with a message).
void EndCleanlyOnSignals()
{
    const std::initializer_list<int> ending = {SIGTERM, SIGINT, SIGHUP, SIGPIPE};
    struct sigaction action = {};
    action.sa_handler = EndBySignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : ending)
        sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART;
    for (const int signal : ending) {
        struct sigaction old;
        if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
            ::sigaction(signal, &action, nullptr);
    }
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

// Every frame, drawn and encoded on several cores, a few at a time, and finished in their order:
// the first that fails stops the rest. A frame's bands and pieces share the frames' threads: a
// frame waiting for its own work queued behind it takes the work back and does it itself.
int WriteFrames(const TCommandLine &Line, TPictureFormat Format, const TSettings &Settings, QSize Pixels)
{
    const int count = Line.Series ? Line.Series->Count : 1;
    const bool showProgress = count > 1 && ::isatty(STDERR_FILENO);
    QThreadPool pool;
    pool.setMaxThreadCount(FramesAtOnce(Format, Pixels));
    const int inFlight = 2 * pool.maxThreadCount();   // the others wait as settings alone
    std::atomic<bool> stop = false;
    std::deque<QFuture<TSaveResult>> running;
    const auto name = [&Line](int Frame) { return Line.Series ? FrameFileName(Line.Output, Frame) : Line.Output; };
    int started = 0;
    for (int frame = 0; frame < count; ++frame) {
        for (; started < count && started < frame + inFlight; ++started) {
            const TSettings settings = Line.Series ? Line.Series->Frame(Settings, started) : Settings;
            running.push_back(QtConcurrent::run(&pool, [&stop, &Line, Format, settings, file = name(started), &pool] {
                return stop ? TSaveResult {TSaveFailure::Cancelled} : WriteFrame(file, Line, Format, settings, pool);
            }));
        }
        const TSaveResult result = running.front().result();
        running.pop_front();
        if (!result.Ok()) {
            stop = true;
            pool.waitForDone();
            if (showProgress)
                std::fputc('\n', stderr);
            Say(QStringLiteral("cannot write '%1': %2").arg(name(frame), CommandLineText(result)));
            return 1;
        }
        if (showProgress)
            std::fprintf(stderr, "\repitrochoid: %d of %d frames written", frame + 1, count);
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
    EndCleanlyOnSignals();
    if (Line.Output == QLatin1String("-"))
        return WriteToStandardOutput(Line, format, *settings);
    return WriteFrames(Line, format, *settings, pixels);
}
