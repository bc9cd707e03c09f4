// A target's temporary file with a name (".NAME.epitrochoid.tmp"), through which an existing file
// is replaced, and every file where O_TMPFILE is missing: what a save finds under that name. What
// a run that is gone left there is removed; the file of a run that writes the same target now is
// waited for and never touched; where locks stay on one machine, a file no run here holds is
// taken only once it has stopped changing. Run twice: as the file system gives it, and with the
// library preloaded that takes O_TMPFILE away (test_temporary_files_named).
#include "AtomicFile.h"
#include "SaveFaults.h"
#include "ScratchFiles.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace {
// A save of Bytes to Target on a thread of its own, as a save writes a file: the errno it failed
// with, 0 if it wrote the file.
std::future<int> StartWriting(const QString &Target, const QByteArray &Bytes, const std::atomic<bool> *Cancelled = nullptr)
{
    return std::async(std::launch::async, [=] {
        TAtomicFile file(Target, TPipeOpen::NoWait, Cancelled);
        const bool ok = file.Open() && file.Write(Bytes.constData(), size_t(Bytes.size())) && file.Commit();
        return ok ? 0 : file.Error();
    });
}

bool EndsWithin(std::future<int> &Writing, int Ms)
{
    return Writing.wait_for(std::chrono::milliseconds(Ms)) == std::future_status::ready;
}

// The file of another run under the temporary name: that of a live run holds the lock a live run
// holds; that of a run that is gone, none.
class TOtherRun {
public:
    TOtherRun(const QString &Temporary, bool Live)
        : FFd(::open(QFile::encodeName(Temporary).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644))
    {
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        FOk = FFd >= 0 && ::write(FFd, "another run's", 13) == 13 && (!Live || ::fcntl(FFd, F_OFD_SETLK, &lock) == 0);
    }
    ~TOtherRun() { End(); }
    bool Ok() const { return FOk; }
    // Appends a byte, as a run on another machine that is still writing does.
    bool Write() { return ::write(FFd, "+", 1) == 1; }
    // The run gone; its file stays.
    void End()
    {
        if (FFd >= 0)
            ::close(FFd);
        FFd = -1;
    }

private:
    int FFd;
    bool FOk = false;
};

ino_t Inode(const QString &FileName)
{
    struct stat status;
    return ::stat(QFile::encodeName(FileName).constData(), &status) == 0 ? status.st_ino : 0;
}

struct TLocalLocks {
    explicit TLocalLocks(int StillMs) { SetLocalLocksForTests(StillMs); }
    ~TLocalLocks() { SetLocalLocksForTests(0); }
};
}   // namespace

class TestTemporaryFiles : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void temporaryName_data();
    void temporaryName();
    void whatHasTheTemporaryName_data();
    void whatHasTheTemporaryName();
};

void TestTemporaryFiles::initTestCase()
{
    QTemporaryDir dir;
    const int nameless = ::openat(AT_FDCWD, QFile::encodeName(dir.path()).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    qInfo(nameless >= 0 ? "files are written without a name first" : "files are written with a name from the start");
    if (nameless >= 0)
        ::close(nameless);
}

void TestTemporaryFiles::temporaryName_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("temporary");   // empty: a hash, as long as it takes
    QTest::newRow("a frame") << QByteArray("f0042.png") << QByteArray(".f0042.png.epitrochoid.tmp");
    QTest::newRow("a name of 238 bytes: its own") << QByteArray(238, 'x') << "." + QByteArray(238, 'x') + ".epitrochoid.tmp";
    QTest::newRow("a name of 239 bytes: hashed") << QByteArray(239, 'x') << QByteArray();
    QTest::newRow("a name of 255 bytes: hashed") << QByteArray(255, 'y') << QByteArray();
}

