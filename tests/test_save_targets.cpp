// The window's save ("图片另存为…") onto what is not a regular file, on Qt's offscreen platform: a
// named pipe and a link to one, read by the test; a pipe that no program reads, or whose reader
// goes away; character devices made in a scratch folder; and a socket, which it refuses. Each
// target stays what it was, and nothing else is made beside it.
#include "SaveFixture.h"
#include "PipeReader.h"
#include "ScratchFiles.h"
#include "PictureCommands.h"
#include "TestMain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {
struct TScratch {
    QString File(const QString &Name) const { return Dir.filePath(Name); }
    QStringList Entries() const { return QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System); }
    QTemporaryDir Dir;
};

}   // namespace

class TestSaveTargets : public QObject {
    Q_OBJECT
private slots:
    void pipeGetsTheFilesBytes_data();
    void pipeGetsTheFilesBytes();
    void pipeWithoutReaderIsRefusedAtOnce();
    void readerThatGoesAwayIsAFailure();
    void stalledTargetIsCancelled_data();
    void stalledTargetIsCancelled();
    void characterDeviceStaysOne_data();
    void characterDeviceStaysOne();
    void socketIsRefused();
};

void TestSaveTargets::pipeGetsTheFilesBytes_data()
{
    QTest::addColumn<bool>("throughLink");
    QTest::addColumn<int>("type");
    QTest::newRow("named pipe, PNG") << false << int(TPictureCommands::PngTwice);
    QTest::newRow("named pipe, SVG") << false << int(TPictureCommands::Svg);
    QTest::newRow("link to a named pipe, PNG") << true << int(TPictureCommands::PngTwice);
}

// Written straight to, in order: the reader gets what a file gets, and the pipe stays a pipe.
void TestSaveTargets::pipeGetsTheFilesBytes()
{
    QFETCH(bool, throughLink);
    QFETCH(int, type);
    const auto fileType = TPictureCommands::TFileType(type);
    const QString extension = fileType == TPictureCommands::Svg ? ".svg" : ".png";
    TScratch scratch;
    TSaveFixture f;
    QVERIFY(f.Save(scratch.File("file" + extension), fileType));
    const QByteArray bytes = Contents(scratch.File("file" + extension));
    QVERIFY(!bytes.isEmpty());
    QVERIFY(::mkfifo(QFile::encodeName(scratch.File("pipe" + extension)).constData(), 0600) == 0);
    const QString target = scratch.File((throughLink ? "link" : "pipe") + extension);
    if (throughLink)
        QVERIFY(QFile::link("pipe" + extension, target));
    const QStringList before = scratch.Entries();
    TPipeReader reader(target);
    QVERIFY2(f.Save(target, fileType), qPrintable(f.Failure()));
    QVERIFY(reader.Bytes() == bytes);
    QCOMPARE(Type(target), throughLink ? mode_t(S_IFLNK) : mode_t(S_IFIFO));
    QCOMPARE(Type(target, true), mode_t(S_IFIFO));
    QCOMPARE(scratch.Entries(), before);
}

// The window's save never waits for a reader: it says at once that none reads the pipe.
void TestSaveTargets::pipeWithoutReaderIsRefusedAtOnce()
{
    TScratch scratch;
    const QString target = scratch.File("pipe.png");
    QVERIFY(::mkfifo(QFile::encodeName(target).constData(), 0600) == 0);
    TSaveFixture f;
    QVERIFY(!f.Save(target));
    const QString failure = f.Failure();
    QVERIFY2(failure.contains("pipe.png") && failure.contains("没有程序在读取这个管道"), qPrintable(failure));
    QCOMPARE(Type(target), mode_t(S_IFIFO));
    QCOMPARE(scratch.Entries(), QStringList {"pipe.png"});
}

// The window ignores SIGPIPE: the save fails with words, and the program goes on. (Qt Test's
// crash handler reports the signal with a stack and passes it on to the action it found, the
// window's; were it the default one, the test would end here.)
void TestSaveTargets::readerThatGoesAwayIsAFailure()
{
    TScratch scratch;
    const QString target = scratch.File("pipe.png");
    QVERIFY(::mkfifo(QFile::encodeName(target).constData(), 0600) == 0);
    TSaveFixture f;
    TPipeReader reader(target, 100);
    QVERIFY(!f.Save(target, TPictureCommands::PngFourTimes));
    QCOMPARE(reader.Bytes().size(), 100);
    const QString failure = f.Failure();
    QVERIFY2(failure.contains("读取的程序已经关闭了管道"), qPrintable(failure));
    QCOMPARE(Type(target), mode_t(S_IFIFO));
    QVERIFY(f.Save(scratch.File("after.png")));
}

