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
// The longest a wait runs before it checks again whether the save was cancelled.
constexpr int PauseMs = 100;
// On file systems whose locks are local to one machine: how long an unlocked temporary file must
// stay unchanged before it counts as left over, and how often a writer writes out its buffer so
// that its file keeps changing.
constexpr int StillForMs = 60 * 1000;
constexpr int FlushEveryMs = 5 * 1000;

// The monotonic clock in ms (async-signal-safe).
qint64 Now()
{
    timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// A fixed table of the named temporary files, which a signal handler removes. Slots are claimed
// and released with atomics only, because the handler may run on any thread between any two
// instructions. A slot is Taken while its owner creates, renames or removes the file, and the
// handler waits until that is done; the owner's thread blocks those signals meanwhile, so the
// handler never waits for its own thread. Each slot also records the file's device and inode, so
// that the handler removes only the file this process created under that name.
enum TSlotState : int { Free, Taken, Named };
struct TTemporaryName {
    std::atomic<int> State = Free;
    int Folder = -1;
    dev_t Device = 0;
    ino_t Inode = 0;
    char Name[NAME_MAX + 1] = {};
};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);
// One slot per concurrent save: far more than a series of saves runs at once on any machine.
constexpr int NameSlots = 256;
TTemporaryName TemporaryNames[NameSlots];
std::atomic<bool> Ending = false;

// Removes the slot's file if the name still refers to the same file (async-signal-safe).
void RemoveIfSame(const TTemporaryName &Name)
{
    struct stat status;
    if (::fstatat(Name.Folder, Name.Name, &status, AT_SYMLINK_NOFOLLOW) == 0 && status.st_dev == Name.Device
        && status.st_ino == Name.Inode)
        ::unlinkat(Name.Folder, Name.Name, 0);
}

// Blocks the signals that end the process on the current thread for the lifetime of the object.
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

// Closes a file descriptor when it goes out of scope.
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

// Writing to a pipe that nobody reads any more raises SIGPIPE on the writing thread. If that
// thread has the signal blocked, it stays pending and would end the process once unblocked, long
// after write() has already reported EPIPE. This consumes the pending signal instead.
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

// Takes a write lock on the whole file open as Fd, as far as the file system's locks reach.
// Returns 0 on success, EAGAIN if someone else holds a lock on it, or the error that says why no
// lock is available (ENOLCK: a network file system whose lock service does not answer).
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

// Whether the locks on Folder's file system are visible to this machine only. FUSE locks are
// handled by the local kernel unless the file system implements them itself, which sshfs does not.
// NFS mounted with nolock (or local_lock) also keeps locks on the client.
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
    // Find the mount options in the device's line: "... major:minor ... - nfs source options".
    QFile mounts(QStringLiteral("/proc/self/mountinfo"));
    if (!mounts.open(QIODevice::ReadOnly))
        return true;   // unknown: assume the safer case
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

// The descriptor number that Name refers to, following symbolic links: /dev/stdout, /dev/stderr,
// /dev/fd/N or /proc/self/fd/N; -1 for any other name. The number is parsed from the name rather
// than opened, because reopening would truncate a file, and the pipe from a shell's >(command)
// cannot be opened by that name at all.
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
        // Wait at most a second for a slot whose file is being created or removed, so that a hung
        // file system cannot keep the process from ending.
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
    ::raise(Signal);   // delivered when the handler returns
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

// The reason to stop waiting: ECANCELED if the save was cancelled, EINTR if a signal is ending the
// process, otherwise 0.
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
    // Follow a symbolic link, as an editor does, and replace the file it points to.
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
    // Check the folder and the name first: the folder may be missing or the name too long for it.
    errno = 0;
    const long nameMax = ::pathconf(folder.constData(), _PC_NAME_MAX);
    if (nameMax < 0 && errno != 0)
        return Fail(errno);
    if (nameMax > 0 && FName.size() > nameMax)
        return Fail(ENAMETOOLONG);
    mode_t mode = 0666;   // minus the user's umask, as for any new file
    struct stat status;
    if (::stat(target.constData(), &status) == 0) {
        if (S_ISDIR(status.st_mode))
            return Fail(EISDIR);
        if (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode))
            return OpenStream(target);
        if (!S_ISREG(status.st_mode))
            return Fail(UnwritableKindError);
        // Do not replace a file that the user has no permission to write.
        if (::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0)
            return Fail(errno);
        mode = status.st_mode & 07777;
        FExisting = true;
    } else if (errno != ENOENT) {
        return Fail(errno);
    }
    return OpenTemporary(folder, mode, nameMax);
}

