// The real program in a real X server, as a keyboard user and a high-density screen see it:
// Tab walks the controls in the layout's order and marks each, keys move the focused slider,
// toggle the grid and open and cancel the colour chooser; at a device-pixel ratio of 2 the
// window is twice as large in pixels and the curve is drawn at the screen's resolution.
#include "ProgramSession.h"
#include "ScreenPicture.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {
constexpr QSize DrawingArea{546, 514};

QImage Expected(const TPicture &Picture, int Ratio = 1)
{
    return ExpectedPicture(Picture, Ratio);
}

bool IsViolet(QColor Color)
{
    return Color.red() > 40 && Color.blue() > 80 && Color.green() < Color.red();
}

// The panel's controls that take the keyboard, in the layout's tab order, where they are in
// the panel.
struct TStop {
    const char *Name;
    QRect Bounds;
};
const TStop TabOrder[] = {
    {"TrackBar1", {16, 40, 137, 20}},       {"TrackBar2", {16, 88, 137, 20}},
    {"TrackBar3", {16, 136, 137, 20}},      {"ComboColorBox3", {16, 320, 137, 22}},
    {"ComboColorBox2", {16, 256, 137, 22}}, {"ComboColorBox1", {16, 192, 137, 22}},
    {"CheckBox1", {16, 360, 120, 19}},
};
constexpr int CheckBoxStop = 6;
constexpr int BackgroundPickerStop = 3;

// The pixels in which two images of one size differ, inside Area or outside it.
int Changed(const QImage &Before, const QImage &After, const QRegion &Area, bool Inside)
{
    int changed = 0;
    for (int y = 0; y < Before.height(); ++y)
        for (int x = 0; x < Before.width(); ++x)
            changed += Before.pixel(x, y) != After.pixel(x, y) && Area.contains(QPoint(x, y)) == Inside;
    return changed;
}
} // namespace

class TestDesktopX11 : public QObject {
    Q_OBJECT
private slots:
    void cleanup();

    void tabWalksTheControlsAndMarksEach();
    void keysMoveTheFocusedSlider_data();
    void keysMoveTheFocusedSlider();
    void spaceTogglesTheGrid();
    void keysOpenThePickerAndEscapeCancels_data();
    void keysOpenThePickerAndEscapeCancels();
    void doubleDensityScreenGetsADeviceResolutionPicture();
    void shortcutsWorkOnceADialogCloses_data();
    void shortcutsWorkOnceADialogCloses();

private:
    // Starts the program on a screen of 1280 x 1024 logical pixels at the given ratio, under
    // openbox if asked, and waits for its first picture.
    void Start(int Ratio = 1, bool WindowManager = false);
    // Clicks into the drawing area, which takes no focus: the window becomes the active one,
    // as a window manager makes a newly opened window.
    void Activate();
    QImage DrawingAreaPixels() { return F->Client.grab({F->WindowRect.topLeft(), DrawingArea * F->Ratio}); }
    QImage PanelPixels() { return F->Client.grab({F->WindowRect.topLeft() + QPoint(546, 0), QSize(168, 514)}); }
    // The panel once it has stopped changing.
    QImage SettledPanel();
    QPoint PanelPoint(int X, int Y) const { return F->WindowRect.topLeft() + QPoint(546 + X, Y); }
    bool Shows(const QImage &Picture, const char *Name);
    void Keys(const QString &Keysym, int Times = 1);

    std::unique_ptr<TProgramSession> F;
};

void TestDesktopX11::cleanup()
{
    F.reset();
}

void TestDesktopX11::Start(int Ratio, bool WindowManager)
{
    F = std::make_unique<TProgramSession>(Ratio);
    if (WindowManager)
        F->StartWindowManager();
    QVERIFY(F->Start());
    if (WindowManager)
        QVERIFY(F->AwaitFramed());
    QVERIFY(Shows(Expected({}, Ratio), "first-picture"));
}

void TestDesktopX11::Activate()
{
    F->Client.click(F->WindowRect.topLeft() + QPoint(20, 20));
    QVERIFY(waitUntil([&] { return F->Client.hasFocus(F->Window); }, 3000));
}

QImage TestDesktopX11::SettledPanel()
{
    QImage last = PanelPixels();
    waitUntil(
        [&] {
            QTest::qSleep(60);
            const QImage now = PanelPixels();
            const bool same = now == last;
            last = now;
            return same;
        },
        3000);
    return last;
}

