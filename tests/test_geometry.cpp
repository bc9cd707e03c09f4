// Pure logic: the curve's points, the grid's lines, and value-to-text, to exact figures.
#include "FloatToStr.h"
#include "Geometry.h"

#include <QTest>

#include <cmath>


class TestGeometry : public QObject {
    Q_OBJECT
private slots:
    void curvePointsAtDefaults_data();
    void curvePointsAtDefaults();
    void zeroAIsACircleOfRadiusBC();
    void gridLines_data();
    void gridLines();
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
    QTest::newRow("second") << 1 << 330.844 << 185.554;
    QTest::newRow("third") << 2 << 415.175 << 224.442;
    QTest::newRow("last") << 628 << 336.569 << 216.257;
}

void TestGeometry::curvePointsAtDefaults()
{
    QFETCH(int, i);
    QFETCH(double, x);
    QFETCH(double, y);
    const TPointD point = CurvePoint(i, 15, 0.2, 5, {273, 257});
    QVERIFY2(std::abs(point.X - x) < 1e-3, qPrintable(QString::number(point.X, 'f', 6)));
    QVERIFY2(std::abs(point.Y - y) < 1e-3, qPrintable(QString::number(point.Y, 'f', 6)));
}

void TestGeometry::zeroAIsACircleOfRadiusBC()
{
    const double b = 0.37, c = 8.5;
    for (int i = 0; i < CurveSamples; ++i) {
        const TPointD point = CurvePoint(i, 0, b, c, {100, 50});
        const double t = i * M_PI / 180;
        QCOMPARE(point.X, 100 + c * b * std::cos(t));
        QCOMPARE(point.Y, 50 + c * b * std::sin(t));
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
    QTest::newRow("exactly on a line 40 x 20") << 40.f << 20.f << 3 << 2;
    QTest::newRow("no cap at 101 lines") << 3000.f << 2500.f << 151 << 126;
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
    QCOMPARE(int(lines.size()), verticals + horizontals);
    for (int i = 0; i < verticals; ++i) {
        const TLineF &line = lines[i];
        QCOMPARE(line.Pt1.X, i * 20 + 0.5f);
        QCOMPARE(line.Pt2.X, i * 20 + 0.5f);
        QCOMPARE(line.Pt1.Y, 0.5f);
        QCOMPARE(line.Pt2.Y, height);
    }
    for (int i = 0; i < horizontals; ++i) {
        const TLineF &line = lines[verticals + i];
        QCOMPARE(line.Pt1.Y, i * 20 + 0.5f);
        QCOMPARE(line.Pt2.Y, i * 20 + 0.5f);
        QCOMPARE(line.Pt1.X, 0.5f);
        QCOMPARE(line.Pt2.X, width);
    }
}

void TestGeometry::floatToStr_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    const QString c = QStringLiteral("C"), german = QStringLiteral("de_DE");
    QTest::newRow("whole: 15") << 15.f << c << "15";
    QTest::newRow("whole: 20") << 20.f << c << "20";
    QTest::newRow("whole: 50") << 50.f << c << "50";
    QTest::newRow("zero") << 0.f << c << "0";
    QTest::newRow("hundred, no separator") << 100.f << german << "100";
    QTest::newRow("single nearest 15.333") << 15.333f << c << "15.3330001831055";
    QTest::newRow("comma locale") << 15.333f << german << "15,3330001831055";
    QTest::newRow("just below a whole number") << std::nextafter(30.f, 0.f) << c << "29.9999980926514";
    QTest::newRow("just above a whole number") << std::nextafter(15.f, 16.f) << c << "15.0000009536743";
    QTest::newRow("smallest fraction above 1") << std::nextafter(1.f, 2.f) << c << "1.00000011920929";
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

QTEST_APPLESS_MAIN(TestGeometry)
#include "test_geometry.moc"