// An inherited descriptor shares its open file description, including O_NONBLOCK, with the shell
// and every other process that has it, so its flags are never changed. A pipe is reopened through
// /proc instead, which gives this object a description of its own that can be made non-blocking.
// Any other descriptor (or a pipe that cannot be reopened) is polled until it is writable and then
// written at most PIPE_BUF bytes at a time, which a writable pipe accepts without blocking.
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
    // The name may have been replaced by something else since it was checked; do not write to that.
    struct stat status;
    if (::fstat(FFd, &status) != 0)
        return Fail(errno);
    if (!S_ISFIFO(status.st_mode) && !S_ISCHR(status.st_mode))
        return Fail(EAGAIN);
    // A description opened by name belongs to this object alone, so it can be made non-blocking:
    // a full pipe or device is then waited for in poll(), where a cancel can end the wait.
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
    // Where the file system allows it, the file has no name until it is complete, so a process that
    // dies before then leaves nothing behind; it is linked to a name through /proc later. It is
    // locked from the start, so once it has the temporary name no other process mistakes it for a
    // left-over file.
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

// Gives this file the target's temporary name, by linking the unnamed file or by creating a new
// locked file with that name. Waits until any other file with that name is gone.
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

// Makes one attempt at taking the temporary name and records it in the signal handler's table.
// Returns 0 on success, EEXIST if another file has the name, or the error that prevented it.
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
    int error = EINTR;   // the process is ending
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
                // Between creating and locking the file, another process may have removed it as
                // left over. In that case the name is no longer ours.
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

// Deals with the file that already has the temporary name. If another live process is writing the
// same target (for example a render job started twice), this waits for it; the later save then
// replaces the file after the first, as if it had run afterwards. A file left by a process that is
// gone is removed. Returns true to try the name again, false on failure (Error() says why).
// Without Wait, only a file that is clearly left over is removed, and nothing fails.
bool TAtomicFile::ClearTemporaryName(bool Wait)
{
    const int fd = ::openat(FFolder, FTemporaryName.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || !Wait)
            return true;
        // This program never makes a link or a pipe there, so leave it alone.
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
    // No process on this machine is writing it. If a lock could be invisible from here, a process
    // on another machine may still be writing it, so wait until the file stops changing.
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

// Waits until the temporary file Seen has not changed for a minute, after which it counts as left
// over: a writer on another machine writes at least every few seconds. The file is reopened for
// each check because NFS refreshes a file's attributes on open. Returns false if the file has
// gone or been replaced meanwhile (Error() stays 0), or if the wait was cancelled.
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

// Renames the temporary file to the target, after checking that the temporary name still refers
// to this file: where locks are local to one machine, a process on another machine may have
// removed it as left over.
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
        // Once renamed, or if the name is no longer ours, the signal handler must not remove it.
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
            return true;   // writable, or an error that the next write() reports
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
    // Where other machines cannot see this process's lock, write out every few seconds so that the
    // temporary file keeps changing and they do not take it for left over.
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
        // Sync before the rename, so that after a crash either the old or the new file is complete.
        if (::fsync(FFd) != 0)
            return Fail(errno);
        // A new file is linked to the target name directly. An existing file (or one created in the
        // meantime) is replaced by renaming the temporary name, since only rename() replaces a file
        // atomically.
        bool named = false;
        if (FNameless && !FExisting) {
            named = LinkNameless(FName.constData());
            if (!named && errno != EEXIST)
                return Fail(errno);
            // Also remove a named temporary file that an earlier process clearly left behind.
            if (named)
                ClearTemporaryName(false);
        }
        if (!named && ((FNameless && !ClaimTemporaryName(0)) || !RenameTemporary()))
            return false;
    }
    // A temporary file that has been synced and renamed has no error left for close() to report.
    // Closing it also releases its lock, now that the temporary name is gone.
    const int fd = std::exchange(FFd, -1);
    if (::close(fd) != 0 && !FAtomic)
        return Fail(errno);
    FCommitted = true;
    return true;
}

void TAtomicFile::Cancel()
{
    // Remove the file before closing it, while the lock is still held, so that no other process
    // takes it over in between.
    if (!FCommitted)
        ForgetTemporaryName(true);
    if (FFd >= 0)
        ::close(FFd);
    FFd = -1;
}
