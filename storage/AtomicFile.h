#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

// How a named pipe is opened. NoWait fails at once with ENXIO when no program reads the pipe, so
// that a save from the window never hangs on it. Wait blocks until a reader opens the pipe, as cp
// does; the command line uses it.
enum class TPipeOpen { NoWait, Wait };

// The value of Error() when the target exists but is something a picture cannot be written to,
// such as a socket or a block device. It is not an errno value; each front end has its own message
// for it.
constexpr int UnwritableKindError = -1;

// Writes a picture to its target through the system calls directly, so that when a step fails,
// Error() is the errno of the call that failed. How the target is written depends on what it is:
// - A regular file, or a name that does not exist yet, is written whole or not at all. The bytes
//   go to a temporary file in the target's folder: an unnamed one (O_TMPFILE) where the file system
//   supports it, otherwise one named TemporaryNameOf(target). Commit() syncs the temporary file
//   and renames it to the target. If a step fails or Commit() is never called, the target is left
//   unchanged and the temporary file is removed. An existing file keeps its permission bits.
// - A name for an open descriptor (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N, which is
//   what a shell's >(command) gives) is written through that descriptor without reopening it. If
//   standard output was opened for appending, the picture is appended.
// - An existing named pipe or character device, or a symbolic link to one, is written directly,
//   as cp, sort -o and tar -f do.
// Bytes written directly cannot be taken back: a cancel or a failure only stops further writing.
// Folders, sockets and block devices are refused. An object may be used from one thread at a time.
//
// Every wait can be ended through Cancelled. A pipe or device that is full is waited for with
// poll() in steps of a tenth of a second, and the write fails with ECANCELED once Cancelled is set.
// The same holds while waiting for another process that writes the same target.
//
// A named temporary file is locked (an open file description lock, F_OFD_SETLK) while its writer
// runs. The kernel releases the lock however the writer ends, SIGKILL included. A process that
// finds the temporary name already in use can therefore tell whether the writer is still alive: it
// waits for a live writer to finish and removes a file that a dead writer left behind. Some file
// systems keep locks local to one machine (FUSE such as sshfs; NFS mounted with nolock). There an
// unlocked temporary file may belong to a writer on another machine, so it is removed only after
// it has not changed for a minute; a writer on such a file system writes at least every five
// seconds to show that it is alive.
class TAtomicFile {
public:
    explicit TAtomicFile(QString FileName, TPipeOpen Pipe = TPipeOpen::NoWait,
        const std::atomic<bool> *Cancelled = nullptr);
    ~TAtomicFile();
    TAtomicFile(const TAtomicFile &) = delete;
    TAtomicFile &operator=(const TAtomicFile &) = delete;

    // Checks the name and its folder, and opens the target (or the temporary file).
    bool Open();
    // Buffers the data. Returns false once any step has failed.
    bool Write(const void *Data, size_t Size);
    // Writes out the buffer. A temporary file is synced, closed and renamed to the target.
    bool Commit();
    // Removes the temporary file, leaving the target unchanged; a target written directly is
    // simply no longer written to.
    void Cancel();

    // The errno of the first step that failed, or UnwritableKindError; 0 if nothing has failed.
    // ECANCELED means that Cancelled stopped the write.
    int Error() const { return FError; }
    QString FileName() const { return FFileName; }

private:
    bool Fail(int Error);
    int Stopped() const;
    bool Pause();
    bool Flush();
    bool WaitUntilWritable();
    bool OpenDescriptor(int Descriptor);
    bool OpenStream(const QByteArray &Path);
    bool OpenTemporary(const QByteArray &Folder, mode_t Mode, long NameMax);
    bool ClaimTemporaryName(mode_t Mode);
    int TryClaimTemporaryName(mode_t Mode);
    bool ClearTemporaryName(bool Wait);
    bool WaitUntilStill(struct stat Seen);
    bool HoldsTemporaryName(int Fd) const;
    bool RenameTemporary();
    void ForgetTemporaryName(bool Remove);
    bool LinkNameless(const char *Name);

    QString FFileName;
    TPipeOpen FPipe;
    const std::atomic<bool> *FCancelled;
    int FFd = -1;
    int FFolder = -1;   // descriptor of the folder that holds the target and its temporary file
    QByteArray FName;   // the target's file name within that folder, in the system's encoding
    QByteArray FTemporaryName;   // TemporaryNameOf(FName)
    bool FAtomic = false;   // written through a temporary file
    bool FNameless = false;   // the temporary file has no name yet (O_TMPFILE)
    bool FExisting = false;   // the target existed when opened
    bool FLocksLocal = false;   // the folder's locks are not visible to other machines
    bool FPollFirst = false;   // an inherited blocking descriptor: poll, then write at most PIPE_BUF
    qint64 FFlushedAt = 0;   // when the buffer was last written out, in ms of the monotonic clock
    int FSlot = -1;   // index in the table of names a signal handler removes, -1 if none
    int FError = 0;
    bool FCommitted = false;
    std::vector<char> FBuffer;
};

// The name of the temporary file that replaces Name in its folder: ".NAME.epitrochoid.tmp", or,
// if that is longer than NameMax, the same with a hash in place of NAME. Each target has exactly
// one such name, so two processes that write the same file notice each other.
QByteArray TemporaryNameOf(const QByteArray &Name, long NameMax = 255);

// Removes the temporary files of every save in progress, on every thread; meant for the handler
// of a signal that ends the process. Async-signal-safe. After it has been called, no new temporary
// file gets a name, and a save that tries fails with EINTR.
void RemoveTemporaryFiles();

// Installs a handler for each of Signals that calls RemoveTemporaryFiles and then ends the process
// with the signal's default action, so that a shell loop around the program stops on Ctrl+C as it
// would for any other program. A signal that was ignored when the process started stays ignored
// (SIGHUP under nohup, SIGINT in a background job).
void RemoveTemporaryFilesOnSignals(std::initializer_list<int> Signals);
