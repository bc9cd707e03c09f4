// What a window manager or a hurried user may do to the real program in a real X server: shrink
// the window to one pixel, unmap and map it in the middle of a slider drag, close it while a
// drag is on. The program stays up (or exits with status 0 when closed) and then shows exactly
// the picture it should.
#include "ScreenPicture.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {
constexpr QSize ClientSize{714, 514};
constexpr int PanelWidth = 168;
constexpr int TrackBar1Row = 40;   // X值's slider, in the panel

QImage Expected(const TPicture &Picture, QSize Client = ClientSize)
{
    return ExpectedPicture(Picture, 1, Client);
}

TPicture WithA(double A)
{
    TPicture picture;
    picture.a = A;
    return picture;
}
} // namespace

class TestFaultsX11 : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void shrinkingToOnePixelAndBack_data();
    void shrinkingToOnePixelAndBack();
    void unmapAndMapDuringADrag();
    void closingDuringADragEndsCleanly();

private:
    // Starts the program and waits for its first picture.
    void StartAndWaitForFirstPicture();
    QRect Window() { return FClient->geometry(FWindow); }
    // Waits until the drawing area shows one of the pictures; saves what it shows if none.
    bool ShowsOneOf(const QList<QImage> &Pictures, const QString &Name);
    QPoint Track() { return Window().topLeft() + QPoint(Window().width() - PanelWidth + 16 + 68, TrackBar1Row + 10); }
    void Moves(QPoint From, QPoint To);
    // Closes the window as a window manager does: the program exits with status 0 and says
    // nothing (in the sanitizer build, a leak report would be said here).
    void ClosesCleanly();
    bool Running() { return FProgram->state() == QProcess::Running; }

    QTemporaryDir FRuntimeDir;
    std::unique_ptr<XServer> FServer;
    std::unique_ptr<XClient> FClient;
    std::unique_ptr<QProcess> FProgram;
    unsigned long FWindow = 0;
};

void TestFaultsX11::init()
{
    QVERIFY(FRuntimeDir.isValid());
    FServer = std::make_unique<XServer>(QSize(1920, 1200));
    FClient = std::make_unique<XClient>(FServer->display());
}

void TestFaultsX11::cleanup()
{
    if (FProgram && Running()) {
        FProgram->kill();
        FProgram->waitForFinished(3000);
    }
    FProgram.reset();
    FClient.reset();
    FServer.reset();
}

void TestFaultsX11::StartAndWaitForFirstPicture()
{
    FProgram = std::make_unique<QProcess>();
    QProcessEnvironment environment = FServer->environment();
    environment.insert("LC_ALL", "C.UTF-8");
    environment.insert("XDG_RUNTIME_DIR", FRuntimeDir.path());
    FProgram->setProcessEnvironment(environment);
    FProgram->start(EPITROCHOID_PATH, {});
    QVERIFY(FProgram->waitForStarted(5000));
    FWindow = FClient->waitForWindow("Form1", 10000);
    QVERIFY(FWindow);
    QVERIFY(ShowsOneOf({Expected({})}, "first"));
}

bool TestFaultsX11::ShowsOneOf(const QList<QImage> &Pictures, const QString &Name)
{
    const auto area = [&] {
        const QRect window = Window();
        return FClient->grab({window.topLeft(), QSize(qMax(0, window.width() - PanelWidth), window.height())});
    };
    if (waitUntil([&] { return Pictures.contains(area()); }, 5000))
        return true;
    const QString base = QDir::currentPath() + "/faults-" + Name;
    area().save(base + "-seen.png");
    Pictures.front().save(base + "-expected.png");
    qWarning() << "the drawing area shows none of the expected pictures; see" << base + "-seen.png";
    return false;
}

void TestFaultsX11::Moves(QPoint From, QPoint To)
{
    for (int i = 1; i <= 10; ++i) {
        QTest::qSleep(5);   // or the program merges the path into one motion
        FClient->mouseMove(From + (To - From) * i / 10);
    }
}

void TestFaultsX11::ClosesCleanly()
{
    FClient->closeWindow(FWindow);
    const bool finished = FProgram->waitForFinished(10000);
    FClient->mouseRelease();   // in case a test left the button down
    QVERIFY(finished);
    QCOMPARE(FProgram->readAllStandardError().trimmed(), QByteArray());
    QCOMPARE(FProgram->exitStatus(), QProcess::NormalExit);
    QCOMPARE(FProgram->exitCode(), 0);
}

void TestFaultsX11::shrinkingToOnePixelAndBack_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("1 x 1 (X has no 0 x 0)") << QSize(1, 1);
    QTest::newRow("narrower than the panel") << QSize(100, 40);
    QTest::newRow("larger, still on the screen") << QSize(1300, 850);
}

void TestFaultsX11::shrinkingToOnePixelAndBack()
{
    QFETCH(QSize, size);
    StartAndWaitForFirstPicture();
    FClient->resize(FWindow, size);
    QVERIFY(waitUntil([&] { return Window().size() == size; }, 3000));
    if (size.width() > PanelWidth)
        QVERIFY(ShowsOneOf({Expected({}, size)}, "resized"));
    else
        QTest::qSleep(300);   // nothing to see: give the program time to take the size in
    QVERIFY(Running());
    FClient->resize(FWindow, ClientSize);
    QVERIFY(waitUntil([&] { return Window().size() == ClientSize; }, 3000));
    QVERIFY(ShowsOneOf({Expected({})}, "restored"));
    QVERIFY(Running());
    ClosesCleanly();
}

void TestFaultsX11::unmapAndMapDuringADrag()
{
    StartAndWaitForFirstPicture();
    const QPoint track = Track();
    FClient->mouseMove(track);
    FClient->mousePress();
    Moves(track, track + QPoint(-200, 0));   // past the left end: a = 0
    QVERIFY(ShowsOneOf({Expected(WithA(0))}, "dragged-left"));
    FClient->unmap(FWindow);
    QVERIFY(waitUntil([&] { return !FClient->isViewable(FWindow); }, 3000));
    FClient->map(FWindow);
    QVERIFY(waitUntil([&] { return FClient->isViewable(FWindow); }, 3000));
    Moves(track + QPoint(-200, 0), track + QPoint(200, 0));
    FClient->mouseRelease();
    // Unmapping may or may not have ended the drag: the slider is at either end, and the
    // picture matches it.
    QVERIFY(ShowsOneOf({Expected(WithA(0)), Expected(WithA(30))}, "after-map"));
    QVERIFY(Running());
    // And the slider still follows a new drag.
    FClient->drag(track, track + QPoint(-200, 0));
    QVERIFY(ShowsOneOf({Expected(WithA(0))}, "new-drag"));
    QVERIFY(Running());
    ClosesCleanly();
}

void TestFaultsX11::closingDuringADragEndsCleanly()
{
    StartAndWaitForFirstPicture();
    const QPoint track = Track();
    FClient->mouseMove(track);
    FClient->mousePress();
    Moves(track, track + QPoint(100, 0));
    ClosesCleanly();
}

QTEST_GUILESS_MAIN(TestFaultsX11)
#include "test_faults_x11.moc"
