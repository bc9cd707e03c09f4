#include "AtomicFile.h"

#include "SaveHooks.h"

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {
constexpr size_t BufferSize = 256 * 1024;
// The longest a wait goes without looking whether the save was cancelled.
constexpr int PauseMs = 100;
// Where locks stay on one machine: how long a temporary file no run here holds must stay as it
// is before it is taken for left over, and how often a writer there writes out meanwhile.
constexpr int StillForMs = 60 * 1000;
constexpr int FlushEveryMs = 5 * 1000;

// The monotonic clock in ms (async-signal-safe).
qint64 Now()
{
    timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The temporary files that have a name, for a signal handler to remove: slots of a fixed size,
// taken and given back with atomics alone, as a handler may run on any thread between any two
// instructions. A slot is Taken while its owner makes, renames or removes the name, and the
// handler waits for it: the owner's thread holds those signals back meanwhile, so it never waits
// for itself. The file's identity goes with its name: only this run's own file is removed.
enum TSlotState : int { Free, Taken, Named };
struct TTemporaryName {
    std::atomic<int> State = Free;
    int Folder = -1;
    dev_t Device = 0;
    ino_t Inode = 0;
    char Name[NAME_MAX + 1] = {};
};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);
// One a save at once: far more than a series draws at once on any machine.
constexpr int NameSlots = 256;
TTemporaryName TemporaryNames[NameSlots];
std::atomic<bool> Ending = false;

// Removes the slot's name if it still names the file it was given to (async-signal-safe).
void RemoveIfSame(const TTemporaryName &Name)
{
    struct stat status;
    if (::fstatat(Name.Folder, Name.Name, &status, AT_SYMLINK_NOFOLLOW) == 0 && status.st_dev == Name.Device
        && status.st_ino == Name.Inode)
        ::unlinkat(Name.Folder, Name.Name, 0);
}

// Holds back, on this thread, the signals that end a run while it lives.
class TSignalsHeld {
public:
    TSignalsHeld()
    {
        sigset_t held;
        sigemptyset(&held);
        for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE})
            sigaddset(&held, signal);
        pthread_sigmask(SIG_BLOCK, &held, &FOld);
    }
    ~TSignalsHeld() { pthread_sigmask(SIG_SETMASK, &FOld, nullptr); }
    TSignalsHeld(const TSignalsHeld &) = delete;
    TSignalsHeld &operator=(const TSignalsHeld &) = delete;

private:
    sigset_t FOld;
};

// A descriptor closed with its object.
class TDescriptor {
public:
    explicit TDescriptor(int Fd) : FFd(Fd) { }
    ~TDescriptor()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    TDescriptor(const TDescriptor &) = delete;
    TDescriptor &operator=(const TDescriptor &) = delete;

private:
    int FFd;
};

// A write into a pipe that no program reads any more raises SIGPIPE for the thread that wrote.
// Where that thread holds the signal back, it would wait there and end the process once let
// through, long after the EPIPE that said it all: it is taken here.
void TakeBrokenPipeSignal()
{
    sigset_t held, pending, pipe;
    if (pthread_sigmask(SIG_BLOCK, nullptr, &held) != 0 || !sigismember(&held, SIGPIPE))
        return;
    if (sigpending(&pending) != 0 || !sigismember(&pending, SIGPIPE))
        return;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    const timespec now = {0, 0};
    ::sigtimedwait(&pipe, nullptr, &now);
}

// Locks the whole file open as Fd against every other open of it, wherever the file system's
// locks reach: 0, EAGAIN while another holds a lock on it, or why it has no locks to give (ENOLCK:
// a network file system whose lock service does not answer).
int LockWhole(int Fd)
{
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    for (;;) {
        if (::fcntl(Fd, F_OFD_SETLK, &lock) == 0)
            return 0;
        if (errno != EINTR)
            return errno == EACCES ? EAGAIN : errno;
    }
}

