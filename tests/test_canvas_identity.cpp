// The canvas repaints only what changed between scenes, in bands on several threads; none of
// that may change a pixel. Each scene here is painted both ways and compared.
#include "ImageCanvas.h"
#include "Redraw.h"

#include <QTest>

#include <functional>

using TStep = std::function<void(TPicture &)>;

class TestCanvasIdentity : public QObject {
    Q_OBJECT
private slots:
    void incrementalEqualsWhole_data();
    void incrementalEqualsWhole();
    void sceneWithoutFullClearPaintsOverWhatWasThere();
    void damageCoversOnlyTheChange();
};

void TestCanvasIdentity::incrementalEqualsWhole_data()
{
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<QSize>("size");
    QTest::newRow("ratio 1, default window") << qreal(1) << QSize(714, 514);
    QTest::newRow("ratio 2, default window") << qreal(2) << QSize(714, 514);
    QTest::newRow("ratio 1.5, odd window") << qreal(1.5) << QSize(701, 433);
    QTest::newRow("ratio 1, narrower than the panel") << qreal(1) << QSize(150, 300);
}

void TestCanvasIdentity::incrementalEqualsWhole()
{
    QFETCH(qreal, ratio);
    QFETCH(QSize, size);
    const std::vector<std::pair<const char *, TStep>> steps{
        {"defaults", [](TPicture &) {}},
        {"same again", [](TPicture &) {}},
        {"drag a", [](TPicture &p) { p.a = 14.37; }},
        {"drag a further", [](TPicture &p) { p.a = 3.2; }},
        {"grid on", [](TPicture &p) { p.ShowGrid = true; }},
        {"drag b", [](TPicture &p) { p.b = 0.731; }},
        {"drag c beyond the area", [](TPicture &p) { p.c = 10; }},
        {"tiny c", [](TPicture &p) { p.c = 0.1; }},
        {"translucent colours", [](TPicture &p) {
             p.BackgroundColor = 0x80203040;
             p.GridColor = 0x40FFFFFF;
             p.CurveColor = 0xC0FF8000;
         }},
        {"drag with translucent colours", [](TPicture &p) { p.a = 22; }},
        {"transparent curve", [](TPicture &p) { p.CurveColor = 0; }},
        {"grid off", [](TPicture &p) {
             p.ShowGrid = false;
             p.CurveColor = 0xFF8A2BE2;
         }},
        {"a = 0", [](TPicture &p) { p.a = 0; }},
        {"back", [](TPicture &p) { p.a = 15; }},
    };
    TImageCanvas fast, whole(TImageCanvas::TMode::Whole);
    fast.SetGeometry(size, {size.width() - 168, size.height()}, ratio);
    whole.SetGeometry(size, {size.width() - 168, size.height()}, ratio);
    TPicture picture;
    for (const auto &[name, step] : steps) {
        step(picture);
        DrawPicture(fast, picture);
        DrawPicture(whole, picture);
        QVERIFY2(fast.Image() == whole.Image(), name);
    }
}

void TestCanvasIdentity::sceneWithoutFullClearPaintsOverWhatWasThere()
{
    TImageCanvas fast, whole(TImageCanvas::TMode::Whole);
    for (TImageCanvas *canvas : {&fast, &whole}) {
        canvas->SetGeometry({100, 100}, {100, 100}, 1);
        DrawPicture(*canvas, TPicture{0, 0.2, 100, 0, 0, 0xFF102030, false, 0});   // a background, a circle
        canvas->BeginScene();
        canvas->ClearRect({10, 10, 40, 40}, 0x00000000);   // a hole, not the whole image
        canvas->DrawLine({0, 50.5f}, {100, 50.5f}, 0.5f);
        canvas->EndScene();
    }
    QCOMPARE(fast.Image(), whole.Image());
    QCOMPARE(fast.Image().pixel(20, 20), 0u);
    QCOMPARE(fast.Image().pixel(90, 90), 0xFF102030u);
}

void TestCanvasIdentity::damageCoversOnlyTheChange()
{
    TImageCanvas canvas;
    canvas.SetGeometry({3840, 2160}, {3672, 2160}, 1);
    TPicture picture;
    picture.ShowGrid = true;
    DrawPicture(canvas, picture);
    QCOMPARE(canvas.Damage(), QRect(0, 0, 3672, 2160));
    QVERIFY(canvas.IsOpaque());
    picture.a = 14;
    DrawPicture(canvas, picture);
    // The old and the new curve about (1836, 1080), radius c (2a + b) = 151 at most, plus a margin.
    const QRect damage = canvas.Damage();
    QVERIFY2(QRect(1836 - 155, 1080 - 155, 310, 310).contains(damage), qPrintable(QString("%1,%2 %3x%4")
             .arg(damage.x()).arg(damage.y()).arg(damage.width()).arg(damage.height())));
    DrawPicture(canvas, picture);
    QVERIFY(canvas.Damage().isEmpty());   // nothing changed, nothing repainted
    picture.BackgroundColor = 0x80000000;
    DrawPicture(canvas, picture);
    QCOMPARE(canvas.Damage(), QRect(0, 0, 3672, 2160));
    QVERIFY(!canvas.IsOpaque());
}

QTEST_MAIN(TestCanvasIdentity)
#include "test_canvas_identity.moc"
