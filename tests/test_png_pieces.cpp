// A PNG drawn and compressed side by side (files/PngFile, PngStream): the same pixels as the
// serial encoder's for every cut of the work and number of threads, a file that pngcheck and
// libpng read, a cancel in the middle, a worker that fails, and frames sharing a pool of one thread.
#include "AtomicFile.h"
#include "FaultySaves.h"
#include "PictureSource.h"
#include "PngFile.h"
#include "PngStream.h"
#include "RunCommand.h"
#include "SavePicture.h"
#include "TestMain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <zlib.h>

#include <memory>
#include <thread>

namespace {
// A picture of 202 x 150 pixels at ratio 2, where no cut below falls evenly, or of another size.
TPictureSource Source(bool Grid, bool Translucent, QSize Size = {101, 75})
{
    TSettings settings;
    settings.Grid = Grid;
    settings.Distance = 100;
    if (Translucent)
        settings.BackgroundColor = 0x80204060;
    return PictureSource(settings, Size);
}

constexpr qreal Ratio = 2;

// The file's pixels as straight ARGB, with its alpha or opaque.
QImage Decoded(const QByteArray &Png)
{
    QImage image = QImage::fromData(Png, "png");
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}

QByteArray ReadAll(const QString &FileName)
{
    QFile file(FileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TSaveResult Save(const QString &FileName, const TPictureSource &Source, QThreadPool *Pool, TPngCuts Cuts = {},
    TSaveProgress *Progress = nullptr, const QImage &Shown = {})
{
    TAtomicFile file(FileName, TPipeOpen::NoWait);
    if (!file.Open())
        return {TSaveFailure::System, file.Error()};
    SetPngCutsForTests(Cuts);
    const TSaveResult result = SavePng(file, Source, Ratio, Shown, Progress, Pool);
    SetPngCutsForTests({});
    return result;
}

// A folder with an old picture in it, which a failed save must leave as it was, alone.
struct TOldFile {
    TOldFile()
    {
        QFile old(Name());
        old.open(QIODevice::WriteOnly);
        old.write("old");
    }
    QString Name() const { return Dir.filePath("old.png"); }
    bool Untouched() const
    {
        return ReadAll(Name()) == "old" && QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden) == QStringList {"old.png"};
    }
    QTemporaryDir Dir;
};
}   // namespace

class TTestPngPieces : public QObject {
    Q_OBJECT
private slots:
    void SamePixelsAsSerial_data()
    {
        QTest::addColumn<int>("PieceRows");
        QTest::addColumn<int>("BandRows");
        QTest::addColumn<int>("Threads");   // 0: no pool, the saving thread alone
        QTest::addColumn<bool>("Grid");
        QTest::addColumn<bool>("Translucent");
        QTest::addColumn<bool>("FromShown");
        QTest::addColumn<QSize>("Size");
        const int whole = 150;
        struct TCut {
            const char *Name;
            int PieceRows, BandRows;
        };
        // One row a piece and a band; pieces that do not divide a band; the sizes chosen for the
        // picture; the whole image one piece, in one band.
        const TCut cuts[] = {{"row", 1, 1}, {"7 rows in bands of 16", 7, 16}, {"chosen", 0, 0}, {"whole", whole, whole}};
        for (const TCut &cut : cuts)
            for (const int threads : {0, 1, 3})
                for (const bool grid : {false, true})
                    for (const bool translucent : {false, true})
                        QTest::addRow("%s, %d threads, grid %d, translucent %d", cut.Name, threads, grid, translucent)
                            << cut.PieceRows << cut.BandRows << threads << grid << translucent << false << QSize(101, 75);
        QTest::addRow("the picture shown, in rows, 3 threads") << 1 << 0 << 3 << true << false << true << QSize(101, 75);
        QTest::addRow("the picture shown, translucent, 2 threads") << 5 << 0 << 2 << true << true << true << QSize(101, 75);
        // Rows narrower than the four and six pixels that rows are converted by at a time.
        for (const int width : {1, 2, 3, 5})
            QTest::addRow("%d pixels wide", 2 * width) << 3 << 0 << 2 << true << false << false << QSize(width, 40);
    }
    void SamePixelsAsSerial()
    {
        QFETCH(int, PieceRows);
        QFETCH(int, BandRows);
        QFETCH(int, Threads);
        QFETCH(bool, Grid);
        QFETCH(bool, Translucent);
        QFETCH(bool, FromShown);
        QFETCH(QSize, Size);
        const TPictureSource source = Source(Grid, Translucent, Size);
        const QImage serial = Decoded(PicturePng(source, Ratio));
        QVERIFY(!serial.isNull());
        QCOMPARE(serial.hasAlphaChannel(), Translucent);
        QThreadPool pool;
        pool.setMaxThreadCount(std::max(1, Threads));
        QTemporaryDir dir;
        const QString file = dir.filePath("picture.png");
        const QImage shown = FromShown ? DrawPictureImage(source, Ratio) : QImage();
        const TSaveResult result = Save(file, source, Threads ? &pool : nullptr, {BandRows, PieceRows}, nullptr, shown);
        QVERIFY(result.Ok());
        const QImage parallel = Decoded(ReadAll(file));
        QCOMPARE(parallel.size(), serial.size());
        QCOMPARE(parallel.format(), serial.format());
        QVERIFY(parallel == serial);
    }