// Whether the locks of the file system Folder is on stay on this machine: FUSE's (sshfs) are the
// kernel's own unless the file system takes them over, which sshfs does not; NFS mounted nolock
// keeps them on the client (local_lock).
bool LocksStayLocal(int Folder)
{
    if (TSaveHooks *hooks = SaveHooks(); hooks && hooks->LocalLocksStillMs() > 0)
        return true;
    struct statfs system;
    if (::fstatfs(Folder, &system) != 0)
        return false;
    if (system.f_type == FUSE_SUPER_MAGIC)
        return true;
    struct stat status;
    if (system.f_type != NFS_SUPER_MAGIC || ::fstat(Folder, &status) != 0)
        return false;
    // The mount's options, in the line of its device: "... major:minor ... - nfs source options".
    QFile mounts(QStringLiteral("/proc/self/mountinfo"));
    if (!mounts.open(QIODevice::ReadOnly))
        return true;   // not known: taken for the careful case
    const QByteArray device = QByteArray::number(major(status.st_dev)) + ':' + QByteArray::number(minor(status.st_dev));
    for (const QByteArray &line : mounts.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype dash = fields.indexOf("-");
        if (fields.size() < 3 || fields[2] != device || dash < 0)
            continue;
        const QList<QByteArray> options = fields.value(dash + 3).split(',');
        return options.contains("nolock") || options.contains("local_lock=all") || options.contains("local_lock=posix");
    }
    return false;
}

// The descriptor a name stands for, through links to it: /dev/stdout, /dev/stderr, /dev/fd/N or
// /proc/self/fd/N; -1 for any other name. Read from the name, not opened: opening it again would
// start a file over, and a pipe of a shell's >(command) cannot be opened by that name at all.
int DescriptorNamed(QByteArray Name)
{
    for (int links = 0; links < 40; ++links) {
        if (Name == "/dev/stdout")
            return STDOUT_FILENO;
        if (Name == "/dev/stderr")
            return STDERR_FILENO;
        for (const char *folder : {"/dev/fd/", "/proc/self/fd/"}) {
            const QByteArray number = Name.mid(qsizetype(std::strlen(folder)));
            bool ok = Name.startsWith(folder) && !number.isEmpty() && number.size() <= 9;
            for (const char digit : number)
                ok = ok && digit >= '0' && digit <= '9';
            if (ok)
                return number.toInt();
        }
        char link[PATH_MAX];
        const ssize_t size = ::readlink(Name.constData(), link, sizeof link);
        if (size <= 0 || size_t(size) == sizeof link)
            return -1;
        const QByteArray target(link, size);
        Name = target.startsWith('/') ? target : Name.left(Name.lastIndexOf('/') + 1) + target;
    }
    return -1;
}

bool SameFile(const struct stat &One, const struct stat &Other)
{
    return One.st_dev == Other.st_dev && One.st_ino == Other.st_ino;
}

bool SameState(const struct stat &One, const struct stat &Other)
{
    const auto same = [](const timespec &A, const timespec &B) { return A.tv_sec == B.tv_sec && A.tv_nsec == B.tv_nsec; };
    return SameFile(One, Other) && One.st_size == Other.st_size && same(One.st_mtim, Other.st_mtim)
        && same(One.st_ctim, Other.st_ctim);
}
}   // namespace

QByteArray TemporaryNameOf(const QByteArray &Name, long NameMax)
{
    const QByteArray suffix = QByteArrayLiteral(".epitrochoid.tmp");
    const QByteArray plain = '.' + Name + suffix;
    if (plain.size() <= std::min<long>(NameMax > 0 ? NameMax : NAME_MAX, NAME_MAX))
        return plain;
    return '.' + QCryptographicHash::hash(Name, QCryptographicHash::Sha256).toHex().left(32) + suffix;
}

void RemoveTemporaryFiles()
{
    Ending = true;
    for (const TTemporaryName &name : TemporaryNames) {
        // A name being made or removed is waited for, a second at most: a file system that hangs
        // does not hold the end up.
        int state = name.State.load();
        for (const qint64 until = Now() + 1000; state == Taken && Now() < until; state = name.State.load()) {
        }
        if (state == Named)
            RemoveIfSame(name);
    }
}

namespace {
void EndBySignal(int Signal)
{
    RemoveTemporaryFiles();
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(Signal, &action, nullptr);
    ::raise(Signal);   // delivered as the handler returns
}
}   // namespace

