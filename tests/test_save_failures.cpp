// Saving that fails, on Qt's offscreen platform, without harm: the old file kept and the program
// drawing on, when the folder cannot be written, is missing, or the name is too long (as the user
// nobody when run as root), on a read-only or full tmpfs of the test's own (as root), out of
// memory, in the encoder, and at a size the format cannot hold.
#include "SaveFixture.h"
#include "FaultySaves.h"
#include "PictureCommands.h"
#include "SavePicture.h"
#include "SaveFaults.h"
#include "RunCommand.h"
#include "TestMain.h"
#include "Unprivileged.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTemporaryDir>

#include <unistd.h>

class TestSaveFailures : public QObject {
    Q_OBJECT
private slots:
    void failureKeepsTheOldFileAndGoesOn_data();
    void failureKeepsTheOldFileAndGoesOn();
    void outOfMemoryKeepsTheOldFile_data();
    void outOfMemoryKeepsTheOldFile();
    void encoderFailureKeepsTheOldFile();
    void impossibleSizeIsRefusedBeforeStarting();
};

namespace {
// A small tmpfs of the test's own, unmounted by the destructor.
struct TScratchMount {
    // No size: no mount.
    explicit TScratchMount(const QString &Size)
        : Path(Dir.path() + "/mnt")
    {
        Mounted = !Size.isEmpty() && QDir().mkpath(Path)
            && Run("mount", {"-t", "tmpfs", "-o", "size=" + Size, "tmpfs", Path});
    }
    ~TScratchMount()
    {
        if (Mounted)
            Run("umount", {Path});
    }
    QTemporaryDir Dir;
    QString Path;
    bool Mounted = false;
};

// A file with old contents in a folder of the test's own.
struct TOldFile {
    TOldFile(const QString &Name)
        : Path(Dir.filePath(Name))
    {
        QFile file(Path);
        if (file.open(QIODevice::WriteOnly))
            file.write(Old);
    }
    bool Intact() const
    {
        QFile file(Path);
        return file.open(QIODevice::ReadOnly) && file.readAll() == Old
            && QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System)
            == QStringList {QFileInfo(Path).fileName()};
    }
    QTemporaryDir Dir;
    QString Path;
    const QByteArray Old = "the old picture";
};

// After a failed save: the box names the file and the reason, and the program goes on drawing.
void CheckFailure(TForm1 &Form, const QString &File, const QString &Reason)
{
    QMessageBox *box = MessageBox(Form);
    QVERIFY(box);
    QVERIFY2(box->text().contains(QFileInfo(File).fileName()) && box->text().contains(Reason), qPrintable(box->text()));
    box->close();
    const QImage shown = Form.PaintBox1->Picture().copy();
    Form.TrackBar1->SetValue(7);
    QCOMPARE(Form.a, 7.0);
    QVERIFY(Form.PaintBox1->Picture() != shown);
}
} // namespace

void TestSaveFailures::failureKeepsTheOldFileAndGoesOn_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("reason");
    // On a folder of the test's own, as an unprivileged user: root writes anywhere.
    QTest::newRow("folder without write permission") << "no permission"
                                                     << "没有访问这里的权限";
    QTest::newRow("missing folder") << "missing folder"
                                    << "文件或文件夹不存在";
    QTest::newRow("name too long") << "long name"
                                   << "文件名太长";
    // On a tmpfs of the test's own, mounted as root.
    QTest::newRow("read-only folder") << "mount, read-only"
                                      << "这个位置是只读的";
    QTest::newRow("existing file on a read-only folder") << "mount, read-only, existing"
                                                         << "这个位置是只读的";
    QTest::newRow("existing file that cannot be replaced") << "mount, immutable, existing"
                                                           << "系统不允许修改这个文件";
    QTest::newRow("full disk") << "mount, full"
                               << "磁盘空间不足";
    QTest::newRow("full disk, existing file") << "mount, full, existing"
                                              << "磁盘空间不足";
}

void TestSaveFailures::failureKeepsTheOldFileAndGoesOn()
{
    QFETCH(QString, setup);
    QFETCH(QString, reason);
    const bool needsMount = setup.contains("mount");
    if (needsMount && geteuid() != 0)
        QSKIP("mounting a file system of the test's own needs root");
    TScratchMount mount(needsMount ? "256k" : "");   // unmounted however the test ends
    if (needsMount && !mount.Mounted)
        QSKIP("cannot mount a tmpfs here");
    QString folder = mount.Path;
    if (!needsMount) {
        QVERIFY(QDir().mkpath(folder));
        // Open to the unprivileged user; the folder itself only to read, in that row.
        QFile::setPermissions(mount.Dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                    | QFile::ReadOther | QFile::ExeOther);
        const QFile::Permissions write = setup.contains("no permission") ? QFile::Permissions()
                                                                         : QFile::WriteOwner | QFile::WriteOther;
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther | write);
    }
    const QString file = folder
        + (setup.contains("long name")            ? "/" + QString(300, 'x') + ".png"
              : setup.contains("missing folder") ? "/missing/星形 图片.png"
                                                  : "/星形 图片.png");
    const QByteArray old = "the old picture";
    if (setup.contains("existing")) {
        QFile existing(file);
        QVERIFY(existing.open(QIODevice::WriteOnly) && existing.write(old) == old.size());
    }
    if (setup.contains("full")) {
        // Filled up to the last byte.
        QFile filler(folder + "/filler");
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) { }
    }
    if (setup.contains("read-only"))
        QVERIFY(Run("mount", {"-o", "remount,ro", folder}));
    const bool immutable = setup.contains("immutable");
    if (immutable && !Run("chattr", {"+i", file}))
        QSKIP("the file system cannot make a file immutable");
    const QStringList before = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);

    TSaveFixture f;
    {
        const TUnprivileged unprivileged(!needsMount);
        QVERIFY(!f.Commands().SavePicture(file, TPictureCommands::PngFourTimes));
    }
    if (immutable)
        Run("chattr", {"-i", file});

    QMessageBox *box = MessageBox(f.Form);
    QVERIFY(box);
    QVERIFY2(box->text().contains(file) && box->text().contains(reason), qPrintable(box->text()));
    QCOMPARE(box->windowModality(), Qt::WindowModal);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System), before);
    if (setup.contains("existing")) {
        QFile existing(file);
        QVERIFY(existing.open(QIODevice::ReadOnly));
        QCOMPARE(existing.readAll(), old);
    }
    // The program goes on drawing.
    box->close();
    const QImage shown = f.Form.PaintBox1->Picture().copy();
    f.Form.TrackBar1->SetValue(7);
    QCOMPARE(f.Form.a, 7.0);
    QVERIFY(f.Form.PaintBox1->Picture() != shown);
}

