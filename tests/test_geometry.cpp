// Pure logic: the curve's points, the grid's lines, the plotter's lines cut at the drawing area's
// edges, and value-to-text, to exact figures.
#include "ValueText.h"
#include "Geometry.h"
#include "Plotter.h"

#include <QPolygonF>
#include <QTest>

#include <cmath>
#include <limits>


// Each function ending in _data fills the table for the test of the same name, which then runs
// once per row. The functions under test take plain values and return plain values, so the tests
// need no window and no set-up.
class TestGeometry : public QObject {
    Q_OBJECT
private slots:
    void curvePointsAtDefaults_data();
    void curvePointsAtDefaults();
    void zeroAIsACircleOfRadiusBC();
    void gridLines_data();
    void gridLines();
    void clipSegment_data();
    void clipSegment();
    void clippedRuns_data();
    void clippedRuns();
    void plotterGrid_data();
    void plotterGrid();
    void plotterCurve_data();
    void plotterCurve();
    void floatToStr_data();
    void floatToStr();
};

void TestGeometry::curvePointsAtDefaults_data()
{
    QTest::addColumn<int>("i");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    // a = 15, b = 0.2, c = 5 about the centre (273, 257) of the default drawing area.
    QTest::newRow("first") << 0 << 274.0 << 257.0;
    // The first point is b * c = 1 to the right of the centre, while the next is already some 90
    // pixels away. Neighbouring samples lie far apart, so the chords between them shape the
    // picture.
    QTest::newRow("second") << 1 << 330.844 << 185.554;
    QTest::newRow("third") << 2 << 415.175 << 224.442;
    QTest::newRow("last") << 628 << 336.569 << 216.257;
}

void TestGeometry::curvePointsAtDefaults()
{
    QFETCH(int, i);
    QFETCH(double, x);
    QFETCH(double, y);
    // The centre is half of the default drawing area: 546 / 2 = 273 and 514 / 2 = 257.
    const TPointD point = CurvePoint(i, 15, 0.2, 5, {273, 257});
    // The expected figures are rounded to three decimals and can be off by 0.0005, so the
    // tolerance is 0.001. A failure prints the point with six decimals.
    QVERIFY2(std::abs(point.X - x) < 1e-3, qPrintable(QString::number(point.X, 'f', 6)));
    QVERIFY2(std::abs(point.Y - y) < 1e-3, qPrintable(QString::number(point.Y, 'f', 6)));
}

void TestGeometry::zeroAIsACircleOfRadiusBC()
{
    // Values other than the defaults, with a product of 3.145, so that a built-in 0.2 or 5 would
    // show.
    const double b = 0.37, c = 8.5;
    // One sample is one degree of t here, so the samples go once round the circle and on into a
    // second turn.
    for (int i = 0; i < CurveSamples; ++i) {
        const TPointD point = CurvePoint(i, 0, b, c, {100, 50});
        const double t = i * M_PI / 180;
        QCOMPARE(point.X, 100 + c * b * std::cos(t));
        QCOMPARE(point.Y, 50 + c * b * std::sin(t));
        // The radius is checked by itself as well, against an absolute limit, because the
        // comparisons above are relative to the size of the coordinates.
        QVERIFY(std::abs(std::hypot(point.X - 100, point.Y - 50) - b * c) < 1e-12);
    }
}

void TestGeometry::gridLines_data()
{
    QTest::addColumn<float>("width");
    QTest::addColumn<float>("height");
    QTest::addColumn<int>("verticals");
    QTest::addColumn<int>("horizontals");
    QTest::newRow("default 546 x 514") << 546.f << 514.f << 28 << 26;
    QTest::newRow("tall 100 x 700") << 100.f << 700.f << 6 << 36;
    // A size that is a multiple of 20 counts the line at its end: 0, 20 and 40 make three
    // verticals, 0 and 20 two horizontals.
    QTest::newRow("exactly on a line 40 x 20") << 40.f << 20.f << 3 << 2;
    QTest::newRow("no cap at 101 lines") << 3000.f << 2500.f << 151 << 126;
    // A window 100 wide less the panel's 168 gives this width. One size of zero or less removes
    // the lines of both directions, even though the height alone would allow 26.
    QTest::newRow("narrower than the panel") << -68.f << 514.f << 0 << 0;
    QTest::newRow("no width") << 0.f << 514.f << 0 << 0;
    QTest::newRow("no height") << 546.f << 0.f << 0 << 0;
}