void RemoveTemporaryFilesOnSignals(std::initializer_list<int> Signals)
{
    struct sigaction action = {};
    action.sa_handler = EndBySignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : Signals)
        sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART;
    for (const int signal : Signals) {
        struct sigaction old;
        if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
            ::sigaction(signal, &action, nullptr);
    }
}

TAtomicFile::TAtomicFile(QString FileName, TPipeOpen Pipe, const std::atomic<bool> *Cancelled)
    : FFileName(std::move(FileName))
    , FPipe(Pipe)
    , FCancelled(Cancelled)
{
}

TAtomicFile::~TAtomicFile()
{
    Cancel();
    if (FFolder >= 0)
        ::close(FFolder);
}

bool TAtomicFile::Fail(int Error)
{
    if (FError == 0)
        FError = Error != 0 ? Error : EIO;
    Cancel();
    return false;
}

// Why a wait ends: the save cancelled, or the run ending by a signal; 0 while neither.
int TAtomicFile::Stopped() const
{
    if (FCancelled && *FCancelled)
        return ECANCELED;
    return Ending ? EINTR : 0;
}

bool TAtomicFile::Pause()
{
    ::poll(nullptr, 0, PauseMs);
    const int stop = Stopped();
    return stop == 0 || Fail(stop);
}

bool TAtomicFile::Open()
{
    QByteArray target = QFile::encodeName(FFileName);
    if (const int descriptor = DescriptorNamed(target); descriptor >= 0)
        return OpenDescriptor(descriptor);
    // A link is followed, as an editor saving through it would: the file it names is replaced.
    char resolved[PATH_MAX];
    struct stat linkStatus;
    if (::lstat(target.constData(), &linkStatus) == 0 && S_ISLNK(linkStatus.st_mode)
        && ::realpath(target.constData(), resolved))
        target = resolved;
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : target.left(slash);
    FName = target.mid(slash + 1);
    if (FName.isEmpty())
        return Fail(EISDIR);
    // The place and the name first: a missing folder, or a name longer than the folder takes.
    errno = 0;
    const long nameMax = ::pathconf(folder.constData(), _PC_NAME_MAX);
    if (nameMax < 0 && errno != 0)
        return Fail(errno);
    if (nameMax > 0 && FName.size() > nameMax)
        return Fail(ENAMETOOLONG);
    mode_t mode = 0666;   // less the user's umask, as for any new file
    struct stat status;
    if (::stat(target.constData(), &status) == 0) {
        if (S_ISDIR(status.st_mode))
            return Fail(EISDIR);
        if (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode))
            return OpenStream(target);
        if (!S_ISREG(status.st_mode))
            return Fail(UnwritableKindError);
        // A file the user may not write is not replaced behind their back.
        if (::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0)
            return Fail(errno);
        mode = status.st_mode & 07777;
        FExisting = true;
    } else if (errno != ENOENT) {
        return Fail(errno);
    }
    return OpenTemporary(folder, mode, nameMax);
}

// A descriptor handed down shares its description, and with it O_NONBLOCK, with the shell and
// every other process that has it: never switched. A pipe is opened again through /proc, which
// gives a description of this file's own, made non-blocking; any other (or a pipe that cannot be
// opened so) is polled until it takes more, then written PIPE_BUF bytes at most, which a pipe
// that polls writable takes at once.
bool TAtomicFile::OpenDescriptor(int Descriptor)
{
    const int flags = ::fcntl(Descriptor, F_GETFL);
    if (flags < 0)
        return Fail(errno);
    if ((flags & O_ACCMODE) == O_RDONLY)
        return Fail(EBADF);
    struct stat status;
    if (::fstat(Descriptor, &status) != 0)
        return Fail(errno);
    if (S_ISFIFO(status.st_mode)) {
        char path[40];
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", Descriptor);
        FFd = ::open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        struct stat reopened;
        if (FFd >= 0 && (::fstat(FFd, &reopened) != 0 || !SameFile(reopened, status))) {
            ::close(FFd);
            FFd = -1;
        }
    }
    if (FFd < 0) {
        FFd = ::fcntl(Descriptor, F_DUPFD_CLOEXEC, 0);
        if (FFd < 0)
            return Fail(errno);
        FPollFirst = !(flags & O_NONBLOCK) && !S_ISREG(status.st_mode);
    }
    FBuffer.reserve(BufferSize);
    return true;
}

