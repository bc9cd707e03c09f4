// The canvas repaints only what changed between scenes and lays a periodic grid by tiles; none
// of that may change a pixel. Each scene here is painted both ways and compared.
#include "ImageCanvas.h"
#include "Redraw.h"

#include <QTest>

#include <cstring>
#include <functional>
#include <utility>
#include <vector>

using TStep = std::function<void(TPicture &)>;

class TestCanvasIdentity : public QObject {
    Q_OBJECT
private slots:
    void incrementalEqualsWhole_data();
    void incrementalEqualsWhole();
    void gridByTilesEqualsWhole_data();
    void gridByTilesEqualsWhole();
    void gridByTilesEqualsWholeAtEverySize_data();
    void gridByTilesEqualsWholeAtEverySize();
    void imageTakenBeforeResizeStaysAsItWas();
    void sceneWithoutFullClearPaintsOverWhatWasThere();
    void damageCoversOnlyTheChange();
    void bandsEqualWhole_data();
    void bandsEqualWhole();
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

namespace {
constexpr int PanelWidth = 168;

void SetGeometry(TImageCanvas &Canvas, QSize Size, qreal Ratio)
{
    Canvas.SetGeometry(Size, {Size.width() - PanelWidth, Size.height()}, Ratio);
}

// Background and grid colours: where a vertical and a horizontal dot overlap, a translucent
// grid colour is blended twice.
const std::vector<std::pair<TAlphaColor, TAlphaColor>> BackgroundsAndGrids{
    {TAlphaColors::Black, TAlphaColors::Ghostwhite},   // opaque
    {0xFF203040, 0x80FF8000},                           // translucent
    {0xFF203040, 0x00FFFFFF},                           // fully transparent
    {0x80203040, 0x40FFFFFF},                           // translucent over translucent
};
} // namespace

void TestCanvasIdentity::gridByTilesEqualsWhole_data()
{
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("resized");
    // 20 units are 20, 25, 30 and 40 pixels: the grid repeats by whole pixels. The drawing areas
    // are whole pixels too (at 1.25, a multiple of 4 units): elsewhere the image's last column or
    // row is only partly cleared and the canvas paints every scene whole.
    for (const qreal ratio : {1.0, 1.25, 1.5, 2.0}) {
        QTest::addRow("ratio %g, default window", ratio) << ratio << QSize(714, 514) << QSize(701, 433);
        // The drawing area is 20 * 30 + 8 by 20 * 20 + 12: every line ends inside the last tile.
        QTest::addRow("ratio %g, lines end inside the last tile", ratio)
            << ratio << QSize(PanelWidth + 608, 412) << QSize(PanelWidth + 616, 404);
        QTest::addRow("ratio %g, narrower and lower than one tile", ratio)
            << ratio << QSize(PanelWidth + 12, 12) << QSize(PanelWidth + 8, 300);
        QTest::addRow("ratio %g, two tiles and a bit", ratio)
            << ratio << QSize(PanelWidth + 48, 44) << QSize(PanelWidth + 300, 20);
    }
    QTest::newRow("ratio 1, a maximised 4K window") << qreal(1) << QSize(3840, 2160) << QSize(3800, 2100);
    QTest::newRow("ratio 2, a maximised window on a 4K screen") << qreal(2) << QSize(1920, 1080) << QSize(1900, 1050);
    // 20 units are 22 and 35 pixels; at 1.1 the grid's coordinates are not exact in pixels.
    QTest::newRow("ratio 1.1, default window") << qreal(1.1) << QSize(714, 514) << QSize(701, 433);
    QTest::newRow("ratio 1.75, default window") << qreal(1.75) << QSize(714, 514) << QSize(701, 433);
}

void TestCanvasIdentity::gridByTilesEqualsWhole()
{
    QFETCH(qreal, ratio);
    QFETCH(QSize, size);
    QFETCH(QSize, resized);
    for (const auto &[background, grid] : BackgroundsAndGrids) {
        TPicture picture;
        picture.BackgroundColor = background;
        picture.GridColor = grid;
        const std::vector<std::pair<const char *, TStep>> steps{
            {"grid on", [](TPicture &p) { p.ShowGrid = true; }},
            {"drag a", [](TPicture &p) { p.a = 14.37; }},
            {"grid off", [](TPicture &p) { p.ShowGrid = false; }},
            {"grid on again", [](TPicture &p) { p.ShowGrid = true; }},
            {"new grid colour", [](TPicture &p) { p.GridColor ^= 0x00FF00FF; }},
        };
        TImageCanvas fast, whole(TImageCanvas::TMode::Whole);
        const QString colours = QString("background %1, grid %2: ").arg(background, 8, 16).arg(grid, 8, 16);
        const auto compare = [&](const char *Step) {
            DrawPicture(fast, picture);
            DrawPicture(whole, picture);
            QVERIFY2(fast.Image() == whole.Image(), qPrintable(colours + Step));
        };
        for (TImageCanvas *canvas : {&fast, &whole})
            SetGeometry(*canvas, size, ratio);
        for (const auto &[name, step] : steps) {
            step(picture);
            compare(name);
        }
        for (const auto &[name, to] : {std::pair{"resized", resized}, {"resized back", size}}) {
            for (TImageCanvas *canvas : {&fast, &whole})
                SetGeometry(*canvas, to, ratio);
            compare(name);
        }
    }
}

void TestCanvasIdentity::gridByTilesEqualsWholeAtEverySize_data()
{
    QTest::addColumn<qreal>("ratio");
    for (const qreal ratio : {1.0, 1.25, 1.5, 2.0})
        QTest::addRow("ratio %g", ratio) << ratio;
}

void TestCanvasIdentity::gridByTilesEqualsWholeAtEverySize()
{
    QFETCH(qreal, ratio);
    // Drawing areas around whole numbers of tiles, from less than one to several, both ways; most
    // of them whole pixels at every ratio.
    const std::vector<int> lengths{1, 4, 12, 16, 19, 20, 21, 24, 40, 41, 44, 60, 61, 84, 128};
    TImageCanvas fast, whole(TImageCanvas::TMode::Whole);
    TPicture picture;
    picture.ShowGrid = true;
    picture.c = 1;
    for (const int width : lengths)
        for (const int height : lengths) {
            const auto &[background, grid] = BackgroundsAndGrids[size_t(width + height) % BackgroundsAndGrids.size()];
            picture.BackgroundColor = background;
            picture.GridColor = grid;
            for (TImageCanvas *canvas : {&fast, &whole}) {
                SetGeometry(*canvas, {PanelWidth + width, height}, ratio);
                DrawPicture(*canvas, picture);
            }
            QVERIFY2(fast.Image() == whole.Image(), qPrintable(QString("%1 x %2").arg(width).arg(height)));
        }
}

void TestCanvasIdentity::imageTakenBeforeResizeStaysAsItWas()
{
    // The canvas paints a smaller picture on the bytes of the larger one only when no one else
    // holds them.
    TImageCanvas canvas;
    SetGeometry(canvas, {714, 514}, 1);
    TPicture picture;
    picture.ShowGrid = true;
    DrawPicture(canvas, picture);
    const QImage taken = canvas.Image();
    const QImage expected = taken.copy();
    SetGeometry(canvas, {700, 500}, 1);
    picture.BackgroundColor = 0xFF406080;
    DrawPicture(canvas, picture);
    QCOMPARE(taken, expected);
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


void TestCanvasIdentity::bandsEqualWhole_data()
{
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("translucent");
    for (const qreal ratio : {1.0, 1.5, 2.0, 4.0})
        for (const int rows : {64, 37, 1})
            for (const bool translucent : {false, true})
                QTest::addRow("ratio %g, bands of %d rows%s", ratio, rows, translucent ? ", translucent" : "")
                    << ratio << rows << translucent;
}

// A picture for a file is painted band by band: each band has exactly the pixels of the whole
// picture painted at once, grid and dotted curve included, wherever a band cuts a line.
void TestCanvasIdentity::bandsEqualWhole()
{
    QFETCH(qreal, ratio);
    QFETCH(int, rows);
    QFETCH(bool, translucent);
    if (rows == 1 && ratio == 4)
        QSKIP("thousands of bands: the other rows cover it");
    TPicture picture;
    picture.ShowGrid = true;
    picture.a = 14.37;
    if (translucent) {
        picture.BackgroundColor = 0x80203040;
        picture.GridColor = 0x40FFFFFF;
        picture.CurveColor = 0xC0FF8000;
    }
    const QSize client(714, 514), area(546, 514);
    TImageCanvas whole(TImageCanvas::TMode::Whole), bands(TImageCanvas::TMode::Record);
    whole.SetGeometry(client, area, ratio);
    bands.SetGeometry(client, area, ratio);
    DrawPicture(whole, picture);
    DrawPicture(bands, picture);
    QCOMPARE(bands.PixelSize(), whole.Image().size());
    QCOMPARE(bands.IsOpaque(), !translucent);
    QImage assembled(bands.PixelSize(), QImage::Format_ARGB32_Premultiplied);
    for (int top = 0; top < assembled.height(); top += rows) {
        QImage band(assembled.width(), std::min(rows, assembled.height() - top), QImage::Format_ARGB32_Premultiplied);
        band.fill(0xFF123456);   // whatever the band held before
        bands.PaintRows(band, top);
        for (int y = 0; y < band.height(); ++y)
            std::memcpy(assembled.scanLine(top + y), band.constScanLine(y), size_t(band.bytesPerLine()));
    }
    QImage expected = whole.Image();
    expected.setDevicePixelRatio(1);
    int differing = 0;
    for (int y = 0; y < expected.height(); ++y)
        differing += std::memcmp(expected.constScanLine(y), assembled.constScanLine(y), size_t(expected.width()) * 4) != 0;
    QCOMPARE(differing, 0);
}

QTEST_MAIN(TestCanvasIdentity)
#include "test_canvas_identity.moc"
