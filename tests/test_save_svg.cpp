// The SVG documents, on Qt's offscreen platform: the screen's SVG canvas against the redraw
// routine's own calls and its grid rendered 1:1 against the screen, and the plotter's SVG, its
// layers and paths as a plotter, an independent renderer and Inkscape read them.
#include "SaveFixture.h"
#include "Geometry.h"
#include "ImageCanvas.h"
#include "PictureCommands.h"
#include "RunCommand.h"
#include "ScratchFiles.h"
#include "SvgCanvas.h"
#include "SvgReading.h"
#include "TestMain.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QPolygonF>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

class TestSaveSvg : public QObject {
    Q_OBJECT
private slots:
    void svgHoldsTheRedrawsCalls_data();
    void svgHoldsTheRedrawsCalls();
    void svgNumbersIgnoreTheLocale();

    void svgGridMatchesTheScreenAtOneToOne_data();
    void svgGridMatchesTheScreenAtOneToOne();

    void plotterSvgIsForPlotters_data();
    void plotterSvgIsForPlotters();
    void plotterSvgRendersTheChords();
    void plotterSvgLayersInInkscape();
};

void TestSaveSvg::svgHoldsTheRedrawsCalls_data()
{
    QTest::addColumn<bool>("grid");
    QTest::addColumn<uint>("curveColour");
    QTest::addColumn<uint>("backgroundColour");
    QTest::newRow("default picture") << false << uint(TAlphaColors::Blueviolet) << uint(TAlphaColors::Black);
    QTest::newRow("grid, translucent colours") << true << 0x80FF0000u << 0x40102030u;
}

// The document holds the background and exactly the redraw's lines, at its coordinates, with its
// colours and dotted dash: nothing of the picture is computed twice.
void TestSaveSvg::svgHoldsTheRedrawsCalls()
{
    QFETCH(bool, grid);
    QFETCH(uint, curveColour);
    QFETCH(uint, backgroundColour);
    TPicture picture;
    picture.ShowGrid = grid;
    picture.CurveColor = curveColour;
    picture.BackgroundColor = backgroundColour;
    TRecordingCanvas recorder(714, 514);
    DrawPicture(recorder, picture);
    TSvgCanvas svg({714, 514}, {546, 514}, QStringLiteral("星 & <形>"), QStringLiteral("说明"));
    DrawPicture(svg, picture);

    const QList<TElement> elements = Elements(svg.Document());
    QCOMPARE(elements.value(0).Name, "svg");
    QCOMPARE(Text(elements[0], "viewBox"), "0 0 546 514");
    QCOMPARE(Text(elements[0], "width"), "546");
    QCOMPARE(elements.value(1).Text, "星 & <形>");
    QCOMPARE(elements.value(2).Text, "说明");
    const TElement &background = elements.value(3);
    QCOMPARE(background.Name, "rect");
    QCOMPARE(Text(background, "width"), "546");
    QCOMPARE(Text(background, "fill"), QColor::fromRgba(backgroundColour).name());
    QCOMPARE(
        Attribute(background, "fill-opacity") * 255, qAlpha(backgroundColour) == 255 ? 0 : qAlpha(backgroundColour));

    const auto lines = recorder.Lines();
    QCOMPARE(lines.size(), grid ? 628u + 28 + 26 : 628u);
    TElement group;
    size_t line = 0;
    for (const TElement &element : elements.mid(4)) {
        if (element.Name == "g") {
            group = element;
            continue;
        }
        QCOMPARE(element.Name, "line");
        QVERIFY(line < lines.size());
        const auto &expected = lines[line++];
        QCOMPARE(Attribute(element, "x1"), expected.Pt1.X);
        QCOMPARE(Attribute(element, "y1"), expected.Pt1.Y);
        QCOMPARE(Attribute(element, "x2"), expected.Pt2.X);
        QCOMPARE(Attribute(element, "y2"), expected.Pt2.Y);
        QCOMPARE(Text(group, "stroke"), QColor::fromRgba(expected.Stroke.Color).name());
        QCOMPARE(Text(group, "stroke-dasharray"), "1 1");
        QCOMPARE(Text(group, "stroke-dashoffset"), "0.5");
        QCOMPARE(Text(group, "stroke-width"), "1");
        const int alpha = qAlpha(expected.Stroke.Color);
        QCOMPARE(qRound(Attribute(group, "stroke-opacity") * 255), alpha == 255 ? 0 : alpha);
    }
    QCOMPARE(line, lines.size());
}