void TestGeometry::gridLines()
{
    QFETCH(float, width);
    QFETCH(float, height);
    QFETCH(int, verticals);
    QFETCH(int, horizontals);
    const std::vector<TLineF> lines = GridLines(width, height);
    // The count comes first because a mismatch ends the test here, before the loops index past the
    // end of the vector.
    QCOMPARE(int(lines.size()), verticals + horizontals);
    for (int i = 0; i < verticals; ++i) {
        const TLineF &line = lines[i];
        // The half puts a line on the middle of a pixel, so the second vertical is at 20.5.
        QCOMPARE(line.Pt1.X, i * 20 + 0.5f);
        QCOMPARE(line.Pt2.X, i * 20 + 0.5f);
        QCOMPARE(line.Pt1.Y, 0.5f);
        // The far end is the plain size, without the half added at the start.
        QCOMPARE(line.Pt2.Y, height);
    }
    for (int i = 0; i < horizontals; ++i) {
        // The horizontals follow after all the verticals, hence the offset.
        const TLineF &line = lines[verticals + i];
        QCOMPARE(line.Pt1.Y, i * 20 + 0.5f);
        QCOMPARE(line.Pt2.Y, i * 20 + 0.5f);
        QCOMPARE(line.Pt1.X, 0.5f);
        QCOMPARE(line.Pt2.X, width);
    }
}

namespace {
// Qt's polygon type can be compared and printed by QCOMPARE. Going from float to double changes no
// coordinate.
QPolygonF Polygon(const TPolyline &Line)
{
    QPolygonF polygon;
    for (const TPointF &point : Line)
        polygon << QPointF(point.X, point.Y);
    return polygon;
}

// Keeps the order of the lines, so a comparison also fails when the right runs come in the wrong
// order.
QList<QPolygonF> Polygons(const std::vector<TPolyline> &Lines)
{
    QList<QPolygonF> polygons;
    for (const TPolyline &line : Lines)
        polygons << Polygon(line);
    return polygons;
}

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Infinity = std::numeric_limits<float>::infinity();
} // namespace

void TestGeometry::clipSegment_data()
{
    // In the rectangle (0, 0)..(100, 50); the segment given, and what is left of it (QLineF() for
    // nothing) with the ends that were cut.
    QTest::addColumn<QLineF>("segment");
    QTest::addColumn<QLineF>("clipped");
    QTest::addColumn<bool>("cut1");
    QTest::addColumn<bool>("cut2");
    // Y grows downwards, so y = 0 is the top edge and y = 50 the bottom one.
    QTest::newRow("inside") << QLineF(10, 10, 90, 40) << QLineF(10, 10, 90, 40) << false << false;
    QTest::newRow("leaves through the right edge") << QLineF(50, 25, 150, 25) << QLineF(50, 25, 100, 25) << false << true;
    QTest::newRow("enters through the left edge") << QLineF(-50, 10, 50, 30) << QLineF(0, 20, 50, 30) << true << false;
    // Y falls by 60 over 120 units of x, a slope of -0.5. At x = 0 it is 45 - 5 = 40, and it
    // reaches 0 at x = 80.
    QTest::newRow("crosses the left and top edges") << QLineF(-10, 45, 110, -15) << QLineF(0, 40, 80, 0) << true << true;
    QTest::newRow("through two corners") << QLineF(-50, -25, 150, 75) << QLineF(0, 0, 100, 50) << true << true;
    QTest::newRow("wholly right of it") << QLineF(110, 10, 150, 40) << QLineF() << false << false;
    // The line is at y = -10 when x reaches 100 and gets to y = 0 only at x = 110. Both ends lie
    // beyond different edges, so comparing the ends with one edge alone would not reject it.
    QTest::newRow("wholly outside, past a corner") << QLineF(90, -20, 120, 10) << QLineF() << false << false;
    // This line meets the area at (100, 0) only. What is left has no length and counts as nothing,
    // unlike the point given as such further down, which is kept.
    QTest::newRow("touching a corner only") << QLineF(90, -10, 110, 10) << QLineF() << false << false;
    QTest::newRow("on the left edge") << QLineF(0, 10, 0, 40) << QLineF(0, 10, 0, 40) << false << false;
    // An edge belongs to the area, so a segment along it stays. Only its first end lay outside and
    // is marked as cut.
    QTest::newRow("on the bottom edge, beyond it") << QLineF(-20, 50, 50, 50) << QLineF(0, 50, 50, 50) << true << false;
    QTest::newRow("along the right edge, outside") << QLineF(100.5, 10, 100.5, 40) << QLineF() << false << false;
    QTest::newRow("a point inside") << QLineF(30, 30, 30, 30) << QLineF(30, 30, 30, 30) << false << false;
    QTest::newRow("a point outside") << QLineF(30, 60, 30, 60) << QLineF() << false << false;
}