bool TAtomicFile::OpenStream(const QByteArray &Path)
{
    const bool wait = FPipe == TPipeOpen::Wait;
    FFd = ::open(Path.constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC | (wait ? 0 : O_NONBLOCK));
    if (FFd < 0)
        return Fail(errno);
    // Made something else since it was looked at: not written to in place.
    struct stat status;
    if (::fstat(FFd, &status) != 0)
        return Fail(errno);
    if (!S_ISFIFO(status.st_mode) && !S_ISCHR(status.st_mode))
        return Fail(EAGAIN);
    // Opened by name, the description is this file's alone: non-blocking, so that a pipe or a
    // device that takes no more is waited for in poll, where a cancel ends the wait.
    if (wait) {
        const int flags = ::fcntl(FFd, F_GETFL);
        if (flags < 0 || ::fcntl(FFd, F_SETFL, flags | O_NONBLOCK) != 0)
            return Fail(errno);
    }
    FBuffer.reserve(BufferSize);
    return true;
}

bool TAtomicFile::OpenTemporary(const QByteArray &Folder, mode_t Mode, long NameMax)
{
    FFolder = ::open(Folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (FFolder < 0)
        return Fail(errno);
    FAtomic = true;
    FTemporaryName = TemporaryNameOf(FName, NameMax);
    FLocksLocal = LocksStayLocal(FFolder);
    // Without a name until it is whole, where the file system allows it: a run that ends before
    // then, however it ends, leaves nothing behind. It takes its name through /proc. Locked from
    // the start: when it takes the temporary name, no other run can take it for left over.
    if (::access("/proc/self/fd", X_OK) == 0) {
        FFd = ::openat(FFolder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, Mode);
        if (FFd >= 0) {
            FNameless = true;
            FLocksLocal = LockWhole(FFd) != 0 || FLocksLocal;
        } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            return Fail(errno);
        }
    }
    if (!FNameless && !ClaimTemporaryName(Mode))
        return false;
    if (FExisting && ::fchmod(FFd, Mode) != 0)
        return Fail(errno);
    FBuffer.reserve(BufferSize);
    FFlushedAt = Now();
    return true;
}

bool TAtomicFile::LinkNameless(const char *Name)
{
    char path[40];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", FFd);
    return ::linkat(AT_FDCWD, path, FFolder, Name, AT_SYMLINK_FOLLOW) == 0;
}

// Gives the target's temporary name to this file (the nameless one linked to it, or a new file
// made with it), under this file's lock, once any file that had it is gone.
bool TAtomicFile::ClaimTemporaryName(mode_t Mode)
{
    for (;;) {
        if (const int stop = Stopped())
            return Fail(stop);
        const int error = TryClaimTemporaryName(Mode);
        if (error == 0)
            return true;
        if (error != EEXIST)
            return Fail(error);
        if (!ClearTemporaryName(true))
            return false;
    }
}

// One attempt: 0 once the name is this file's, kept where a signal that ends the run finds it;
// EEXIST while another file has it; else why it cannot be had.
int TAtomicFile::TryClaimTemporaryName(mode_t Mode)
{
    const TSignalsHeld held;
    int slot = 0;
    for (int expected = Free; slot < NameSlots; ++slot, expected = Free)
        if (TemporaryNames[slot].State.compare_exchange_strong(expected, Taken))
            break;
    if (slot == NameSlots)
        return EMFILE;
    TTemporaryName &name = TemporaryNames[slot];
    int error = EINTR;   // the run is ending
    if (!Ending && size_t(FTemporaryName.size()) >= sizeof name.Name) {
        error = ENAMETOOLONG;
    } else if (!Ending) {
        name.Folder = FFolder;
        std::memcpy(name.Name, FTemporaryName.constData(), size_t(FTemporaryName.size()) + 1);
        if (FNameless) {
            error = LinkNameless(name.Name) ? 0 : errno;
        } else {
            const int fd = ::openat(FFolder, name.Name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, Mode);
            error = fd >= 0 ? 0 : errno;
            if (fd >= 0) {
                // Another run may have taken the new file for left over between the two steps:
                // then it is that run's to remove.
                const int locked = LockWhole(fd);
                FLocksLocal = locked != 0 || FLocksLocal;
                if (locked == EAGAIN || !HoldsTemporaryName(fd)) {
                    ::close(fd);
                    error = EEXIST;
                } else {
                    FFd = fd;
                }
            }
        }
    }
    struct stat status;
    if (error == 0 && ::fstat(FFd, &status) != 0)
        error = errno;
    if (error != 0) {
        name.State = Free;
        return error;
    }
    name.Device = status.st_dev;
    name.Inode = status.st_ino;
    name.State = Named;
    FSlot = slot;
    return 0;
}

