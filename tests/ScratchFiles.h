#pragma once

// The files a test makes and what it reads of them: their bytes and their kind.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <algorithm>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

// The file's bytes; empty if it cannot be read.
inline QByteArray Contents(const QString &FileName)
{
    QFile file(FileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes Contents as the file's bytes: whether all were written.
inline bool WriteFile(const QString &Name, const QByteArray &Contents)
{
    QFile file(Name);
    return file.open(QIODevice::WriteOnly) && file.write(Contents) == Contents.size();
}

// Whether FileName holds Bytes still and is alone in its folder: no new file, no temporary one.
inline bool OldFileAlone(const QString &FileName, const QByteArray &Bytes = "the old picture")
{
    const QFileInfo info(FileName);
    return Contents(FileName) == Bytes
        && info.dir().entryList(QDir::Files | QDir::Hidden | QDir::System) == QStringList {info.fileName()};
}

// How folder Got differs from folder Expected: the names of their files if they differ, else the
// first file whose bytes do; empty if they hold the same files, byte for byte.
inline QString FolderDifference(const QString &Got, const QString &Expected)
{
    const QStringList files = QDir(Expected).entryList(QDir::Files | QDir::Hidden);
    if (const QStringList got = QDir(Got).entryList(QDir::Files | QDir::Hidden); got != files)
        return QStringLiteral("files %1, not %2").arg(got.join(' '), files.join(' '));
    for (const QString &file : files)
        if (Contents(QDir(Got).filePath(file)) != Contents(QDir(Expected).filePath(file)))
            return file;
    return {};
}

// What the name is (S_IFREG, S_IFIFO, S_IFCHR, S_IFLNK, ...), of the name itself or of what its
// links lead to; 0 if it is not there.
inline mode_t Type(const QString &FileName, bool FollowLinks = false)
{
    struct stat status;
    const QByteArray name = QFile::encodeName(FileName);
    const int result = FollowLinks ? ::stat(name.constData(), &status) : ::lstat(name.constData(), &status);
    return result == 0 ? status.st_mode & S_IFMT : 0;
}

// A device node or a named pipe (root only, for a device).
inline bool MakeNode(const QString &FileName, mode_t Mode, unsigned Major = 0, unsigned Minor = 0)
{
    return ::mknod(QFile::encodeName(FileName).constData(), Mode | 0666, makedev(Major, Minor)) == 0;
}

// A Unix socket bound to the name, for as long as the object lives; Bound() says whether it is.
class TBoundSocket {
public:
    explicit TBoundSocket(const QString &FileName)
        : FSocket(::socket(AF_UNIX, SOCK_STREAM, 0))
    {
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(FileName);
        if (FSocket < 0 || size_t(path.size()) >= sizeof address.sun_path)
            return;
        std::copy(path.begin(), path.end(), address.sun_path);
        FBound = ::bind(FSocket, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    }
    ~TBoundSocket()
    {
        if (FSocket >= 0)
            ::close(FSocket);
    }
    TBoundSocket(const TBoundSocket &) = delete;
    TBoundSocket &operator=(const TBoundSocket &) = delete;
    bool Bound() const { return FBound; }

private:
    int FSocket;
    bool FBound = false;
};