void TestGeometry::clipSegment()
{
    QFETCH(QLineF, segment);
    QFETCH(QLineF, clipped);
    QFETCH(bool, cut1);
    QFETCH(bool, cut2);
    const auto piece = ClipSegment({segment.x1(), segment.y1()}, {segment.x2(), segment.y2()}, 100, 50);
    // An empty QLineF stands for no result in the table, so a row cannot expect a piece that is
    // just the point (0, 0).
    QCOMPARE(piece.has_value(), clipped != QLineF());
    if (!piece)
        return;
    QCOMPARE(QLineF(piece->Pt1.X, piece->Pt1.Y, piece->Pt2.X, piece->Pt2.Y), clipped);
    // A flag is set only when the end was moved. An end that already lay on the edge keeps false.
    QCOMPARE(piece->Cut1, cut1);
    QCOMPARE(piece->Cut2, cut2);
}

void TestGeometry::clippedRuns_data()
{
    // Points in the rectangle (0, 0)..(100, 50), and the runs of chords left of them.
    QTest::addColumn<QPolygonF>("points");
    QTest::addColumn<QList<QPolygonF>>("runs");
    QTest::newRow("inside: one run") << QPolygonF({{10, 10}, {20, 10}, {20, 20}, {10, 20}})
                                     << QList<QPolygonF> {{{10, 10}, {20, 10}, {20, 20}, {10, 20}}};
    // The first chord is cut at (100, 25), the second lies wholly outside, and the third comes
    // back in at (100, 30). The gap between them starts a new run, so no line is drawn along the
    // edge.
    QTest::newRow("out and back: split at the edge")
        << QPolygonF({{50, 25}, {150, 25}, {150, 30}, {50, 30}, {40, 40}})
        << QList<QPolygonF> {{{50, 25}, {100, 25}}, {{100, 30}, {50, 30}, {40, 40}}};
    // Both ends of the first chord are outside, yet its middle crosses the area and makes a run.
    // The second chord enters halfway, at x = 100 and y = (-15 + 40) / 2 = 12.5.
    QTest::newRow("a chord across the area, then back in")
        << QPolygonF({{-10, 45}, {110, -15}, {90, 40}})
        << QList<QPolygonF> {{{0, 40}, {80, 0}}, {{100, 12.5}, {90, 40}}};
    // A point on the edge is not a cut, so the run goes on through it.
    QTest::newRow("to the edge and back in: one run") << QPolygonF({{50, 25}, {100, 25}, {50, 40}})
                                                      << QList<QPolygonF> {{{50, 25}, {100, 25}, {50, 40}}};
    // The second chord shares only the point (100, 25) with the area, so it adds nothing.
    QTest::newRow("from the edge outwards: nothing more") << QPolygonF({{50, 25}, {100, 25}, {150, 25}})
                                                          << QList<QPolygonF> {{{50, 25}, {100, 25}}};
    QTest::newRow("wholly outside") << QPolygonF({{-10, -10}, {-20, 60}, {120, 70}}) << QList<QPolygonF> {};
    // Both chords at such a point are dropped whole. The one from (40, 10) towards infinity is not
    // drawn as far as the right edge, although its direction is known.
    QTest::newRow("points that are not finite split runs")
        << QPolygonF({{10, 10}, {20, 10}, {NaN, 5}, {30, 10}, {40, 10}, {Infinity, 10}, {50, 10}, {60, 10}})
        << QList<QPolygonF> {{{10, 10}, {20, 10}}, {{30, 10}, {40, 10}}, {{50, 10}, {60, 10}}};
    // A run needs a chord, and a chord needs two points.
    QTest::newRow("one point") << QPolygonF({{10, 10}}) << QList<QPolygonF> {};
}