void TestSaveSvg::svgNumbersIgnoreTheLocale()
{
    QLocale::setDefault(QLocale(QLocale::German));
    TPicture picture;
    picture.b = 0.37;
    TSvgCanvas svg({714, 514}, {546, 514});
    DrawPicture(svg, picture);
    QLocale::setDefault(QLocale::c());
    QVERIFY(svg.Document().contains("x1=\"") && svg.Document().contains('.'));
    QVERIFY(!QRegularExpression("\"[-0-9]+,[0-9]").match(QString::fromUtf8(svg.Document())).hasMatch());
}

void TestSaveSvg::svgGridMatchesTheScreenAtOneToOne_data()
{
    QTest::addColumn<QString>("renderer");
    QTest::newRow("rsvg-convert") << "rsvg-convert";
    QTest::newRow("inkscape") << "inkscape";
}

// The grid's dots where the screen has them: the SVG rendered 1:1 against the screen's picture at
// scale 1, with the curve left transparent so that only the grid shows.
void TestSaveSvg::svgGridMatchesTheScreenAtOneToOne()
{
    QFETCH(QString, renderer);
    if (QStandardPaths::findExecutable(renderer).isEmpty())
        QSKIP(qPrintable(renderer + " is not installed"));
    TPicture picture;
    picture.ShowGrid = true;
    picture.CurveColor = 0x00000000;
    TSvgCanvas svg({714, 514}, {546, 514});
    DrawPicture(svg, picture);
    TImageCanvas screen;
    screen.SetGeometry({714, 514}, {546, 514}, 1);
    DrawPicture(screen, picture);
    QTemporaryDir dir;
    const QString source = dir.filePath("grid.svg"), rendered = dir.filePath("grid.png");
    QFile file(source);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(svg.Document()) == svg.Document().size());
    file.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", dir.path());   // inkscape keeps its preferences there
    QProcess process;
    process.setProcessEnvironment(environment);
    if (renderer == "rsvg-convert")
        process.start(renderer, {"-o", rendered, source});
    else
        process.start(renderer, {"--export-type=png", "--export-filename=" + rendered, source});
    QVERIFY(process.waitForFinished(120000));
    QCOMPARE(process.exitCode(), 0);
    const QImage vector = Pixels(QImage(rendered));
    const QImage expected = Pixels(screen.Image());
    QCOMPARE(vector.size(), expected.size());
    int differing = 0, dots = 0;
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x) {
            const QRgb a = vector.pixel(x, y), b = expected.pixel(x, y);
            dots += b != 0xFF000000;
            differing += std::abs(qRed(a) - qRed(b)) > 8 || std::abs(qGreen(a) - qGreen(b)) > 8
                || std::abs(qBlue(a) - qBlue(b)) > 8;
        }
    QVERIFY(dots > 1000);
    if (differing != 0) {
        vector.save(QDir::current().filePath(renderer + "-grid-seen.png"));
        expected.save(QDir::current().filePath(renderer + "-grid-expected.png"));
    }
    QVERIFY2(differing == 0, qPrintable(QString("%1 of %2 pixels differ").arg(differing).arg(vector.width() * vector.height())));
}

namespace {
// The form's picture at 视距 Distance, with the grid or not, and the curve's colour, saved for a
// plotter in Dir: the file's path.
QString SaveForAPlotter(TSaveFixture &Fixture, const QTemporaryDir &Dir, float Distance, bool Grid = false,
    TAlphaColor CurveColour = TAlphaColors::Blueviolet)
{
    Fixture.Form.ComboColorBox2->SetColor(CurveColour);
    Fixture.Form.CheckBox1->setChecked(Grid);
    Fixture.Form.TrackBar3->SetValue(Distance);
    Fixture.Form.Button3Click(nullptr);   // the colour picked drawn too
    const QString file = Dir.filePath("plotter.svg");
    return Fixture.Commands().SavePicture(file, TPictureCommands::PlotterSvg) ? file : QString();
}

bool InsideTheArea(QPointF Point)
{
    return Point.x() >= 0 && Point.x() <= 546 && Point.y() >= 0 && Point.y() <= 514;
}
} // namespace

