// The redraw routine through a recording canvas, and the QPainter canvas's pixels.
#include "Geometry.h"
#include "ImageCanvas.h"
#include "RecordingCanvas.h"
#include "Redraw.h"

#include <QElapsedTimer>
#include <QTest>

#include <cmath>
#include <limits>

using TCall = TRecordingCanvas::TCall;

class TestRedraw : public QObject {
    Q_OBJECT
private slots:
    void oneSceneInOrder_data();
    void oneSceneInOrder();
    void curveSegmentsChainTheSamples();
    void narrowCanvasDrawsCurveButNoGrid();
    void sceneEndsWhenDrawingThrows();
    void degenerateParametersDrawNothingWrong_data();
    void degenerateParametersDrawNothingWrong();

    void imageCanvasDotsAndClears();
    void imageCanvasAtRatioTwo();
    void imageCanvasWithoutImageIsHarmless();
    void hugeCoordinatesFinishSoon_data();
    void hugeCoordinatesFinishSoon();
    void hugeDottedLinesKeepTheirDots_data();
    void hugeDottedLinesKeepTheirDots();
};

void TestRedraw::oneSceneInOrder_data()
{
    QTest::addColumn<bool>("grid");
    QTest::addColumn<int>("gridLines");
    QTest::newRow("grid off") << false << 0;
    QTest::newRow("grid on") << true << 28 + 26;
}

void TestRedraw::oneSceneInOrder()
{
    QFETCH(bool, grid);
    QFETCH(int, gridLines);
    TRecordingCanvas canvas(714, 514);
    TPicture picture;
    picture.ShowGrid = grid;
    picture.GridColor = 0x80112233;
    picture.CurveColor = 0xFF445566;
    picture.BackgroundColor = 0x40778899;
    DrawPicture(canvas, picture);

    const auto &calls = canvas.Entries;
    QCOMPARE(int(calls.size()), 1 + 1 + gridLines + 628 + 1);
    QCOMPARE(calls.front().Call, TCall::BeginScene);
    QCOMPARE(calls.back().Call, TCall::EndScene);
    QCOMPARE(calls[1].Call, TCall::ClearRect);
    QCOMPARE(calls[1].Rect.Left, 0.f);
    QCOMPARE(calls[1].Rect.Top, 0.f);
    QCOMPARE(calls[1].Rect.Right, 546.f);
    QCOMPARE(calls[1].Rect.Bottom, 514.f);
    QCOMPARE(calls[1].Color, 0x40778899u);

    for (int i = 0; i < gridLines; ++i) {
        const auto &line = calls[2 + i];
        QCOMPARE(line.Call, TCall::DrawLine);
        QCOMPARE(line.Stroke.Dash, TStrokeDash::Dot);
        QCOMPARE(line.Stroke.Color, 0x80112233u);
        QCOMPARE(line.Opacity, 1.f);
    }
    if (grid) {   // the last vertical reaches the bottom, the last horizontal the panel
        QCOMPARE(calls[2 + 27].Pt1.X, 540.5f);
        QCOMPARE(calls[2 + 27].Pt2.Y, 514.f);
        QCOMPARE(calls[2 + 53].Pt1.Y, 500.5f);
        QCOMPARE(calls[2 + 53].Pt2.X, 546.f);
    }
    for (int i = 0; i < 628; ++i) {
        const auto &line = calls[2 + gridLines + i];
        QCOMPARE(line.Call, TCall::DrawLine);
        QCOMPARE(line.Stroke.Kind, TBrushKind::Solid);
        QCOMPARE(line.Stroke.Dash, TStrokeDash::Dot);   // the curve keeps the grid's dots
        QCOMPARE(line.Stroke.Color, 0xFF445566u);
        QCOMPARE(line.Opacity, 1.f);
    }
}

void TestRedraw::curveSegmentsChainTheSamples()
{
    TRecordingCanvas canvas(714, 514);
    DrawPicture(canvas, {});
    const auto lines = canvas.Lines();
    QCOMPARE(int(lines.size()), 628);
    QCOMPARE(lines.front().Pt1.X, 274.f);
    QCOMPARE(lines.front().Pt1.Y, 257.f);
    for (int i = 0; i < 628; ++i) {
        const TPointD end = CurvePoint(i + 1, 15, 0.2, 5, {273, 257});
        QCOMPARE(lines[i].Pt2.X, float(end.X));
        QCOMPARE(lines[i].Pt2.Y, float(end.Y));
        if (i > 0) {
            QCOMPARE(lines[i].Pt1.X, lines[i - 1].Pt2.X);
            QCOMPARE(lines[i].Pt1.Y, lines[i - 1].Pt2.Y);
        }
    }
}

