#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

// How a named pipe is opened: failing at once (ENXIO) when no program reads it, so that a save
// never hangs on it (the window's); or waiting for its reader, as cp does (the command line's).
enum class TPipeOpen { NoWait, Wait };

// Error() of a target that exists and is none of what a picture can be written to: a socket or a
// block device. Not an errno: each front end has words of its own for it.
constexpr int UnwritableKindError = -1;

// A picture's target, written through the system's own calls so that a failure's reason is the
// errno of the call that failed, read right after it. What the name is decides how:
// - a regular file (or a name that does not exist yet) is written whole or not at all: the
//   contents go to a temporary file in the target's folder, without a name where the file system
//   allows it (O_TMPFILE), else under the target's own temporary name (TemporaryNameOf); Commit()
//   syncs it and gives it the target's name. Until then, and whenever a step fails or the object
//   goes uncommitted, the target stays as it was and the temporary file is removed. An existing
//   file's mode is kept.
// - a name for an open descriptor (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N, which
//   is what a shell's >(command) gives) is written through that descriptor, as it stands: a
//   standard output opened to append is appended to;
// - an existing named pipe or character device, or a link to one, is written straight to, in
//   order, and stays what it is (as cp, sort -o and tar -f write there).
// What is written straight to cannot be taken back: once bytes went out, a cancel or a failure
// only stops it. A folder, a socket and a block device are refused. Usable from any one thread at
// a time.
//
// Nothing waits where Cancelled cannot end it: a pipe or a device that takes no more is waited
// for in poll, a tenth of a second at a time, and a write stops with ECANCELED once Cancelled is
// set; so does the wait for another run that writes the same target.
//
// A temporary file with a name is held under a lock (an open file description's, F_OFD_SETLK)
// for as long as its writer lives, which the kernel drops however the writer ends, SIGKILL
// included. So a run that finds the target's temporary name taken knows whether its writer is
// still there: it waits for a live one to end, and removes what one that is gone left. Where the
// file system keeps locks to one machine (FUSE, as sshfs; NFS mounted nolock), a temporary file no
// run of this machine holds may be another machine's, being written: it is removed only once it
// has not changed for a minute, and a writer there writes out at least every five seconds.
class TAtomicFile {
public:
    explicit TAtomicFile(QString FileName, TPipeOpen Pipe = TPipeOpen::NoWait,
        const std::atomic<bool> *Cancelled = nullptr);
    ~TAtomicFile();
    TAtomicFile(const TAtomicFile &) = delete;
    TAtomicFile &operator=(const TAtomicFile &) = delete;

    // Checks the name and the place, and opens what is written to.
    bool Open();
    // Buffered; false once any step has failed.
    bool Write(const void *Data, size_t Size);
    // Flushes what is buffered; a temporary file is synced, closed and given the target's name.
    bool Commit();
    // Removes the temporary file (the target stays as it was) or stops writing straight to it.
    void Cancel();

    // The errno of the first step that failed (or UnwritableKindError), 0 while none has;
    // ECANCELED when Cancelled stopped it.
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
    int FFolder = -1;   // the target's folder, which its name and the temporary one are in
    QByteArray FName;   // the target's name in it, as the system spells it
    QByteArray FTemporaryName;   // TemporaryNameOf(FName)
    bool FAtomic = false;   // through a temporary file
    bool FNameless = false;   // the temporary file has no name yet (O_TMPFILE)
    bool FExisting = false;   // the target existed when opened
    bool FLocksLocal = false;   // the folder's locks do not reach other machines
    bool FPollFirst = false;   // a descriptor handed down that blocks: polled, then PIPE_BUF at most a write
    qint64 FFlushedAt = 0;   // when the buffer last went out, in ms of the monotonic clock
    int FSlot = -1;   // the temporary name's place among those a signal removes, -1 while none
    int FError = 0;
    bool FCommitted = false;
    std::vector<char> FBuffer;
};

// The name of the temporary file that replaces Name in its folder: ".NAME.epitrochoid.tmp", or,
// when that is longer than NameMax, a hash of NAME in its place. One a target: two runs that
// write the same file meet there.
QByteArray TemporaryNameOf(const QByteArray &Name, long NameMax = 255);

// For a handler of a signal that ends the process: removes the temporary files of every save in
// flight, on every thread, and keeps any more from being named. Async-signal-safe; once called,
// no temporary file is named any more (a save fails with EINTR).
void RemoveTemporaryFiles();

// Each of Signals ends the process as it does by default, once RemoveTemporaryFiles has run: a
// shell loop around the program stops as it stops for any program that Ctrl+C ends. A signal the
// process was started ignoring stays ignored (nohup's SIGHUP, a background job's SIGINT).
void RemoveTemporaryFilesOnSignals(std::initializer_list<int> Signals);
