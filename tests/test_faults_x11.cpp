// What a window manager or a hurried user may do to the real program in a real X server: shrink
// the window to one pixel, unmap and map it in the middle of a slider drag, close it while a
// drag is on. The program stays up (or exits with status 0 when closed) and then shows exactly
// the picture it should.
#include "ProgramSession.h"
#include "ScreenPicture.h"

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
    QRect Window() { return F->Client.geometry(F->Window); }
    // Waits until the drawing area shows one of the pictures; saves what it shows if none.
    bool ShowsOneOf(const QList<QImage> &Pictures, const QString &Name);
    QPoint Track() { return Window().topLeft() + QPoint(Window().width() - PanelWidth + 16 + 68, TrackBar1Row + 10); }
    void Moves(QPoint From, QPoint To);

    std::unique_ptr<TProgramSession> F;
};

void TestFaultsX11::init()
{
    F = std::make_unique<TProgramSession>(1, QSize(1920, 1200));
}

void TestFaultsX11::cleanup()
{
    F.reset();
}

void TestFaultsX11::StartAndWaitForFirstPicture()
{
    QVERIFY(F->Start());
    QVERIFY(ShowsOneOf({Expected({})}, "first"));
}

bool TestFaultsX11::ShowsOneOf(const QList<QImage> &Pictures, const QString &Name)
{
    const auto area = [&] {
        const QRect window = Window();
        return F->Client.grab({window.topLeft(), QSize(qMax(0, window.width() - PanelWidth), window.height())});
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
        F->Client.mouseMove(From + (To - From) * i / 10);
    }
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
    F->Client.resize(F->Window, size);
    QVERIFY(waitUntil([&] { return Window().size() == size; }, 3000));
    if (size.width() > PanelWidth)
        QVERIFY(ShowsOneOf({Expected({}, size)}, "resized"));
    else
        QTest::qSleep(300);   // nothing to see: give the program time to take the size in
    QVERIFY(F->IsRunning());
    F->Client.resize(F->Window, ClientSize);
    QVERIFY(waitUntil([&] { return Window().size() == ClientSize; }, 3000));
    QVERIFY(ShowsOneOf({Expected({})}, "restored"));
    QVERIFY(F->IsRunning());
    QVERIFY(F->ClosesCleanly());
}

void TestFaultsX11::unmapAndMapDuringADrag()
{
    StartAndWaitForFirstPicture();
    const QPoint track = Track();
    F->Client.mouseMove(track);
    F->Client.mousePress();
    Moves(track, track + QPoint(-200, 0));   // past the left end: a = 0
    QVERIFY(ShowsOneOf({Expected(WithA(0))}, "dragged-left"));
    F->Client.unmap(F->Window);
    QVERIFY(waitUntil([&] { return !F->Client.isViewable(F->Window); }, 3000));
    F->Client.map(F->Window);
    QVERIFY(waitUntil([&] { return F->Client.isViewable(F->Window); }, 3000));
    // Past the track's right end but inside the window: if unmapping ended X's grab, motion
    // outside the window would not reach the program, and where the drag stopped would
    // depend on which motions came before the pointer left.
    const QPoint rightEnd(Window().right() - 4, track.y());
    Moves(track + QPoint(-200, 0), rightEnd);
    F->Client.mouseRelease();
    // Unmapping may or may not have ended the drag: the slider is at either end, and the
    // picture matches it.
    QVERIFY(ShowsOneOf({Expected(WithA(0)), Expected(WithA(30))}, "after-map"));
    QVERIFY(F->IsRunning());
    // And the slider still follows a new drag.
    F->Client.drag(track, track + QPoint(-200, 0));
    QVERIFY(ShowsOneOf({Expected(WithA(0))}, "new-drag"));
    QVERIFY(F->IsRunning());
    QVERIFY(F->ClosesCleanly());
}

void TestFaultsX11::closingDuringADragEndsCleanly()
{
    StartAndWaitForFirstPicture();
    const QPoint track = Track();
    F->Client.mouseMove(track);
    F->Client.mousePress();
    Moves(track, track + QPoint(100, 0));
    QVERIFY(F->ClosesCleanly());
}

QTEST_GUILESS_MAIN(TestFaultsX11)
#include "test_faults_x11.moc"
