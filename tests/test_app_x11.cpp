// The real program in a real X server: started as a user starts it, looked at through the
// screen's pixels, driven with real mouse events, closed as a window manager closes it.
#include "ProgramSession.h"
#include "ScreenPicture.h"

#include <QTest>

#include <memory>

namespace {
constexpr QSize Screen{1280, 1024};
constexpr QRect ExpectedWindow{283, 255, 714, 514};   // the 714 x 514 client area, centred
constexpr QSize DrawingArea{546, 514};

QImage Expected(const TPicture &Picture)
{
    return ExpectedPicture(Picture);
}

TPicture Defaults()
{
    return {};
}
} // namespace

class TestAppX11 : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void opensCentredAndDrawsTheFirstPicture();
    void pictureSurvivesUnmapAndMap();
    void closingBeforeTheFirstTickEndsCleanly();
    void draggingSlidersToTheirEndsRedraws_data();
    void draggingSlidersToTheirEndsRedraws();
    void checkBoxShowsAndHidesTheGrid();
    void undoAndRedoADrag();

private:
    void Start();
    QImage DrawingAreaPixels() { return F->Client.grab({F->WindowRect.topLeft(), DrawingArea}); }
    // Waits for the drawing area to show exactly the picture; saves both images if it does not.
    bool Shows(const QImage &Picture, const char *Name);
    // The centre of a control of the panel, from its place in the panel (root coordinates).
    QPoint PanelPoint(int X, int Y) const { return F->WindowRect.topLeft() + QPoint(546 + X, Y); }

    std::unique_ptr<TProgramSession> F;
};

void TestAppX11::init()
{
    F = std::make_unique<TProgramSession>(1, Screen);
}

void TestAppX11::cleanup()
{
    F.reset();
}

void TestAppX11::Start()
{
    QVERIFY(F->Start());
}

bool TestAppX11::Shows(const QImage &Picture, const char *Name)
{
    return WaitUntilShown([this] { return DrawingAreaPixels(); }, Picture, Name);
}

void TestAppX11::opensCentredAndDrawsTheFirstPicture()
{
    Start();
    QCOMPARE(F->WindowRect, ExpectedWindow);
    QVERIFY(Shows(Expected(Defaults()), "first-picture"));

    const QImage window = F->Client.grabWindow(F->Window);
    // Black background with blue-violet dots along the first chord, from (274, 257) to (330.8, 185.6).
    QCOMPARE(window.pixel(5, 5), qRgb(0, 0, 0));
    int violet = 0;
    for (int i = 1; i < 20; ++i) {
        const QPoint p(qRound(274 + (330.844 - 274) * i / 20.0), qRound(257 + (185.554 - 257) * i / 20.0));
        for (int dx = -1; dx <= 1; ++dx) {
            const QColor c = window.pixel(p.x() + dx, p.y());
            violet += c.red() > 40 && c.blue() > 80 && c.green() < c.red();
        }
    }
    QVERIFY2(violet >= 15, qPrintable(QString::number(violet)));
    // The panel on the right is not drawn on: it is light, like the window's controls.
    QVERIFY(qGray(window.pixel(546 + 160, 500)) > 150);

    QVERIFY(F->ClosesCleanly());
}

void TestAppX11::pictureSurvivesUnmapAndMap()
{
    Start();
    const QImage first = Expected(Defaults());
    QVERIFY(Shows(first, "before-unmap"));
    F->Client.unmap(F->Window);
    QVERIFY(waitUntil([&] { return !F->Client.isViewable(F->Window); }, 3000));
    QCOMPARE(DrawingAreaPixels().pixel(274, 257), qRgb(0, 0, 0));   // the root shows
    F->Client.map(F->Window);
    QVERIFY(Shows(first, "after-map"));
    QVERIFY(F->ClosesCleanly());
}

