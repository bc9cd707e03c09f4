#include "AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr size_t BufferSize = 256 * 1024;
}

TAtomicFile::TAtomicFile(QString FileName)
    : FFileName(std::move(FileName))
{
}

TAtomicFile::~TAtomicFile()
{
    Cancel();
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
    FTarget = QFile::encodeName(FFileName);
    // A link is followed, as an editor saving through it would: the file it names is replaced.
    char resolved[PATH_MAX];
    struct stat linkStatus;
    if (::lstat(FTarget.constData(), &linkStatus) == 0 && S_ISLNK(linkStatus.st_mode)
        && ::realpath(FTarget.constData(), resolved))
        FTarget = resolved;
    const qsizetype slash = FTarget.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : FTarget.left(slash);
    const QByteArray name = FTarget.mid(slash + 1);
    if (name.isEmpty())
        return Fail(EISDIR);
    // The place and the name first: a missing folder, or a name longer than the folder takes.
    errno = 0;
    const long nameMax = ::pathconf(folder.constData(), _PC_NAME_MAX);
    if (nameMax < 0 && errno != 0)
        return Fail(errno);
    if (nameMax > 0 && name.size() > nameMax)
        return Fail(ENAMETOOLONG);
    mode_t mode = 0666;   // less the user's umask, as for any new file
    bool existing = false;
    struct stat status;
    if (::stat(FTarget.constData(), &status) == 0) {
        if (S_ISDIR(status.st_mode))
            return Fail(EISDIR);
        // A file the user may not write is not replaced behind their back.
        if (::faccessat(AT_FDCWD, FTarget.constData(), W_OK, AT_EACCESS) != 0)
            return Fail(errno);
        mode = status.st_mode & 07777;
        existing = true;
    } else if (errno != ENOENT) {
        return Fail(errno);
    }
    // A short hidden name beside the target: any name the folder takes leaves room for it.
    for (int attempt = 0; attempt < 100; ++attempt) {
        FTemporary = folder + "/.epitrochoid-"
            + QByteArray::number(QRandomGenerator::global()->generate64() & 0xFFFFFFFFFFull, 36) + ".tmp";
        FFd = ::open(FTemporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (FFd >= 0)
            break;
        if (errno != EEXIST) {
            const int error = errno;
            FTemporary.clear();
            return Fail(error);
        }
    }
    if (FFd < 0) {
        FTemporary.clear();
        return Fail(EEXIST);
    }
    if (existing && ::fchmod(FFd, mode) != 0)
        return Fail(errno);
    FBuffer.reserve(BufferSize);
    return true;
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
    // On the disk before it takes the old file's name: a crash leaves one or the other, whole.
    if (::fsync(FFd) != 0)
        return Fail(errno);
    const int fd = FFd;
    FFd = -1;
    if (::close(fd) != 0)
        return Fail(errno);
    if (::rename(FTemporary.constData(), FTarget.constData()) != 0)
        return Fail(errno);
    FCommitted = true;
    FTemporary.clear();
    return true;
}

void TAtomicFile::Cancel()
{
    if (FFd >= 0)
        ::close(FFd);
    FFd = -1;
    if (!FCommitted && !FTemporary.isEmpty())
        ::unlink(FTemporary.constData());
    FTemporary.clear();
}