void TestGeometry::clippedRuns()
{
    QFETCH(QPolygonF, points);
    QFETCH(QList<QPolygonF>, runs);
    std::vector<TPointF> line;
    for (const QPointF &point : points)
        line.push_back({float(point.x()), float(point.y())});
    QCOMPARE(Polygons(ClippedRuns(line, 100, 50)), runs);
}

void TestGeometry::plotterGrid_data()
{
    // The grid's lines lie on pixels' middles, at 0.5, 20.5, ...; one on an edge or past it is
    // left out.
    QTest::addColumn<QSizeF>("area");
    QTest::addColumn<QList<QPolygonF>>("lines");
    // GridLines returns 3 + 2 lines for this size; the plotter keeps 2 + 1 of them.
    QTest::newRow("40 x 20: lines at 40.5 and 20.5 past the edges")
        << QSizeF(40, 20)
        << QList<QPolygonF> {{{0.5, 0.5}, {0.5, 20}}, {{20.5, 0.5}, {20.5, 20}}, {{0.5, 0.5}, {40, 0.5}}};
    // A grid line exactly on the edge is dropped here, whereas ClipSegment keeps a segment that
    // lies on one.
    QTest::newRow("40.5 x 20.5: lines at 40.5 and 20.5 on the edges")
        << QSizeF(40.5, 20.5)
        << QList<QPolygonF> {{{0.5, 0.5}, {0.5, 20.5}}, {{20.5, 0.5}, {20.5, 20.5}}, {{0.5, 0.5}, {40.5, 0.5}}};
    // Half a unit more than 40.5 and 20.5 brings the outer lines inside, so all 3 + 2 appear.
    QTest::newRow("41 x 21: inside") << QSizeF(41, 21)
                                     << QList<QPolygonF> {{{0.5, 0.5}, {0.5, 21}}, {{20.5, 0.5}, {20.5, 21}},
                                            {{40.5, 0.5}, {40.5, 21}}, {{0.5, 0.5}, {41, 0.5}},
                                            {{0.5, 20.5}, {41, 20.5}}};
    QTest::newRow("no area") << QSizeF(0, 20) << QList<QPolygonF> {};
}

void TestGeometry::plotterGrid()
{
    QFETCH(QSizeF, area);
    QFETCH(QList<QPolygonF>, lines);
    TPicture picture;
    picture.ShowGrid = true;
    // A colour that is partly transparent shows that the alpha value reaches the drawing
    // unchanged.
    picture.GridColor = 0x80102030;
    const TPlotterDrawing drawing = PlotterDrawing(picture, area.width(), area.height());
    QCOMPARE(Polygons(drawing.Grid.Lines), lines);
    QCOMPARE(drawing.Grid.Color, 0x80102030u);
    // The same picture and area as before, so only the switch can account for the missing lines.
    picture.ShowGrid = false;
    QVERIFY(PlotterDrawing(picture, area.width(), area.height()).Grid.Lines.empty());
}

void TestGeometry::plotterCurve_data()
{
    QTest::addColumn<double>("c");
    QTest::addColumn<bool>("inside");
    // The row's name gives the slider's value, and c is a tenth of it.
    QTest::newRow("视距 50: the star inside the area") << 5.0 << true;
    QTest::newRow("视距 100: the star past the top and bottom edges") << 10.0 << false;
    QTest::newRow("视距 1") << 0.1 << true;
}