// Whether the temporary name is still that of the file open as Fd.
bool TAtomicFile::HoldsTemporaryName(int Fd) const
{
    struct stat named, open;
    return ::fstatat(FFolder, FTemporaryName.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(Fd, &open) == 0
        && SameFile(named, open);
}

// What has the temporary name: the file of a run that writes the same target now, which is
// waited for (a farm's job run twice at once: the later one replaces the file once the first
// has, as it would after it); or what a run that is gone left, which is removed. True to try the
// name again; false once failed (Error() says why). Without Wait, only what is plainly left over
// goes, and nothing fails.
bool TAtomicFile::ClearTemporaryName(bool Wait)
{
    const int fd = ::openat(FFolder, FTemporaryName.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || !Wait)
            return true;
        // A link or a pipe there is nothing this program made: left alone.
        return Fail(errno == ELOOP || errno == ENXIO ? EEXIST : errno);
    }
    const TDescriptor leftover(fd);
    struct stat status;
    if (::fstat(fd, &status) != 0)
        return !Wait || Fail(errno);
    if (!S_ISREG(status.st_mode))
        return !Wait || Fail(EEXIST);
    const int locked = LockWhole(fd);
    if (locked == EAGAIN)
        return !Wait || Pause();
    if (!HoldsTemporaryName(fd))
        return true;
    // No run of this machine writes it. Where its lock could not be seen from here, a run on
    // another machine may: it is watched until it is still.
    if (locked != 0 || FLocksLocal) {
        if (!Wait)
            return true;
        if (!WaitUntilStill(status))
            return FError == 0;
    }
    if (::unlinkat(FFolder, FTemporaryName.constData(), 0) != 0 && errno != ENOENT)
        return !Wait || Fail(errno);
    return true;
}