void TestSaveFailures::outOfMemoryKeepsTheOldFile_data()
{
    QTest::addColumn<bool>("real");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("headroomMb");   // of a real limit: room for the bands (and TIFF's file), or not
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers map terabytes of shadow memory: no limit fits. The hook stands in.
#else
    // A band of 16 MB and its painting room of 17 MB do not fit in 24 MB.
    QTest::newRow("memory really runs out, JPEG of a maximised 4K window at 4x") << true << "star.jpg" << 24;
    // 507 MB of pixels, drawn in bands, fit in 200 MB.
    QTest::newRow("memory suffices for bands, JPEG of a maximised 4K window at 4x") << true << "star.jpg" << 200;
    QTest::newRow("memory suffices for bands, BMP of a maximised 4K window at 4x") << true << "star.bmp" << 200;
    QTest::newRow("memory suffices for bands, TIFF of a maximised 4K window at 4x") << true << "star.tiff" << 200;
#endif
    QTest::newRow("memory refused by the test hook, PNG") << false << "star.png" << 0;
    QTest::newRow("memory refused by the test hook, JPEG") << false << "star.jpg" << 0;
}

void TestSaveFailures::outOfMemoryKeepsTheOldFile()
{
    QFETCH(bool, real);
    QFETCH(QString, name);
    QFETCH(int, headroomMb);
    TSaveFixture f;
    const TOldFile old(name);
    if (real) {
        // 14688 x 8640 pixels: 507 MB for the whole image.
        f.Form.resize(3840, 2160);
        QTRY_COMPARE(f.Form.PaintBox1->width(), 3840 - 168);
        QTRY_VERIFY(f.Form.PaintBox1->Picture().width() == 3672);
        const TMemoryLimit limit(rlim_t(headroomMb) * 1024 * 1024);
        QVERIFY(limit.Active);
        if (headroomMb >= 200) {
            QVERIFY2(f.Commands().SavePicture(old.Path, TPictureCommands::PngFourTimes), qPrintable(f.Failure()));
            // The new picture in place of the old (not read here: a BMP's 380 MB do not fit).
            QVERIFY(QFileInfo(old.Path).size() > 1024 * 1024);
            return;
        }
        QVERIFY(!f.Commands().SavePicture(old.Path, TPictureCommands::PngFourTimes));
        QVERIFY(old.Intact());
        CheckFailure(f.Form, old.Path, "内存不足，无法生成 14688 × 8640 像素的图片");
        return;
    }
    const TFaultySaves fault(TSaveFault::Memory);
    QVERIFY(!f.Commands().SavePicture(old.Path, TPictureCommands::PngFourTimes));
    QVERIFY(old.Intact());
    CheckFailure(f.Form, old.Path, "内存不足，无法生成 2184 × 2056 像素的图片");
}

void TestSaveFailures::encoderFailureKeepsTheOldFile()
{
    TSaveFixture f;
    const TOldFile old("star.png");
    const TFaultySaves fault(TSaveFault::Encoder);
    QVERIFY(!f.Commands().SavePicture(old.Path, TPictureCommands::PngFourTimes));
    QVERIFY(old.Intact());
    CheckFailure(f.Form, old.Path, "无法编码为 PNG");
}

void TestSaveFailures::impossibleSizeIsRefusedBeforeStarting()
{
    TSaveFixture f;
    const TOldFile old("star.webp");
    // WebP takes at most 16383 pixels a side; 4 x 4200 is more.
    f.Form.resize(4368, 600);
    QTRY_COMPARE(f.Form.PaintBox1->width(), 4200);
    QVERIFY(!f.Commands().StartSave(old.Path, TPictureCommands::PngFourTimes));
    QVERIFY(!f.Commands().IsSaving());
    QVERIFY(old.Intact());
    CheckFailure(f.Form, old.Path, "16800 × 2400 像素的图片太大");
}

APPLICATION_TEST_MAIN(TestSaveFailures)
#include "test_save_failures.moc"