// The curve's runs on the default drawing area: the samples the screen draws, in order, and
// besides them only points on the edges, where the chords were cut.
void TestGeometry::plotterCurve()
{
    QFETCH(double, c);
    QFETCH(bool, inside);
    TPicture picture;
    picture.c = c;
    const TPlotterDrawing drawing = PlotterDrawing(picture, 546, 514);
    QCOMPARE(drawing.Curve.Color, TAlphaColors::Blueviolet);
    const auto samples = CurvePoints(picture.a, picture.b, c, {273, 257});
    if (inside) {
        QCOMPARE(drawing.Curve.Lines.size(), 1u);
        // With nothing cut, the curve is one run with all the samples in it, none added, dropped
        // or moved.
        QCOMPARE(Polygon(drawing.Curve.Lines[0]), Polygon(TPolyline(samples.begin(), samples.end())));
        return;
    }
    QVERIFY(drawing.Curve.Lines.size() > 1);
    // Comparing floats exactly is intended: a cut end must have the edge's own coordinate and not
    // one close to it.
    const auto onEdge = [](TPointF Point) {
        return Point.X == 0 || Point.X == 546 || Point.Y == 0 || Point.Y == 514;
    };
    // One list holds the samples strictly inside, the other the drawn points that are not on an
    // edge. A sample exactly on an edge is in neither, so it cannot upset the comparison.
    TPolyline inner, kept;
    for (const TPointF &sample : samples)
        if (sample.X > 0 && sample.X < 546 && sample.Y > 0 && sample.Y < 514)
            inner.push_back(sample);
    int cuts = 0;
    for (const TPolyline &line : drawing.Curve.Lines) {
        QVERIFY(line.size() >= 2);
        for (const TPointF &point : line) {
            QVERIFY(point.X >= 0 && point.X <= 546 && point.Y >= 0 && point.Y <= 514);
            if (onEdge(point))
                ++cuts;
            else
                kept.push_back(point);
        }
        // A run starts and ends where the curve does or on an edge.
        QVERIFY(onEdge(line.front()) || (line.front() == samples.front()));
        QVERIFY(onEdge(line.back()) || (line.back() == samples.back()));
    }
    QCOMPARE(Polygon(kept), Polygon(inner));
    // N runs have 2N ends, and at most two of these are the curve's own start and finish. The
    // others are cuts, so three runs need at least four edge points.
    QVERIFY(cuts >= 2 * int(drawing.Curve.Lines.size()) - 2);
}

void TestGeometry::floatToStr_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    // Naming the locales keeps the results independent of the settings of the machine.
    const QString c = QStringLiteral("C"), german = QStringLiteral("de_DE");
    QTest::newRow("whole: 15") << 15.f << c << "15";
    QTest::newRow("whole: 20") << 20.f << c << "20";
    QTest::newRow("whole: 50") << 50.f << c << "50";
    QTest::newRow("zero") << 0.f << c << "0";
    QTest::newRow("hundred, no separator") << 100.f << german << "100";
    // A float cannot hold 15.333 exactly. The text shows the value it does hold, to 15 significant
    // digits.
    QTest::newRow("single nearest 15.333") << 15.333f << c << "15.3330001831055";
    QTest::newRow("comma locale") << 15.333f << german << "15,3330001831055";
    // Rounding to fewer digits would turn this into 30 and hide that the value is not whole.
    QTest::newRow("just below a whole number") << std::nextafter(30.f, 0.f) << c << "29.9999980926514";
    QTest::newRow("just above a whole number") << std::nextafter(15.f, 16.f) << c << "15.0000009536743";
    QTest::newRow("smallest fraction above 1") << std::nextafter(1.f, 2.f) << c << "1.00000011920929";
    // The difference is 2 to the power of -23. Leading zeros do not count as significant, so 15
    // digits still follow them.
    QTest::newRow("tiny, no exponent") << std::nextafter(1.f, 2.f) - 1.f << c << "0.000000119209289550781";
    QTest::newRow("a quarter") << 0.25f << c << "0.25";
}

void TestGeometry::floatToStr()
{
    QFETCH(float, value);
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QCOMPARE(FloatToStr(value, QLocale(locale)), text);
}

// This main creates no application object, so code that needs widgets or an event loop cannot be
// tested here.
QTEST_APPLESS_MAIN(TestGeometry)
#include "test_geometry.moc"