bool TestDesktopX11::Shows(const QImage &Picture, const char *Name)
{
    return WaitUntilShown([this] { return DrawingAreaPixels(); }, Picture, Name);
}

void TestDesktopX11::Keys(const QString &Keysym, int Times)
{
    for (int i = 0; i < Times; ++i)
        F->Client.key(Keysym);
}

void TestDesktopX11::tabWalksTheControlsAndMarksEach()
{
    Start();
    Activate();
    QImage before = SettledPanel();
    // Round the panel and back to the first slider; the hidden buttons are passed over.
    for (size_t i = 1; i <= std::size(TabOrder); ++i) {
        const TStop &from = TabOrder[i - 1];
        const TStop &to = TabOrder[i % std::size(TabOrder)];
        F->Client.key("Tab");
        QVERIFY2(waitUntil([&] { return PanelPixels() != before; }, 3000), to.Name);
        const QImage after = SettledPanel();
        // The mark leaves one control and appears on the next; nothing else in the panel changes.
        QVERIFY2(Changed(before, after, QRegion(from.Bounds) + to.Bounds, false) == 0, to.Name);
        QVERIFY2(Changed(before, after, from.Bounds, true) > 0, from.Name);
        QVERIFY2(Changed(before, after, to.Bounds, true) > 0, to.Name);
        before = after;
    }
}

void TestDesktopX11::keysMoveTheFocusedSlider_data()
{
    QTest::addColumn<int>("tabs");   // from the first slider, which has the focus at the start
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("parameter");   // 0: a, 1: b, 2: c
    QTest::addColumn<double>("value");
    // Arrows step by 1, Page Up / Down by a tenth of the range; a = X值, b = Y值 / 100, c = 视距 / 10.
    QTest::newRow("X值 Home") << 0 << "Home" << 0 << 0.0;
    QTest::newRow("X值 End") << 0 << "End" << 0 << 30.0;
    QTest::newRow("X值 Page Up") << 0 << "Prior" << 0 << 18.0;
    QTest::newRow("X值 Down") << 0 << "Down" << 0 << 14.0;
    QTest::newRow("Y值 End") << 1 << "End" << 1 << 1.0;
    QTest::newRow("Y值 Left") << 1 << "Left" << 1 << 0.19;
    QTest::newRow("视距 Home") << 2 << "Home" << 2 << 0.1;
    QTest::newRow("视距 Up") << 2 << "Up" << 2 << 5.1;
}

void TestDesktopX11::keysMoveTheFocusedSlider()
{
    QFETCH(int, tabs);
    QFETCH(QString, key);
    QFETCH(int, parameter);
    QFETCH(double, value);
    Start();
    Activate();
    Keys("Tab", tabs);
    F->Client.key(key);
    TPicture picture;
    (parameter == 0 ? picture.a : parameter == 1 ? picture.b : picture.c) = value;
    QVERIFY(Shows(Expected(picture), "slider-key"));
}

void TestDesktopX11::spaceTogglesTheGrid()
{
    Start();
    Activate();
    Keys("Tab", CheckBoxStop);
    F->Client.key("space");
    TPicture grid;
    grid.ShowGrid = true;
    QVERIFY(Shows(Expected(grid), "grid-on"));
    F->Client.key("space");
    QVERIFY(Shows(Expected({}), "grid-off"));
}

void TestDesktopX11::keysOpenThePickerAndEscapeCancels_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("Return") << "Return";
    QTest::newRow("keypad Enter") << "KP_Enter";
    QTest::newRow("Space") << "space";
}

void TestDesktopX11::keysOpenThePickerAndEscapeCancels()
{
    QFETCH(QString, key);
    Start();
    Activate();
    Keys("Tab", BackgroundPickerStop);
    F->Client.key(key);
    // The chooser speaks the panel's language.
    const unsigned long chooser = F->Client.waitForWindow("选择颜色", 5000);
    QVERIFY(chooser);
    // Mapped is not yet focused: keys sent before the chooser takes the focus go elsewhere.
    QVERIFY(waitUntil([&] { return F->Client.hasFocus(chooser); }, 3000));
    // A colour is picked in the chooser (its first basic colour, under the keyboard), then dropped.
    F->Client.key("Right");
    F->Client.key("Escape");
    QVERIFY(waitUntil([&] { return !F->Client.isViewable(chooser); }, 3000));
    // The next redraw shows the background unchanged.
    F->Client.click(PanelPoint(16 + 8, 360 + 9));
    TPicture grid;
    grid.ShowGrid = true;
    QVERIFY(Shows(Expected(grid), "after-escape"));
}

