#include "AtomicFile.h"

#include <QFile>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr size_t BufferSize = 256 * 1024;

// The temporary files that have a name, for a signal handler to remove: slots of a fixed size,
// taken and given back with atomics alone, as a handler may run on any thread between any two
// instructions. A slot is Taken while its owner makes or removes the name, and the handler waits
// for it: the owner's thread holds those signals back meanwhile, so it never waits for itself.
enum TSlotState : int { Free, Taken, Named };
struct TTemporaryName {
    std::atomic<int> State = Free;
    int Folder = -1;
    char Name[32] = {};
};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);
// One a save at once: far more than a series draws at once on any machine.
constexpr int NameSlots = 256;
TTemporaryName TemporaryNames[NameSlots];
std::atomic<bool> Ending = false;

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
}   // namespace

void RemoveTemporaryFiles()
{
    Ending = true;
    for (TTemporaryName &name : TemporaryNames) {
        int state;
        while ((state = name.State.load()) == Taken) {
        }
        if (state == Named)
            ::unlinkat(name.Folder, name.Name, 0);
    }
}

TAtomicFile::TAtomicFile(QString FileName, TPipeOpen Pipe)
    : FFileName(std::move(FileName))
    , FPipe(Pipe)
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
    return OpenTemporary(folder, mode);
}

bool TAtomicFile::OpenDescriptor(int Descriptor)
{
    const int flags = ::fcntl(Descriptor, F_GETFL);
    if (flags < 0)
        return Fail(errno);
    if ((flags & O_ACCMODE) == O_RDONLY)
        return Fail(EBADF);
    FFd = ::fcntl(Descriptor, F_DUPFD_CLOEXEC, 0);
    if (FFd < 0)
        return Fail(errno);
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
    // Opened without waiting for a reader, then written as any file: waiting while a pipe is full.
    if (!wait) {
        const int flags = ::fcntl(FFd, F_GETFL);
        if (flags < 0 || ::fcntl(FFd, F_SETFL, flags & ~O_NONBLOCK) != 0)
            return Fail(errno);
    }
    FBuffer.reserve(BufferSize);
    return true;
}

bool TAtomicFile::OpenTemporary(const QByteArray &Folder, mode_t Mode)
{
    FFolder = ::open(Folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (FFolder < 0)
        return Fail(errno);
    FAtomic = true;
    // Without a name until it is whole, where the file system allows it: a run that ends before
    // then, however it ends, leaves nothing behind. It takes its name through /proc.
    if (::access("/proc/self/fd", X_OK) == 0) {
        FFd = ::openat(FFolder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, Mode);
        if (FFd >= 0)
            FNameless = true;
        else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return Fail(errno);
    }
    if (!FNameless && !NameTemporary(Mode))
        return false;
    if (FExisting && ::fchmod(FFd, Mode) != 0)
        return Fail(errno);
    FBuffer.reserve(BufferSize);
    return true;
}

bool TAtomicFile::LinkNameless(const char *Name)
{
    char path[40];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", FFd);
    return ::linkat(AT_FDCWD, path, FFolder, Name, AT_SYMLINK_FOLLOW) == 0;
}

// A short hidden name beside the target (any name the folder takes leaves room for it), kept
// where a signal that ends the run finds it: a new file, or the nameless one linked to it.
bool TAtomicFile::NameTemporary(mode_t Mode)
{
    const TSignalsHeld held;
    int slot = 0;
    for (int expected = Free; slot < NameSlots; ++slot, expected = Free)
        if (TemporaryNames[slot].State.compare_exchange_strong(expected, Taken))
            break;
    if (slot == NameSlots)
        return Fail(EMFILE);
    TTemporaryName &name = TemporaryNames[slot];
    int error = EINTR;   // the run is ending
    if (!Ending) {
        name.Folder = FFolder;
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::snprintf(name.Name, sizeof name.Name, ".epitrochoid-%s.tmp",
                QByteArray::number(QRandomGenerator::global()->generate64() & 0xFFFFFFFFFFull, 36).constData());
            if (FNameless) {
                error = LinkNameless(name.Name) ? 0 : errno;
            } else {
                FFd = ::openat(FFolder, name.Name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, Mode);
                error = FFd >= 0 ? 0 : errno;
            }
            if (error != EEXIST)
                break;
        }
    }
    if (error != 0) {
        name.State = Free;
        return Fail(error);
    }
    name.State = Named;
    FSlot = slot;
    return true;
}

void TAtomicFile::ForgetTemporaryName(bool Remove)
{
    if (FSlot < 0)
        return;
    const TSignalsHeld held;
    TTemporaryName &name = TemporaryNames[FSlot];
    name.State = Taken;
    if (Remove)
        ::unlinkat(FFolder, name.Name, 0);
    name.State = Free;
    FSlot = -1;
}

bool TAtomicFile::Flush()
{
    const char *data = FBuffer.data();
    size_t left = FBuffer.size();
    while (left > 0) {
        const ssize_t written = ::write(FFd, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            // A descriptor handed down without blocking: wait until it takes more.
            if (errno == EAGAIN) {
                pollfd ready = {FFd, POLLOUT, 0};
                if (::poll(&ready, 1, -1) >= 0 || errno == EINTR)
                    continue;
            }
            return Fail(errno);
        }
        if (written == 0)
            return Fail(ENOSPC);
        data += written;
        left -= size_t(written);
    }
    FBuffer.clear();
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
        // by a rename, which alone replaces a file atomically, from a temporary name.
        if (FNameless && (FExisting || !LinkNameless(FName.constData()))) {
            if (!FExisting && errno != EEXIST)
                return Fail(errno);
            if (!NameTemporary(0))
                return false;
        }
    }
    const int fd = FFd;
    FFd = -1;
    if (::close(fd) != 0)
        return Fail(errno);
    if (FSlot >= 0) {
        if (::renameat(FFolder, TemporaryNames[FSlot].Name, FFolder, FName.constData()) != 0)
            return Fail(errno);
        ForgetTemporaryName(false);
    }
    FCommitted = true;
    return true;
}

void TAtomicFile::Cancel()
{
    if (FFd >= 0)
        ::close(FFd);
    FFd = -1;
    if (!FCommitted)
        ForgetTemporaryName(true);
}