// One name a target, within what a folder takes: two runs of the same target meet there.
void TestTemporaryFiles::temporaryName()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, temporary);
    const QByteArray got = TemporaryNameOf(name, 255);
    QVERIFY(got.size() <= 255);
    QCOMPARE(TemporaryNameOf(name, 255), got);
    if (!temporary.isEmpty()) {
        QCOMPARE(got, temporary);
        return;
    }
    QVERIFY2(got.startsWith('.') && got.endsWith(".epitrochoid.tmp") && got.size() < 64, got.constData());
    QVERIFY(got != TemporaryNameOf(name + 'z', 255));
}

void TestTemporaryFiles::whatHasTheTemporaryName_data()
{
    QTest::addColumn<QString>("other");   // "gone", "live", "live, cancelled", "still", "changing"
    QTest::addColumn<bool>("existing");   // the target is there before
    QTest::addColumn<int>("nameLength");   // of the target
    QTest::newRow("left by a run that is gone, a new file") << "gone" << false << 5;
    QTest::newRow("left by a run that is gone, a file replaced") << "gone" << true << 5;
    QTest::newRow("left by a run that is gone, a name too long for its own") << "gone" << true << 250;
    QTest::newRow("a live run's") << "live" << true << 5;
    QTest::newRow("a live run's, the save cancelled meanwhile") << "live, cancelled" << true << 5;
    QTest::newRow("locks on one machine: a file that is still") << "still" << true << 5;
    QTest::newRow("locks on one machine: a file that changes") << "changing" << true << 5;
}

void TestTemporaryFiles::whatHasTheTemporaryName()
{
    QFETCH(QString, other);
    QFETCH(bool, existing);
    QFETCH(int, nameLength);
    QTemporaryDir dir;
    const QString name = QString(nameLength - 4, 'f') + ".png";
    const QString target = dir.filePath(name);
    const QString temporary = dir.filePath(QFile::decodeName(TemporaryNameOf(QFile::encodeName(name))));
    if (existing) {
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
    }
    const int stillMs = 1000;
    std::optional<TLocalLocks> local;
    if (other == "still" || other == "changing")
        local.emplace(stillMs);
    TOtherRun run(temporary, other.startsWith("live"));
    QVERIFY(run.Ok());
    if (other == "gone" || other == "still")
        run.End();
    const ino_t others = Inode(temporary);
    std::atomic<bool> cancelled = false;
    QElapsedTimer writing;
    writing.start();
    std::future<int> save = StartWriting(target, "new", &cancelled);

    if (other == "gone") {
        QVERIFY(EndsWithin(save, 10000));
        QCOMPARE(save.get(), 0);
    } else if (other.startsWith("live")) {
        // Waited for, its file untouched.
        QVERIFY(!EndsWithin(save, 500));
        QCOMPARE(Inode(temporary), others);
        QCOMPARE(Contents(temporary), QByteArray("another run's"));
        if (other == "live") {
            // That run ends well: its file takes the target's name; then the save writes its own.
            QVERIFY(::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) == 0);
            run.End();
            QVERIFY(EndsWithin(save, 10000));
            QCOMPARE(save.get(), 0);
        } else {
            QElapsedTimer cancelling;
            cancelling.start();
            cancelled = true;
            QVERIFY(EndsWithin(save, 1000));
            QCOMPARE(save.get(), ECANCELED);
            QCOMPARE(Inode(temporary), others);
            QCOMPARE(Contents(target), QByteArray("old"));
            return;
        }
    } else {
        // Taken once it has been still for a while, not before; while it changes, untouched.
        if (other == "changing") {
            for (int write = 0; write < 10; ++write) {
                QVERIFY(!EndsWithin(save, 200));
                QCOMPARE(Inode(temporary), others);
                QVERIFY(run.Write());
            }
            writing.start();
            run.End();
        }
        QVERIFY(EndsWithin(save, 10000));
        QCOMPARE(save.get(), 0);
        QVERIFY2(writing.elapsed() >= stillMs, qPrintable(QString::number(writing.elapsed())));
    }
    QCOMPARE(Contents(target), QByteArray("new"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList {name});
}

QTEST_GUILESS_MAIN(TestTemporaryFiles)
#include "test_temporary_files.moc"