void TestRedraw::narrowCanvasDrawsCurveButNoGrid()
{
    TRecordingCanvas canvas(100, 300);   // 68 units narrower than the panel
    TPicture picture;
    picture.ShowGrid = true;
    picture.a = 0;
    DrawPicture(canvas, picture);
    const auto lines = canvas.Lines();
    QCOMPARE(int(lines.size()), 628);   // only the curve
    QCOMPARE(lines.front().Pt1.X, float(-34 + 5 * 0.2));   // about x = D / 2
    QCOMPARE(lines.front().Pt1.Y, 150.f);
}

void TestRedraw::sceneEndsWhenDrawingThrows()
{
    TRecordingCanvas canvas(714, 514);
    canvas.ThrowOnLine = 10;
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, DrawPicture(canvas, {}));
    QCOMPARE(canvas.Entries.back().Call, TCall::EndScene);
    QCOMPARE(int(canvas.Lines().size()), 9);
}

void TestRedraw::degenerateParametersDrawNothingWrong_data()
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("b");
    QTest::addColumn<double>("c");
    QTest::addColumn<int>("canvasWidth");
    QTest::addColumn<int>("canvasHeight");
    QTest::newRow("b = 0") << 15.0 << 0.0 << 5.0 << 714 << 514;
    QTest::newRow("a infinite") << inf << 0.2 << 5.0 << 714 << 514;
    QTest::newRow("b NaN") << 15.0 << nan << 5.0 << 714 << 514;
    QTest::newRow("c -infinite") << 15.0 << 0.2 << -inf << 714 << 514;
    QTest::newRow("c beyond float") << 15.0 << 0.2 << 1e300 << 714 << 514;
    QTest::newRow("negative size") << 15.0 << 0.2 << 5.0 << -20 << -30;
}

void TestRedraw::degenerateParametersDrawNothingWrong()
{
    QFETCH(double, a);
    QFETCH(double, b);
    QFETCH(double, c);
    QFETCH(int, canvasWidth);
    QFETCH(int, canvasHeight);
    TRecordingCanvas canvas(canvasWidth, canvasHeight);
    TPicture picture{a, b, c};
    picture.ShowGrid = true;
    DrawPicture(canvas, picture);
    QCOMPARE(canvas.Entries.back().Call, TCall::EndScene);
    for (const auto &line : canvas.Lines())
        QVERIFY(std::isfinite(line.Pt1.X) && std::isfinite(line.Pt1.Y) && std::isfinite(line.Pt2.X)
                && std::isfinite(line.Pt2.Y));
}

// Pixels of the QPainter canvas: background replaced (alpha included), a one-unit dotted line
// that covers whole pixels and starts its dots afresh on every line.
void TestRedraw::imageCanvasDotsAndClears()
{
    TImageCanvas canvas;
    canvas.SetGeometry({40, 20}, {40, 20}, 1);
    QCOMPARE(canvas.Width(), 40);
    QVERIFY(canvas.BeginScene());
    canvas.ClearRect({0, 0, 40, 20}, 0x80FF0000);
    canvas.Stroke.Dash = TStrokeDash::Dot;
    canvas.Stroke.Color = 0xFFFFFFFF;
    canvas.DrawLine({0, 5.5f}, {20, 5.5f}, 1);
    canvas.DrawLine({21, 10.5f}, {40, 10.5f}, 1);
    canvas.EndScene();
    const QImage image = canvas.Image().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(image.pixel(0, 0), 0x80FF0000u);   // replaced, not blended over transparent
    for (int x = 0; x < 20; ++x)
        QCOMPARE(image.pixel(x, 5), x % 2 == 0 ? 0xFFFFFFFFu : 0x80FF0000u);
    QCOMPARE(image.pixel(21, 10), 0xFFFFFFFFu);   // a new line starts on a dot
    QCOMPARE(image.pixel(22, 10), 0x80FF0000u);
    QCOMPARE(image.pixel(5, 4), 0x80FF0000u);     // nothing bleeds into the rows beside
    QCOMPARE(image.pixel(5, 6), 0x80FF0000u);
}