void TestDesktopX11::doubleDensityScreenGetsADeviceResolutionPicture()
{
    Start(2);
    // Centred on the 2560 x 2048 screen, twice the client size in device pixels.
    QCOMPARE(F->WindowRect, QRect(566, 510, 1428, 1028));
    // Drawn at the device resolution, not a ratio-1 picture scaled up (Start compared it with the
    // ratio-2 rendering pixel for pixel).
    const QImage seen = DrawingAreaPixels();
    QCOMPARE(seen.size(), QSize(1092, 1028));
    QVERIFY(seen != Expected({}, 1).scaled(seen.size()));

    // The first chord, (274, 257) to (330.844, 185.554), one unit wide: at twice its position and
    // about two device pixels wide, row by row. It runs through the dense middle of the star,
    // where other chords cross it, so the rows are judged by their median.
    const QPointF from(274 * 2, 257 * 2), to(330.844 * 2, 185.554 * 2);
    const double slant = std::abs(to.y() - from.y()) / QLineF(from, to).length();   // sine of its angle
    std::vector<double> offsets, widths;
    for (int y = int(to.y()) + 2; y < int(from.y()) - 2; ++y) {
        const double x = from.x() + (to.x() - from.x()) * (y + 0.5 - from.y()) / (to.y() - from.y());
        double sum = 0, weight = 0;
        for (int px = int(x) - 4; px <= int(x) + 4; ++px)
            if (IsViolet(seen.pixelColor(px, y))) {
                sum += px + 0.5;
                weight += 1;
            }
        if (weight > 0) {   // between the dots the row is empty
            offsets.push_back(std::abs(sum / weight - x));
            widths.push_back(weight * slant);
        }
    }
    QVERIFY2(offsets.size() > 40, qPrintable(QString::number(offsets.size())));
    const auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    QVERIFY2(median(offsets) <= 1.0, qPrintable(QString::number(median(offsets))));
    QVERIFY2(median(widths) >= 1.5 && median(widths) <= 4.0, qPrintable(QString::number(median(widths))));
}

void TestDesktopX11::shortcutsWorkOnceADialogCloses_data()
{
    QTest::addColumn<bool>("windowManager");
    QTest::addColumn<QString>("dialog");
    for (const bool openbox : {false, true}) {
        const char *under = openbox ? ", openbox" : ", no window manager";
        QTest::newRow(qPrintable(QString("colour chooser") + under)) << openbox << "选择颜色";
        QTest::newRow(qPrintable(QString("save dialog") + under)) << openbox << "图片另存为";
    }
}

// Without a window manager nobody but the program gives the keyboard back to its window when a
// dialog closes; with one, the window manager does too. Either way the window's shortcuts work
// at once, without a click into the window.
void TestDesktopX11::shortcutsWorkOnceADialogCloses()
{
    QFETCH(bool, windowManager);
    QFETCH(QString, dialog);
    // The file dialog remembers its state under the home folder: one of the test's own.
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qunsetenv("XDG_CONFIG_HOME");
    Start(1, windowManager);
    Activate();
    F->Client.key("End");
    TPicture moved;
    moved.a = 30;
    QVERIFY(Shows(Expected(moved), "moved"));

    if (dialog == "选择颜色")
        F->Client.click(PanelPoint(16 + 60, 192 + 11));   // the grid's colour picker
    else
        F->Client.key("Control_L+s");
    const unsigned long opened = F->Client.waitForWindow(dialog, 5000);
    QVERIFY(opened);
    QVERIFY(waitUntil([&] { return F->Client.hasFocus(opened); }, 3000));
    F->Client.key("Escape");
    QVERIFY(waitUntil([&] { return !F->Client.isViewable(opened); }, 3000));
    QVERIFY(waitUntil([&] { return F->Client.hasFocus(F->Window); }, 3000));

    F->Client.key("Control_L+z");
    QVERIFY(Shows(Expected({}), "undone"));
    F->Client.key("Control_L+y");
    QVERIFY(Shows(Expected(moved), "redone"));
    QVERIFY(F->ClosesCleanly());
}

QTEST_GUILESS_MAIN(TestDesktopX11)
#include "test_desktop_x11.moc"