void TestSaveTargets::stalledTargetIsCancelled_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("named pipe") << "fifo";
    QTest::newRow("pipe handed down, through a link to /proc/self/fd/N") << "pipe";
    QTest::newRow("socket handed down, through a link to /proc/self/fd/N") << "socket";
}

// A target whose reader keeps it open and never reads: the save waits for it, and 取消 ends the
// wait within a second. A descriptor handed down keeps its flags: the description is shared with
// whoever else has it (a shell, the program's siblings), and O_NONBLOCK with it.
void TestSaveTargets::stalledTargetIsCancelled()
{
    QFETCH(QString, kind);
    TScratch scratch;
    int ends[2] = {-1, -1};   // the reader's, never read, and the writer's
    const auto closeEnds = qScopeGuard([&] {
        for (const int end : ends)
            if (end >= 0)
                ::close(end);
    });
    QString target;
    if (kind == "fifo") {
        target = scratch.File("pipe.png");
        QVERIFY(::mkfifo(QFile::encodeName(target).constData(), 0600) == 0);
        ends[0] = ::open(QFile::encodeName(target).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(ends[0] >= 0);
    } else {
        QVERIFY(kind == "pipe" ? ::pipe2(ends, O_CLOEXEC) == 0 : ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0);
        target = scratch.File("descriptor.png");
        QVERIFY(QFile::link(QStringLiteral("/proc/self/fd/%1").arg(ends[1]), target));
    }
    const int flags = ends[1] >= 0 ? ::fcntl(ends[1], F_GETFL) : 0;
    TSaveFixture f;
    QVERIFY(f.Commands().StartSave(target, TPictureCommands::PngFourTimes));
    // Stalled: what the reader holds does not grow any more.
    int held = -1;
    for (int now = 0; now == 0 || now != held; QTest::qWait(200)) {
        held = now;
        QVERIFY(::ioctl(ends[0], FIONREAD, &now) == 0);
    }
    QVERIFY(f.Commands().IsSaving());
    QElapsedTimer cancelled;
    cancelled.start();
    f.Commands().CancelSave();
    QTRY_VERIFY_WITH_TIMEOUT(!f.Commands().IsSaving(), 1000);
    qInfo("ended %lld ms after 取消", cancelled.elapsed());
    QVERIFY(!MessageBox(f.Form));
    if (ends[1] >= 0)
        QCOMPARE(::fcntl(ends[1], F_GETFL), flags);
    QCOMPARE(scratch.Entries(), QStringList {QFileInfo(target).fileName()});
    QCOMPARE(Type(target), kind == "fifo" ? mode_t(S_IFIFO) : mode_t(S_IFLNK));
}

void TestSaveTargets::characterDeviceStaysOne_data()
{
    QTest::addColumn<unsigned>("minor");   // of major 1, the memory devices
    QTest::addColumn<QString>("reason");   // none: saved
    QTest::newRow("null, 1 3") << 3u << "";
    QTest::newRow("full, 1 7") << 7u << "磁盘空间不足";
}

// A node made in a scratch folder, never the system's own.
void TestSaveTargets::characterDeviceStaysOne()
{
    QFETCH(unsigned, minor);
    QFETCH(QString, reason);
    if (geteuid() != 0)
        QSKIP("making a device node needs root");
    TScratch scratch;
    const QString target = scratch.File("device.png");
    QVERIFY(MakeNode(target, S_IFCHR, 1, minor));
    TSaveFixture f;
    QCOMPARE(f.Save(target), reason.isEmpty());
    const QString failure = f.Failure();
    QVERIFY2(reason.isEmpty() ? failure.isEmpty() : failure.contains(reason), qPrintable(failure));
    struct stat after;
    QVERIFY(::stat(QFile::encodeName(target).constData(), &after) == 0);
    QVERIFY(S_ISCHR(after.st_mode));
    QCOMPARE(after.st_rdev, makedev(1, minor));
    QCOMPARE(scratch.Entries(), QStringList {"device.png"});
}

void TestSaveTargets::socketIsRefused()
{
    TScratch scratch;
    const QString target = scratch.File("socket.png");
    TBoundSocket socket(target);
    QVERIFY(socket.Bound());
    TSaveFixture f;
    QVERIFY(!f.Save(target));
    const QString failure = f.Failure();
    QVERIFY2(failure.contains("这不是文件、管道或字符设备，不能写入图片"), qPrintable(failure));
    QCOMPARE(Type(target), mode_t(S_IFSOCK));
    QCOMPARE(scratch.Entries(), QStringList {"socket.png"});
}

APPLICATION_TEST_MAIN(TestSaveTargets)
#include "test_save_targets.moc"
