#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <vector>

// A file written whole or not at all, through the system's own calls so that a failure's reason
// is the errno of the call that failed, read right after it: the contents go to a temporary file
// beside the target, which Commit() syncs and renames over it. Until then, and whenever a step
// fails or the object goes uncommitted, the target stays as it was and the temporary file is
// removed. Usable from any one thread at a time.
class TAtomicFile {
public:
    explicit TAtomicFile(QString FileName);
    ~TAtomicFile();
    TAtomicFile(const TAtomicFile &) = delete;
    TAtomicFile &operator=(const TAtomicFile &) = delete;

    // Checks the name and the place, and creates the temporary file.
    bool Open();
    // Buffered; false once any step has failed.
    bool Write(const void *Data, size_t Size);
    // Flushes, syncs and closes the temporary file and renames it over the target.
    bool Commit();
    // Removes the temporary file; the target stays as it was.
    void Cancel();

    // The errno of the first step that failed, 0 while none has.
    int Error() const { return FError; }
    QString FileName() const { return FFileName; }

private:
    bool Fail(int Error);
    bool Flush();

    QString FFileName;
    QByteArray FTarget, FTemporary;   // as the system spells them
    int FFd = -1;
    int FError = 0;
    bool FCommitted = false;
    std::vector<char> FBuffer;
};