void TestSaveSvg::plotterSvgIsForPlotters_data()
{
    QTest::addColumn<float>("distance");
    QTest::addColumn<bool>("grid");
    QTest::addColumn<uint>("curveColour");
    QTest::addColumn<int>("runs");   // the curve's paths; 0 for more than one
    QTest::newRow("default picture: the star inside the area") << 50.f << false << uint(TAlphaColors::Blueviolet) << 1;
    QTest::newRow("视距 100, grid, translucent curve: cut at the edges") << 100.f << true << 0x80FF0000u << 0;
}

// Sized in millimetres, the lines solid in an Inkscape layer for each kind, no background, every
// point inside the drawing area; and the screen's SVG's title, description and settings record.
void TestSaveSvg::plotterSvgIsForPlotters()
{
    QFETCH(float, distance);
    QFETCH(bool, grid);
    QFETCH(uint, curveColour);
    QFETCH(int, runs);
    TSaveFixture f;
    QTemporaryDir dir;
    const QString path = SaveForAPlotter(f, dir, distance, grid, curveColour);
    QVERIFY(!path.isEmpty());
    const QByteArray bytes = Contents(path);
    const TPlotterFileRead file = ReadPlotterFile(bytes);
    QVERIFY(file.WellFormed);
    QCOMPARE(file.Width, "144.4625mm");              // 546 × 25.4 / 96
    QCOMPARE(file.Height, "135.99583333333334mm");   // 514 × 25.4 / 96
    QCOMPARE(file.ViewBox, "0 0 546 514");
    QCOMPARE(file.InkscapeNamespace, "http://www.inkscape.org/namespaces/inkscape");
    QCOMPARE(file.Dashed, QStringList());
    QCOMPARE(file.Others, QStringList());

    QVERIFY(f.Commands().SavePicture(dir.filePath("screen.svg"), TPictureCommands::Svg));
    const QList<TElement> plotter = Elements(bytes), screen = Elements(Contents(dir.filePath("screen.svg")));
    for (int i = 1; i <= 4; ++i) {
        QCOMPARE(plotter.value(i).Name, QStringList({"", "title", "desc", "metadata", "settings"}).at(i));
        QCOMPARE(plotter.value(i).Name, screen.value(i).Name);
        QCOMPARE(plotter.value(i).Text, screen.value(i).Text);
    }

    QCOMPARE(file.Layers.size(), grid ? 2 : 1);
    const TPlotterLayerRead &curve = file.Layers.last();
    for (const TPlotterLayerRead &layer : file.Layers) {
        QCOMPARE(layer.GroupMode, "layer");
        QCOMPARE(layer.Attributes.value("fill").toString(), "none");
        QCOMPARE(layer.Attributes.value("stroke-width").toString(), "1");
        for (const QPolygonF &path : layer.Paths) {
            QVERIFY(path.size() >= 2);
            for (const QPointF &point : path)
                QVERIFY2(InsideTheArea(point), qPrintable(QString("%1, %2").arg(point.x()).arg(point.y())));
        }
    }
    QCOMPARE(curve.Label, "曲线");
    QCOMPARE(curve.Attributes.value("stroke").toString(), QColor::fromRgba(curveColour).name());
    QCOMPARE(qRound(curve.Attributes.value("stroke-opacity").toDouble() * 255),
        qAlpha(curveColour) == 255 ? 0 : qAlpha(curveColour));
    if (runs > 0)
        QCOMPARE(curve.Paths.size(), runs);
    else
        QVERIFY(curve.Paths.size() > 1);
    if (runs == 1) {
        // The samples the screen draws, one stroke through them all.
        const auto samples = CurvePoints(15, 0.2, 5, {273, 257});
        QCOMPARE(curve.Paths[0].size(), CurveSamples);
        for (int i = 0; i < CurveSamples; ++i) {
            QCOMPARE(float(curve.Paths[0][i].x()), samples[size_t(i)].X);
            QCOMPARE(float(curve.Paths[0][i].y()), samples[size_t(i)].Y);
        }
    }
    if (grid) {
        // Below the curve, 28 vertical lines and 26 horizontal ones.
        const TPlotterLayerRead &gridLayer = file.Layers.first();
        QCOMPARE(gridLayer.Label, "网格");
        QVERIFY(gridLayer.Id != curve.Id && !gridLayer.Id.isEmpty() && !curve.Id.isEmpty());
        QCOMPARE(gridLayer.Attributes.value("stroke").toString(), "#f8f8ff");
        QCOMPARE(gridLayer.Paths.size(), 28 + 26);
        QCOMPARE(gridLayer.Paths.first(), QPolygonF({{0.5, 0.5}, {0.5, 514}}));
        QCOMPARE(gridLayer.Paths.last(), QPolygonF({{0.5, 500.5}, {546, 500.5}}));
    }
}