// The temporary file Seen is taken for left over once it has not changed for a minute: a writer
// on another machine writes out at least every few seconds. Opened again at each look, as NFS
// gives a file's attributes fresh at its open. False if it changed its name meanwhile (Error()
// still 0) or a wait was cancelled.
bool TAtomicFile::WaitUntilStill(struct stat Seen)
{
    TSaveHooks *hooks = SaveHooks();
    const int stillFor = hooks && hooks->LocalLocksStillMs() > 0 ? hooks->LocalLocksStillMs() : StillForMs;
    const int lookEvery = std::clamp(stillFor / 10, PauseMs, 1000);
    for (qint64 changed = Now(); Now() - changed < stillFor;) {
        for (const qint64 look = Now() + lookEvery; Now() < look;)
            if (!Pause())
                return false;
        const int fd = ::openat(FFolder, FTemporaryName.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return errno == ENOENT ? false : Fail(errno);
        struct stat now;
        const int looked = ::fstat(fd, &now);
        ::close(fd);
        if (looked != 0)
            return Fail(errno);
        if (!SameFile(now, Seen))
            return false;
        if (!SameState(now, Seen)) {
            Seen = now;
            changed = Now();
        }
    }
    return true;
}

// Gives the temporary file the target's name, while it still has its own: where locks stay on
// one machine, a run on another that took it for left over may have removed it meanwhile.
bool TAtomicFile::RenameTemporary()
{
    int error = 0;
    {
        const TSignalsHeld held;
        TTemporaryName &name = TemporaryNames[FSlot];
        name.State = Taken;
        if (!HoldsTemporaryName(FFd))
            error = EBUSY;
        else if (::renameat(FFolder, name.Name, FFolder, FName.constData()) != 0)
            error = errno;
        // Renamed, or no longer this file's: either way not this run's to remove.
        name.State = error == 0 || error == EBUSY ? Free : Named;
        if (name.State == Free)
            FSlot = -1;
    }
    return error == 0 || Fail(error);
}

void TAtomicFile::ForgetTemporaryName(bool Remove)
{
    if (FSlot < 0)
        return;
    const TSignalsHeld held;
    TTemporaryName &name = TemporaryNames[FSlot];
    name.State = Taken;
    if (Remove)
        RemoveIfSame(name);
    name.State = Free;
    FSlot = -1;
}

bool TAtomicFile::WaitUntilWritable()
{
    for (;;) {
        if (const int stop = Stopped())
            return Fail(stop);
        pollfd ready = {FFd, POLLOUT, 0};
        const int got = ::poll(&ready, 1, FCancelled ? PauseMs : -1);
        if (got > 0)
            return true;   // room, or an error that the write then tells
        if (got < 0 && errno != EINTR)
            return Fail(errno);
    }
}

bool TAtomicFile::Flush()
{
    const char *data = FBuffer.data();
    size_t left = FBuffer.size();
    while (left > 0) {
        if (FPollFirst && !WaitUntilWritable())
            return false;
        const ssize_t written = ::write(FFd, data, FPollFirst ? std::min<size_t>(left, PIPE_BUF) : left);
        if (written < 0) {
            const int error = errno;
            if (error == EINTR)
                continue;
            if (error == EAGAIN) {
                if (!WaitUntilWritable())
                    return false;
                continue;
            }
            if (error == EPIPE)
                TakeBrokenPipeSignal();
            return Fail(error);
        }
        if (written == 0)
            return Fail(ENOSPC);
        data += written;
        left -= size_t(written);
    }
    FBuffer.clear();
    FFlushedAt = Now();
    return true;
}

bool TAtomicFile::Write(const void *Data, size_t Size)
{
    if (FFd < 0 || FError != 0)
        return false;
    const char *bytes = static_cast<const char *>(Data);
    while (Size > 0) {
        const size_t take = std::min(Size, BufferSize - FBuffer.size());
        FBuffer.insert(FBuffer.end(), bytes, bytes + take);
        bytes += take;
        Size -= take;
        if (FBuffer.size() == BufferSize && !Flush())
            return false;
    }
    // Where other machines cannot see this run's lock, its temporary file changes every few
    // seconds while it is written, which tells their runs that it is not left over.
    if (FLocksLocal && FSlot >= 0 && !FBuffer.empty() && Now() - FFlushedAt >= FlushEveryMs)
        return Flush();
    return true;
}

bool TAtomicFile::Commit()
{
    if (FFd < 0 || FError != 0)
        return false;
    if (!Flush())
        return false;
    if (FAtomic) {
        // On the disk before it takes the old file's name: a crash leaves one or the other, whole.
        if (::fsync(FFd) != 0)
            return Fail(errno);
        // A new file takes its name at once; an existing one (or one made meanwhile) is replaced
        // by a rename, which alone replaces a file atomically, from the temporary name.
        bool named = false;
        if (FNameless && !FExisting) {
            named = LinkNameless(FName.constData());
            if (!named && errno != EEXIST)
                return Fail(errno);
            // What a run that wrote the file with a name left goes too, if it is plainly left.
            if (named)
                ClearTemporaryName(false);
        }
        if (!named && ((FNameless && !ClaimTemporaryName(0)) || !RenameTemporary()))
            return false;
    }
    // Synced and named, a temporary file has nothing left for its close to report; its lock goes
    // with it, once its temporary name is gone.
    const int fd = std::exchange(FFd, -1);
    if (::close(fd) != 0 && !FAtomic)
        return Fail(errno);
    FCommitted = true;
    return true;
}

void TAtomicFile::Cancel()
{
    // Removed while its lock is held: no other run has it in between.
    if (!FCommitted)
        ForgetTemporaryName(true);
    if (FFd >= 0)
        ::close(FFd);
    FFd = -1;
}