    // pngcheck reads every chunk, the zlib stream whole with its Adler-32 among them.
    void PngcheckPasses()
    {
        const QString pngcheck = QStandardPaths::findExecutable("pngcheck");
        if (pngcheck.isEmpty())
            QSKIP("pngcheck is not installed (Debian's pngcheck)");
        for (const bool translucent : {false, true}) {
            QTemporaryDir dir;
            const QString file = dir.filePath("picture.png");
            QThreadPool pool;
            pool.setMaxThreadCount(3);
            QVERIFY(Save(file, Source(true, translucent), &pool, {16, 3}).Ok());
            QByteArray output;
            QVERIFY2(Run(pngcheck, {"-v", file}, &output), output.constData());
            QVERIFY(output.contains("No errors detected"));
        }
    }

    // The stream's header is the one zlib writes at the same level.
    void ZlibHeaderAsZlibsOwn()
    {
        for (const int level : {0, 1, 2, 5, 6, 7, 9}) {
            const QByteArray data(100, 'a');
            QByteArray packed(int(compressBound(uLong(data.size()))), '\0');
            uLongf size = uLongf(packed.size());
            QCOMPARE(compress2(reinterpret_cast<Bytef *>(packed.data()), &size,
                         reinterpret_cast<const Bytef *>(data.constData()), uLong(data.size()), level),
                Z_OK);
            QCOMPARE(ZlibHeader(level), packed.left(2));
        }
    }

    // Cancelled halfway, every worker sees it: the save ends at once, the old file as it was.
    void CancelInTheMiddle()
    {
        TOldFile old;
        QThreadPool pool;
        pool.setMaxThreadCount(3);
        // The first two bands of 8 rows go out, the others wait at the gate for the cancel, each
        // holding a worker; let go before the pool is waited for, whatever happens.
        const THeldBands held(16);
        TSaveProgress progress;
        QElapsedTimer sinceCancel;
        auto saving = QtConcurrent::run([&] { return Save(old.Name(), Source(true, false), &pool, {8, 2}, &progress); });
        QTRY_VERIFY_WITH_TIMEOUT(BandsHeldForTests() > 0, 10000);
        QVERIFY(progress.Done < progress.Total);
        progress.Cancelled = true;
        sinceCancel.start();
        saving.waitForFinished();
        QVERIFY2(sinceCancel.elapsed() <= 100, qPrintable(QString::number(sinceCancel.elapsed()) + " ms"));
        QCOMPARE(saving.result().Failure, TSaveFailure::Cancelled);
        QVERIFY(pool.waitForDone(1000));   // no worker of it left running
        QVERIFY(old.Untouched());
    }

    // A worker that fails fails the whole save: the old file as it was, no temporary file.
    void WorkerFailureFailsTheSave_data()
    {
        QTest::addColumn<TSaveFault>("Fault");
        QTest::addColumn<TSaveFailure>("Failure");
        QTest::newRow("compressing halfway") << TSaveFault::Encoder << TSaveFailure::EncoderFailed;
        QTest::newRow("a band's memory") << TSaveFault::Memory << TSaveFailure::OutOfMemory;
    }
    void WorkerFailureFailsTheSave()
    {
        QFETCH(TSaveFault, Fault);
        QFETCH(TSaveFailure, Failure);
        const TFaultySaves faults(Fault);
        TOldFile old;
        QThreadPool pool;
        pool.setMaxThreadCount(3);
        QCOMPARE(SavePictureFile(old.Name(), TPictureFormat::Png, Source(true, true), Ratio, {}, nullptr,
                     TPipeOpen::NoWait, {}, &pool)
                     .Failure,
            Failure);
        QVERIFY(old.Untouched());
    }

    // Frames saved as tasks of a pool of one thread that their own bands and pieces are queued
    // on: each frame takes its work back and does it, and the series finishes.
    void SeriesOnAPoolOfOneThread()
    {
        QThreadPool pool;
        pool.setMaxThreadCount(1);
        QTemporaryDir dir;
        std::vector<QFuture<TSaveResult>> frames;
        for (int frame = 0; frame < 3; ++frame)
            frames.push_back(QtConcurrent::run(&pool, [&pool, &dir, frame] {
                return SavePictureFile(dir.filePath(QString::number(frame) + ".png"), TPictureFormat::Png,
                    Source(frame == 1, frame == 2), Ratio, {}, nullptr, TPipeOpen::NoWait, {}, &pool);
            }));
        QVERIFY2(pool.waitForDone(60000), "the frames did not finish");
        for (int frame = 0; frame < 3; ++frame) {
            QVERIFY(frames[size_t(frame)].result().Ok());
            QVERIFY(Decoded(ReadAll(dir.filePath(QString::number(frame) + ".png")))
                == Decoded(PicturePng(Source(frame == 1, frame == 2), Ratio)));
        }
    }
};

APPLICATION_TEST_MAIN(TTestPngPieces)
#include "test_png_pieces.moc"