// Rendered 1:1 by an independent renderer, the lines are where the curve's chords are: at 视距
// 100, every point of a chord inside the drawing area is inked, and the corners, which the star
// does not reach, are not.
void TestSaveSvg::plotterSvgRendersTheChords()
{
    if (QStandardPaths::findExecutable("rsvg-convert").isEmpty())
        QSKIP("rsvg-convert is not installed");
    TSaveFixture f;
    QTemporaryDir dir;
    const QString path = SaveForAPlotter(f, dir, 100);
    QVERIFY(!path.isEmpty());
    const QString rendered = dir.filePath("plotter.png");
    // The size given: rsvg-convert reads 135.99583333333334mm as a 32-bit float, a hair over 514
    // units, and would add a row.
    QVERIFY(Run("rsvg-convert", {"-w", "546", "-h", "514", "-o", rendered, path}));
    const QImage image = QImage(rendered).convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(image.size(), QSize(546, 514));
    const auto samples = CurvePoints(15, 0.2, 10, {273, 257});
    int inside = 0, bare = 0;
    for (size_t i = 1; i < samples.size(); ++i)
        for (int step = 0; step <= 16; ++step) {
            const double t = step / 16.0;
            const QPointF point((1 - t) * samples[i - 1].X + t * samples[i].X,
                (1 - t) * samples[i - 1].Y + t * samples[i].Y);
            if (point.x() < 0 || point.x() >= 546 || point.y() < 0 || point.y() >= 514)
                continue;
            ++inside;
            bare += qAlpha(image.pixel(int(point.x()), int(point.y()))) == 0;
        }
    QVERIFY(inside > 5000);
    QCOMPARE(bare, 0);
    // No background: the corners, beyond the star's reach, are transparent.
    for (const QPoint corner : {QPoint(0, 0), QPoint(545, 0), QPoint(0, 513), QPoint(545, 513)})
        QCOMPARE(qAlpha(image.pixel(corner)), 0);
}

// Inkscape reads the layers and their paths, each inside the page (its box takes in half the
// stroke's width beyond the points, which lie on the edges at most).
void TestSaveSvg::plotterSvgLayersInInkscape()
{
    if (QStandardPaths::findExecutable("inkscape").isEmpty())
        QSKIP("inkscape is not installed");
    TSaveFixture f;
    QTemporaryDir dir;
    const QString path = SaveForAPlotter(f, dir, 100, true);
    QVERIFY(!path.isEmpty());
    const TPlotterFileRead file = ReadPlotterFile(Contents(path));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", dir.path());   // inkscape keeps its preferences there
    QProcess inkscape;
    inkscape.setProcessEnvironment(environment);
    inkscape.start("inkscape", {"--query-all", path});
    QVERIFY(inkscape.waitForFinished(120000));
    QCOMPARE(inkscape.exitCode(), 0);
    // id,x,y,width,height: the root, the two layers, their paths.
    const QStringList rows = QString::fromUtf8(inkscape.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    QStringList ids;
    for (const QString &row : rows) {
        const QStringList fields = row.split(',');
        QCOMPARE(fields.size(), 5);
        ids << fields[0];
        const QRectF box(fields[1].toDouble(), fields[2].toDouble(), fields[3].toDouble(), fields[4].toDouble());
        QVERIFY2(QRectF(-0.5, -0.5, 547, 515).contains(box), qPrintable(row));
    }
    QVERIFY2(ids.contains(file.Layers[0].Id) && ids.contains(file.Layers[1].Id), qPrintable(ids.join(' ')));
    QCOMPARE(rows.size(), 1 + 2 + file.Layers[0].Paths.size() + file.Layers[1].Paths.size());
}

APPLICATION_TEST_MAIN(TestSaveSvg)
#include "test_save_svg.moc"