void TestAppX11::closingBeforeTheFirstTickEndsCleanly()
{
    F->Launch();
    F->Window = F->Client.waitForWindow("Form1", 10000);
    QVERIFY(F->Window);
    QVERIFY(F->ClosesCleanly());   // status 0, nothing on stderr
}

void TestAppX11::draggingSlidersToTheirEndsRedraws_data()
{
    QTest::addColumn<int>("row");   // the slider's top in the panel
    QTest::addColumn<double>("left");
    QTest::addColumn<double>("right");
    QTest::addColumn<int>("parameter");
    // a from 0 (a circle of radius b * c) to 30; b from 0.01 to 1; c from 0.1 to 10.
    QTest::newRow("TrackBar1: a") << 40 << 0.0 << 30.0 << 0;
    QTest::newRow("TrackBar2: b") << 88 << 0.01 << 1.0 << 1;
    QTest::newRow("TrackBar3: c") << 136 << 0.1 << 10.0 << 2;
}

void TestAppX11::draggingSlidersToTheirEndsRedraws()
{
    QFETCH(int, row);
    QFETCH(double, left);
    QFETCH(double, right);
    QFETCH(int, parameter);
    Start();
    QVERIFY(Shows(Expected(Defaults()), "before-drag"));

    const auto expect = [&](double value) {
        TPicture picture;
        (parameter == 0 ? picture.a : parameter == 1 ? picture.b : picture.c) = value;
        return Expected(picture);
    };
    // Grab the track, not the thumb: the thumb jumps under the pointer, then follows it past the end.
    const QPoint track = PanelPoint(16 + 68, row + 10);
    F->Client.drag(track, track + QPoint(-200, 0));
    QVERIFY(Shows(expect(left), "dragged-left"));
    F->Client.drag(track, track + QPoint(200, 3));
    QVERIFY(Shows(expect(right), "dragged-right"));
    QVERIFY(F->ClosesCleanly());
}

void TestAppX11::checkBoxShowsAndHidesTheGrid()
{
    Start();
    QVERIFY(Shows(Expected(Defaults()), "before-grid"));
    TPicture grid = Defaults();
    grid.ShowGrid = true;
    F->Client.click(PanelPoint(16 + 8, 360 + 9));
    QVERIFY(Shows(Expected(grid), "grid-on"));
    // Crisp ghost-white dots, one pixel on, one off, on the pixel column and row of each line.
    const QImage pixels = DrawingAreaPixels();
    const QRgb ghostWhite = qRgb(0xF8, 0xF8, 0xFF), black = qRgb(0, 0, 0);
    for (int i = 2; i < 8; ++i) {
        QCOMPARE(pixels.pixel(20, 100 + i), i % 2 ? black : ghostWhite);
        QCOMPARE(pixels.pixel(100 + i, 20), i % 2 ? black : ghostWhite);
        QCOMPARE(pixels.pixel(21, 100 + i), black);
    }
    F->Client.click(PanelPoint(16 + 8, 360 + 9));
    QVERIFY(Shows(Expected(Defaults()), "grid-off"));
    QVERIFY(F->ClosesCleanly());
}

void TestAppX11::undoAndRedoADrag()
{
    Start();
    const QImage first = Expected(Defaults());
    QVERIFY(Shows(first, "before-drag"));
    TPicture dragged = Defaults();
    dragged.a = 30;
    const QPoint track = PanelPoint(16 + 68, 40 + 10);
    F->Client.drag(track, track + QPoint(200, 0));
    QVERIFY(Shows(Expected(dragged), "dragged"));
    // The whole drag is one step: undo brings back the star of a = 15, redo the dragged one.
    F->Client.key("Control_L+z");
    QVERIFY(Shows(first, "undone"));
    F->Client.key("Control_L+Shift_L+z");
    QVERIFY(Shows(Expected(dragged), "redone"));
    QVERIFY(F->ClosesCleanly());
}

QTEST_GUILESS_MAIN(TestAppX11)
#include "test_app_x11.moc"