void TestRedraw::imageCanvasAtRatioTwo()
{
    TImageCanvas canvas;
    canvas.SetGeometry({30, 20}, {20, 20}, 2);
    QCOMPARE(canvas.Width(), 30);   // the client area, in logical units
    QCOMPARE(canvas.Image().size(), QSize(40, 40));
    QVERIFY(canvas.BeginScene());
    canvas.ClearRect({0, 0, 20, 20}, 0xFF000000);
    canvas.Stroke.Color = 0xFFFFFFFF;
    canvas.DrawLine({4.5f, 0}, {4.5f, 20}, 1);
    canvas.EndScene();
    const QImage image = canvas.Image().convertToFormat(QImage::Format_ARGB32);
    // One logical unit is two device pixels, drawn at device resolution: crisp, not blurred.
    QCOMPARE(image.pixel(7, 10), 0xFF000000u);
    QCOMPARE(image.pixel(8, 10), 0xFFFFFFFFu);
    QCOMPARE(image.pixel(9, 10), 0xFFFFFFFFu);
    QCOMPARE(image.pixel(10, 10), 0xFF000000u);
}

void TestRedraw::imageCanvasWithoutImageIsHarmless()
{
    TImageCanvas canvas;
    canvas.SetGeometry({0, 0}, {0, 0}, 1);
    QVERIFY(!canvas.BeginScene());
    canvas.ClearRect({0, 0, 10, 10}, 0xFF000000);
    canvas.DrawLine({0, 0}, {10, 10}, 1);
    canvas.EndScene();
    QVERIFY(canvas.Image().isNull());
}

// Parameters set from code may put the curve's points almost anywhere a float reaches: the
// dotted chords are then up to 1e38 units long, and must be drawn in bounded time.
void TestRedraw::hugeCoordinatesFinishSoon_data()
{
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("c");
    QTest::newRow("c = 1e30") << 15.0 << 1e30;
    QTest::newRow("a = 1e20") << 1e20 << 5.0;
    QTest::newRow("a = -1e20") << -1e20 << 5.0;
    QTest::newRow("points near the largest float") << 30.0 << 1e37;
    QTest::newRow("c = 1e6: chords across the picture") << 15.0 << 1e6;
}

void TestRedraw::hugeCoordinatesFinishSoon()
{
    QFETCH(double, a);
    QFETCH(double, c);
    TImageCanvas canvas;
    canvas.SetGeometry({714, 514}, {546, 514}, 1);
    TPicture picture{a, 0.2, c};
    picture.ShowGrid = true;
    QElapsedTimer timer;
    timer.start();
    DrawPicture(canvas, picture);
    // A few milliseconds as a rule; a stroker that walks every dot would take years.
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(canvas.BeginScene());   // the scene was ended
    canvas.EndScene();
}

// The dots of a line start at its first end: only the visible part of a very long line is
// drawn, with the dots where the whole line would put them.
void TestRedraw::hugeDottedLinesKeepTheirDots_data()
{
    QTest::addColumn<float>("length");   // from -length to +length, an even whole number
    QTest::newRow("1e6") << 1e6f;
    QTest::newRow("1e12") << 1e12f;
    QTest::newRow("1e30") << 1e30f;
    QTest::newRow("3e38, near the largest float") << 3e38f;
}

void TestRedraw::hugeDottedLinesKeepTheirDots()
{
    QFETCH(float, length);
    const auto draw = [](float Length) {
        TImageCanvas canvas;
        canvas.SetGeometry({60, 40}, {60, 40}, 1);
        canvas.BeginScene();
        canvas.ClearRect({0, 0, 60, 40}, 0xFF000000);
        canvas.Stroke.Dash = TStrokeDash::Dot;
        canvas.Stroke.Color = 0xFFFFFFFF;
        canvas.DrawLine({-Length, 10.5f}, {Length, 10.5f}, 1);
        canvas.DrawLine({20.5f, -Length}, {20.5f, Length}, 1);
        canvas.DrawLine({Length, 30.5f}, {-Length, 30.5f}, 1);
        canvas.EndScene();
        return canvas.Image();
    };
    QElapsedTimer timer;
    timer.start();
    const QImage huge = draw(length);
    QVERIFY(timer.elapsed() < 5000);
    QCOMPARE(huge, draw(1000));
}

QTEST_MAIN(TestRedraw)
#include "test_redraw.moc"
