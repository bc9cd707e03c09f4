// Keeping the picture, on Qt's offscreen platform: the SVG canvas against the redraw routine's
// own calls, the saved files and their metadata, the file types, the commands' state and menu,
// the clipboard, and saving that fails (a read-only folder, a full disk, a file that cannot be
// replaced, a name too long) without harm.
#include "SaveFixture.h"
#include "Geometry.h"
#include "PictureCommands.h"
#include "PictureFile.h"
#include "SvgCanvas.h"
#include "TestMain.h"
#include "Unprivileged.h"

#include "ImageCanvas.h"

#include <QAccessible>
#include <QAction>
#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QImageWriter>
#include <QPolygonF>
#include <QLibraryInfo>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <sys/resource.h>
#include <unistd.h>

using TCall = TRecordingCanvas::TCall;

namespace {
// The SVG's elements in order: name and attributes.
struct TElement {
    QString Name;
    QXmlStreamAttributes Attributes;
    QString Text;
};
QList<TElement> Elements(const QByteArray &Svg)
{
    QList<TElement> elements;
    QXmlStreamReader reader(Svg);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement)
            elements.append({reader.name().toString(), reader.attributes(), {}});
        else if (reader.isCharacters() && !reader.isWhitespace() && !elements.isEmpty())
            elements.last().Text += reader.text();
    }
    if (reader.hasError())
        qWarning() << "not well-formed:" << reader.errorString();
    return elements;
}

float Attribute(const TElement &Element, const char *Name)
{
    return Element.Attributes.value(QLatin1String(Name)).toFloat();
}
QString Text(const TElement &Element, const char *Name)
{
    return Element.Attributes.value(QLatin1String(Name)).toString();
}

// The pixels alone, whatever the image's format and device-pixel ratio.
QImage Pixels(QImage Image)
{
    Image.setDevicePixelRatio(1);
    return Image.convertToFormat(QImage::Format_RGB32);
}

// Runs a command; true if it succeeded.
bool Run(const QString &Program, const QStringList &Arguments)
{
    QProcess process;
    process.start(Program, Arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A small tmpfs of the test's own, unmounted by the destructor.
struct TScratchMount {
    // No size: no mount.
    explicit TScratchMount(const QString &Size)
        : Path(Dir.path() + "/mnt")
    {
        Mounted = !Size.isEmpty() && QDir().mkpath(Path)
            && Run("mount", {"-t", "tmpfs", "-o", "size=" + Size, "tmpfs", Path});
    }
    ~TScratchMount()
    {
        if (Mounted)
            Run("umount", {Path});
    }
    QTemporaryDir Dir;
    QString Path;
    bool Mounted = false;
};

QByteArray ReadAll(const QString &File)
{
    QFile file(File);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What a plotter's SVG holds, read with its namespaces: the root's size, the layers in order with
// their paths' points, and what a plotter should not be given.
struct TPlotterLayerRead {
    QString Label, GroupMode, Id;
    QXmlStreamAttributes Attributes;
    QList<QPolygonF> Paths;
};
struct TPlotterFileRead {
    QString Width, Height, ViewBox, InkscapeNamespace;
    QList<TPlotterLayerRead> Layers;
    QStringList Dashed;   // elements with a dash array
    QStringList Others;   // shapes that are not a layer's paths, paths of more than one stroke
    bool WellFormed = false;
};
TPlotterFileRead ReadPlotterFile(const QByteArray &Svg)
{
    const QString inkscape = QStringLiteral("http://www.inkscape.org/namespaces/inkscape");
    const QStringList shapes {"path", "line", "polyline", "polygon", "rect", "circle", "ellipse", "image", "use",
        "text", "clipPath", "mask"};
    TPlotterFileRead file;
    QXmlStreamReader reader(Svg);
    int depth = 0, layerDepth = 0;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::EndElement) {
            if (depth-- == layerDepth)
                layerDepth = 0;
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        ++depth;
        const QXmlStreamAttributes attributes = reader.attributes();
        const QString name = reader.name().toString();
        if (attributes.hasAttribute("stroke-dasharray"))
            file.Dashed << name;
        if (depth == 1) {
            file.Width = attributes.value("width").toString();
            file.Height = attributes.value("height").toString();
            file.ViewBox = attributes.value("viewBox").toString();
            for (const QXmlStreamNamespaceDeclaration &declaration : reader.namespaceDeclarations())
                if (declaration.prefix() == QLatin1String("inkscape"))
                    file.InkscapeNamespace = declaration.namespaceUri().toString();
        } else if (name == "g" && attributes.hasAttribute(inkscape, "groupmode")) {
            file.Layers.append({attributes.value(inkscape, "label").toString(),
                attributes.value(inkscape, "groupmode").toString(), attributes.value("id").toString(), attributes, {}});
            layerDepth = depth;
        } else if (name == "path" && layerDepth > 0 && depth == layerDepth + 1) {
            // "M x y L x y x y ...": one stroke from the first point.
            QStringList words = attributes.value("d").toString().split(' ', Qt::SkipEmptyParts);
            const bool oneStroke = words.value(0) == "M" && words.value(3) == "L" && words.count("M") == 1
                && words.count("L") == 1 && words.size() % 2 == 0;
            if (!oneStroke)
                file.Others << "path " + attributes.value("d").toString().left(40);
            words.removeAll("M");
            words.removeAll("L");
            QPolygonF points;
            for (qsizetype i = 0; i + 1 < words.size(); i += 2)
                points << QPointF(words[i].toDouble(), words[i + 1].toDouble());
            file.Layers.last().Paths << points;
        } else if (shapes.contains(name)) {
            file.Others << name;
        }
    }
    file.WellFormed = !reader.hasError();
    return file;
}

QMessageBox *MessageBox(QWidget &Form)
{
    const auto boxes = Form.findChildren<QMessageBox *>();
    for (QMessageBox *box : boxes)
        if (box->isVisible())
            return box;
    return nullptr;
}
}   // namespace

class TestSave : public QObject {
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

    void savesEachFileType_data();
    void savesEachFileType();
    void extensionDecides_data();
    void extensionDecides();
    void webpWithoutThePlugin();
    void suggestedNameSaysWhatThePictureIs();
    void dialogListsTheSizesAndSavesWithoutBlocking();
    void dialogSavesForAPlotter();
    void suggestedNameFollowsTheType_data();
    void suggestedNameFollowsTheType();
    void windowWorksDuringASave();
    void cancelLeavesNothing();
    void closingDuringASaveLeavesNothing();
    void nameCompletedByTheProgramAsksBeforeReplacing();

    void commandsNeedAPicture();
    void menuShowsTheDrawingAreasActions();
    void copyPutsBothTypesOnTheClipboard();

    void failureKeepsTheOldFileAndGoesOn_data();
    void failureKeepsTheOldFileAndGoesOn();
    void outOfMemoryKeepsTheOldFile_data();
    void outOfMemoryKeepsTheOldFile();
    void encoderFailureKeepsTheOldFile();
    void impossibleSizeIsRefusedBeforeStarting();
};

void TestSave::svgHoldsTheRedrawsCalls_data()
{
    QTest::addColumn<bool>("grid");
    QTest::addColumn<uint>("curveColour");
    QTest::addColumn<uint>("backgroundColour");
    QTest::newRow("default picture") << false << uint(TAlphaColors::Blueviolet) << uint(TAlphaColors::Black);
    QTest::newRow("grid, translucent colours") << true << 0x80FF0000u << 0x40102030u;
}

// The document holds the background and exactly the redraw's lines, at its coordinates, with its
// colours and dotted dash: nothing of the picture is computed twice.
void TestSave::svgHoldsTheRedrawsCalls()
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

void TestSave::svgNumbersIgnoreTheLocale()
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

void TestSave::savesEachFileType_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<int>("factor");   // of the screen's size
    using T = TPictureCommands;
    QTest::newRow("PNG as on screen") << "星形 图片.png" << int(T::PngAsOnScreen) << QByteArray("png") << 1;
    QTest::newRow("PNG twice") << "star.png" << int(T::PngTwice) << QByteArray("png") << 2;
    QTest::newRow("PNG four times") << "star.PNG" << int(T::PngFourTimes) << QByteArray("png") << 4;
    QTest::newRow("SVG") << "星形 图片.svg" << int(T::Svg) << QByteArray("svg") << 1;
    QTest::newRow(".svg with a PNG type") << "star.svg" << int(T::PngTwice) << QByteArray("svg") << 1;
    QTest::newRow(".png with the SVG type") << "star.png" << int(T::Svg) << QByteArray("png") << 1;
    QTest::newRow("plotter SVG") << "星形 图片.svg" << int(T::PlotterSvg) << QByteArray("plotter") << 1;
    QTest::newRow(".SVG with the plotter type") << "star.SVG" << int(T::PlotterSvg) << QByteArray("plotter") << 1;
    QTest::newRow(".png with the plotter type") << "star.png" << int(T::PlotterSvg) << QByteArray("png") << 1;
}

void TestSave::savesEachFileType()
{
    QFETCH(QString, name);
    QFETCH(int, type);
    QFETCH(QByteArray, format);
    QFETCH(int, factor);
    TSaveFixture f;
    QTemporaryDir dir;
    const QString file = dir.filePath(name);
    QVERIFY(f.Commands().SavePicture(file, TPictureCommands::TFileType(type)));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {name});
    QFile saved(file);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    if (format == "svg" || format == "plotter") {
        QVERIFY(bytes.startsWith("<?xml"));
        const QList<TElement> elements = Elements(bytes);
        QCOMPARE(elements.value(1).Text, "外旋轮线星形");
        QVERIFY(elements.value(2).Text.contains("a = 15，b = 0.2，c = 5，网格颜色 #FFF8F8FF，绘图颜色 #FF8A2BE2，"
                                                "背景颜色 #FF000000，不显示网格"));
        QVERIFY(elements.value(2).Text.contains("epitrochoid " PROJECT_VERSION));
        const auto count = [&](const char *Name) {
            return std::count_if(elements.cbegin(), elements.cend(), [&](const TElement &e) { return e.Name == Name; });
        };
        // The screen's dotted chords, or the plotter's one run of them.
        QCOMPARE(count("line"), format == "svg" ? 628 : 0);
        QCOMPARE(count("path"), format == "svg" ? 0 : 1);
        return;
    }
    QImage image;
    QVERIFY(image.loadFromData(bytes, "png"));
    // The picture the program draws at that ratio; at the screen's, the one it shows.
    QCOMPARE(image.size(), QSize(546, 514) * factor);
    TImageCanvas canvas;
    canvas.SetGeometry({714, 514}, {546, 514}, factor);
    DrawPicture(canvas, f.Form.Picture());
    QCOMPARE(Pixels(image), Pixels(canvas.Image()));
    if (factor == 1)
        QCOMPARE(Pixels(image), Pixels(f.Form.PaintBox1->Picture()));
    QCOMPARE(image.text("Title"), "外旋轮线星形");
    QCOMPARE(image.text("Description"),
        "a = 15，b = 0.2，c = 5，网格颜色 #FFF8F8FF，绘图颜色 #FF8A2BE2，背景颜色 #FF000000，不显示网格");
    QCOMPARE(image.text("Software"), "epitrochoid " PROJECT_VERSION);
    // The texts come before the image data, where a reader that stops there finds them.
    QVERIFY(bytes.indexOf("tEXtTitle") < 0 || bytes.indexOf("tEXtTitle") < bytes.indexOf("IDAT"));
    QVERIFY(bytes.indexOf("iTXtDescription") > 0 && bytes.indexOf("iTXtDescription") < bytes.indexOf("IDAT"));
    QVERIFY(bytes.indexOf("tEXtSoftware") > 0 && bytes.indexOf("tEXtSoftware") < bytes.indexOf("IDAT"));
}

void TestSave::extensionDecides_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("written");   // the file's name, none if nothing may be written
    QTest::addColumn<QByteArray>("magic");   // how the file starts
    QTest::addColumn<int>("factor");
    using T = TPictureCommands;
    QTest::newRow(".png") << "a.png" << int(T::PngTwice) << "a.png" << QByteArray("\x89PNG") << 2;
    QTest::newRow(".svg with a PNG type") << "a.svg" << int(T::PngFourTimes) << "a.svg" << QByteArray("<?xml") << 0;
    QTest::newRow(".jpg with a PNG type") << "a.jpg" << int(T::PngAsOnScreen) << "a.jpg" << QByteArray("\xFF\xD8\xFF") << 1;
    QTest::newRow(".JPG at twice") << "a.JPG" << int(T::PngTwice) << "a.JPG" << QByteArray("\xFF\xD8\xFF") << 2;
    QTest::newRow(".jpeg with the SVG type") << "a.jpeg" << int(T::Svg) << "a.jpeg" << QByteArray("\xFF\xD8\xFF") << 1;
    QTest::newRow(".bmp") << "a.bmp" << int(T::PngAsOnScreen) << "a.bmp" << QByteArray("BM") << 1;
    QTest::newRow(".webp") << "a.webp" << int(T::PngAsOnScreen) << "a.webp" << QByteArray("RIFF") << 1;
    QTest::newRow(".TIFF") << "a.TIFF" << int(T::PngAsOnScreen) << "a.TIFF" << QByteArray("II*") << 1;
    QTest::newRow(".xyz: refused") << "a.xyz" << int(T::PngAsOnScreen) << "" << QByteArray() << 0;
    QTest::newRow(".png.txt: refused") << "a.png.txt" << int(T::PngAsOnScreen) << "" << QByteArray() << 0;
    QTest::newRow("none, a PNG type") << "a" << int(T::PngFourTimes) << "a.png" << QByteArray("\x89PNG") << 4;
    QTest::newRow("none, the SVG type") << "a" << int(T::Svg) << "a.svg" << QByteArray("<?xml") << 0;
    QTest::newRow("none, the plotter type") << "a" << int(T::PlotterSvg) << "a.svg" << QByteArray("<?xml") << 0;
    QTest::newRow(".jpg with the plotter type") << "a.jpg" << int(T::PlotterSvg) << "a.jpg" << QByteArray("\xFF\xD8\xFF") << 1;
}

// Each file is what its extension says; a raster one has the size of the PNG type chosen.
void TestSave::extensionDecides()
{
    QFETCH(QString, name);
    QFETCH(int, type);
    QFETCH(QString, written);
    QFETCH(QByteArray, magic);
    QFETCH(int, factor);
    const QString format = QFileInfo(written).suffix().toLower();
    if ((format == "webp" || format == "tiff") && !QImageWriter::supportedImageFormats().contains(format.toLatin1()))
        QSKIP("Qt's image format plugins (qt6-image-formats-plugins) are not installed");
    TSaveFixture f;
    QTemporaryDir dir;
    const bool saved = f.Commands().SavePicture(dir.filePath(name), TPictureCommands::TFileType(type));
    QCOMPARE(saved, !written.isEmpty());
    if (written.isEmpty()) {
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
        QMessageBox *box = MessageBox(f.Form);
        QVERIFY(box);
        QVERIFY2(box->text().contains(".xyz") || box->text().contains(".txt"), qPrintable(box->text()));
        QVERIFY2(box->text().contains(".png、.svg、.jpg、.jpeg、.bmp"), qPrintable(box->text()));
        box->close();
        return;
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {written});
    QFile file(dir.filePath(written));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY2(bytes.startsWith(magic), bytes.left(8).toHex().constData());
    if (factor == 0)
        return;
    QImage image;
    QVERIFY(image.loadFromData(bytes));
    QCOMPARE(image.size(), QSize(546, 514) * factor);
    if (format == "jpg" || format == "jpeg") {
        // The picture's texts as comments.
        QVERIFY(bytes.contains(QStringLiteral("外旋轮线星形").toUtf8()));
        QVERIFY(bytes.contains("epitrochoid " PROJECT_VERSION));
    } else if (format != "webp") {
        // Lossless: the pixels drawn at that ratio.
        TImageCanvas canvas;
        canvas.SetGeometry({714, 514}, {546, 514}, factor);
        DrawPicture(canvas, f.Form.Picture());
        QCOMPARE(Pixels(image), Pixels(canvas.Image()));
    }
}

// Without Qt's image format plugins (the package only recommends them) a .webp is refused with a
// message, and PNG still works. Run in a child process whose Qt finds no plugins but its platform.
void TestSave::webpWithoutThePlugin()
{
    if (!qEnvironmentVariableIsSet("EPITROCHOID_TEST_NO_IMAGE_PLUGINS")) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("EPITROCHOID_TEST_NO_IMAGE_PLUGINS", "1");
        environment.insert("QT_QPA_PLATFORM_PLUGIN_PATH", QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms");
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {"webpWithoutThePlugin"});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitCode(), 0);
        return;
    }
    QVERIFY(!QImageWriter::supportedImageFormats().contains("webp"));
    TSaveFixture f;
    QTemporaryDir dir;
    QVERIFY(!f.Commands().SavePicture(dir.filePath("a.webp"), TPictureCommands::PngAsOnScreen));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    QMessageBox *box = MessageBox(f.Form);
    QVERIFY(box);
    QVERIFY2(box->text().contains("WebP") && box->text().contains("qt6-image-formats-plugins")
            && !box->text().contains(".webp、"),
        qPrintable(box->text()));
    box->close();
    QVERIFY(f.Commands().SavePicture(dir.filePath("a.png"), TPictureCommands::PngAsOnScreen));
}

void TestSave::suggestedNameSaysWhatThePictureIs()
{
    TSaveFixture f;
    QCOMPARE(f.Commands().SuggestedBaseName(), "epitrochoid-a15-b0.2-c5");
    // A decimal comma in the labels stays out of the name.
    QLocale::setDefault(QLocale(QLocale::German));
    f.Form.TrackBar2->SetValue(37);
    f.Form.TrackBar3->SetValue(25.5);
    QLocale::setDefault(QLocale::c());
    QCOMPARE(f.Commands().SuggestedBaseName(), "epitrochoid-a15-b0.37-c2.55");
    // A typed 12.3 is 12.3000001907349 in single precision: the name says 12.3.
    f.Form.TrackBar1->SetValue(12.3f);
    QCOMPARE(f.Commands().SuggestedBaseName(), "epitrochoid-a12.3-b0.37-c2.55");
    QCOMPARE(f.Commands().SuggestedFileName(TPictureCommands::PngTwice), "epitrochoid-a12.3-b0.37-c2.55@2x.png");
    QCOMPARE(f.Commands().SuggestedFileName(TPictureCommands::PngFourTimes), "epitrochoid-a12.3-b0.37-c2.55@4x.png");
}

void TestSave::dialogListsTheSizesAndSavesWithoutBlocking()
{
    TSaveFixture f;
    QTemporaryDir dir;
    f.Commands().SaveAction->trigger();   // returns at once: the dialog is window-modal, open()ed
    QFileDialog *dialog = f.Commands().Dialog();
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(dialog->windowTitle(), "图片另存为");
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    QCOMPARE(dialog->nameFilters(),
        (QStringList {"PNG 图像，546 × 514（与屏幕相同） (*.png)", "PNG 图像，1092 × 1028（2 倍） (*.png)",
            "PNG 图像，2184 × 2056（4 倍） (*.png)", "SVG 矢量图 (*.svg)", "SVG（绘图仪、切割机） (*.svg)"}));
    QCOMPARE(dialog->findChild<QLineEdit *>("fileNameEdit")->text(), "epitrochoid-a15-b0.2-c5.png");
    // The SVG type chosen: a name without an extension gets .svg.
    dialog->setDirectory(dir.path());
    dialog->selectNameFilter(dialog->nameFilters().at(3));
    emit dialog->filterSelected(dialog->nameFilters().at(3));
    dialog->findChild<QLineEdit *>("fileNameEdit")->setText("星形");
    QMetaObject::invokeMethod(dialog, "accept");
    // The dialog closes first; the picture is saved meanwhile.
    QVERIFY(!dialog->isVisible());
    QTRY_VERIFY(!f.Commands().IsSaving());
    QVERIFY(QFileInfo::exists(dir.filePath("星形.svg")));
    // Opened again, the last type stays chosen, the name follows it, and the folder is the last one.
    f.Commands().SaveAction->trigger();
    QCOMPARE(dialog->selectedNameFilter(), "SVG 矢量图 (*.svg)");
    QCOMPARE(dialog->findChild<QLineEdit *>("fileNameEdit")->text(), "epitrochoid-a15-b0.2-c5.svg");
    QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(dir.path()).canonicalPath());
    // Another size, another name: a second size does not replace the first. (The user is on the
    // list of types then: a name field with the focus keeps what it shows.)
    dialog->findChild<QComboBox *>("fileTypeCombo")->setFocus();
    dialog->selectNameFilter(dialog->nameFilters().at(1));
    emit dialog->filterSelected(dialog->nameFilters().at(1));
    QCOMPARE(dialog->findChild<QLineEdit *>("fileNameEdit")->text(), "epitrochoid-a15-b0.2-c5@2x.png");
    dialog->selectNameFilter(dialog->nameFilters().at(2));
    emit dialog->filterSelected(dialog->nameFilters().at(2));
    QCOMPARE(dialog->findChild<QLineEdit *>("fileNameEdit")->text(), "epitrochoid-a15-b0.2-c5@4x.png");
    // A name the user typed stays as it is.
    dialog->findChild<QLineEdit *>("fileNameEdit")->setText("mine.png");
    dialog->findChild<QComboBox *>("fileTypeCombo")->setFocus();
    dialog->selectNameFilter(dialog->nameFilters().at(0));
    emit dialog->filterSelected(dialog->nameFilters().at(0));
    QCOMPARE(dialog->findChild<QLineEdit *>("fileNameEdit")->text(), "mine.png");
    dialog->reject();
}

// The plotter's type, fifth: its own suggested name, and a name without an extension gets .svg.
void TestSave::dialogSavesForAPlotter()
{
    TSaveFixture f;
    QTemporaryDir dir;
    f.Commands().SaveAction->trigger();
    QFileDialog *dialog = f.Commands().Dialog();
    QCOMPARE(dialog->nameFilters().size(), 5);
    QCOMPARE(dialog->nameFilters().at(4), "SVG（绘图仪、切割机） (*.svg)");
    auto *name = dialog->findChild<QLineEdit *>("fileNameEdit");
    dialog->findChild<QComboBox *>("fileTypeCombo")->setFocus();
    for (const int type : {3, 4}) {
        dialog->selectNameFilter(dialog->nameFilters().at(type));
        emit dialog->filterSelected(dialog->nameFilters().at(type));
    }
    QCOMPARE(name->text(), "epitrochoid-a15-b0.2-c5-plotter.svg");
    dialog->setDirectory(dir.path());
    name->setText("星形");
    QMetaObject::invokeMethod(dialog, "accept");
    QTRY_VERIFY(!f.Commands().IsSaving());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList {"星形.svg"});
    const TPlotterFileRead file = ReadPlotterFile(ReadAll(dir.filePath("星形.svg")));
    QCOMPARE(file.Layers.size(), 1);
    QCOMPARE(file.Layers[0].Label, "曲线");
    // Opened again, the plotter's type stays chosen.
    f.Commands().SaveAction->trigger();
    QCOMPARE(dialog->selectedNameFilter(), dialog->nameFilters().at(4));
    QCOMPARE(name->text(), "epitrochoid-a15-b0.2-c5-plotter.svg");
    dialog->reject();
}

void TestSave::suggestedNameFollowsTheType_data()
{
    QTest::addColumn<int>("from");   // the types, in the dialog's order
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("typed");   // none: the name the dialog suggested for From
    QTest::addColumn<QString>("name");
    const QString base = "epitrochoid-a15-b0.2-c5";
    QTest::newRow("PNG 4 倍 to SVG") << 2 << 3 << QString() << base + ".svg";
    QTest::newRow("PNG 4 倍 to PNG") << 2 << 0 << QString() << base + ".png";
    QTest::newRow("PNG to PNG 2 倍") << 0 << 1 << QString() << base + "@2x.png";
    QTest::newRow("plotter's SVG to PNG") << 4 << 0 << QString() << base + ".png";
    QTest::newRow("plotter's SVG to SVG") << 4 << 3 << QString() << base + ".svg";
    QTest::newRow("SVG to plotter's SVG") << 3 << 4 << QString() << base + "-plotter.svg";
    QTest::newRow("PNG 2 倍 to PNG 4 倍") << 1 << 2 << QString() << base + "@4x.png";
    QTest::newRow("suggested for another type") << 0 << 4 << base + "@2x.png" << base + "-plotter.svg";
    // What the user typed keeps its base; Qt gives it the new type's extension.
    QTest::newRow("typed, to SVG") << 0 << 3 << "星形.png"
                                   << "星形.svg";
    QTest::newRow("typed with marks, to SVG") << 2 << 3 << "mine@4x.png"
                                              << "mine@4x.svg";
    QTest::newRow("typed, to the plotter's") << 0 << 4 << "星形.png"
                                             << "星形.svg";
    QTest::newRow("typed without an extension") << 0 << 3 << "星形"
                                                << "星形";
}

// The user moves along the list of types with the keyboard, as in the dialog.
void TestSave::suggestedNameFollowsTheType()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, typed);
    QFETCH(QString, name);
    TSaveFixture f;
    f.Commands().SaveAction->trigger();
    QFileDialog *dialog = f.Commands().Dialog();
    auto *types = dialog->findChild<QComboBox *>("fileTypeCombo");
    auto *field = dialog->findChild<QLineEdit *>("fileNameEdit");
    types->setFocus();
    const auto choose = [&](int Type) {
        while (types->currentIndex() != Type)
            QTest::keyClick(types, types->currentIndex() < Type ? Qt::Key_Down : Qt::Key_Up);
    };
    choose(from);
    QCOMPARE(field->text(), f.Commands().SuggestedFileName(TPictureCommands::TFileType(from)));
    if (!typed.isNull())
        field->setText(typed);
    choose(to);
    QCOMPARE(dialog->selectedNameFilter(), dialog->nameFilters().at(to));
    QCOMPARE(field->text(), name);
    dialog->reject();
}

namespace {
// Every save from now on waits Ms before each band; undone at the end of the test.
struct TSlowSaves {
    explicit TSlowSaves(int Ms) { SetSaveFaultForTests(TSaveFault::None, Ms); }
    ~TSlowSaves() { SetSaveFaultForTests(TSaveFault::None, 0); }
};
struct TFaultySaves {
    explicit TFaultySaves(TSaveFault Fault) { SetSaveFaultForTests(Fault, 0); }
    ~TFaultySaves() { SetSaveFaultForTests(TSaveFault::None, 0); }
};
} // namespace

// While a picture is saved the window draws and every control works; the cursor is busy, saving
// and copying wait, and after half a second the progress shows in a window that blocks nothing.
void TestSave::windowWorksDuringASave()
{
    TSaveFixture f;
    QTemporaryDir dir;
    const TSlowSaves slow(400);
    const QString file = dir.filePath("slow.png");
    QVERIFY(f.Commands().StartSave(file, TPictureCommands::PngFourTimes));
    QVERIFY(f.Commands().IsSaving());
    QCOMPARE(f.Form.cursor().shape(), Qt::BusyCursor);
    QVERIFY(!f.Commands().SaveAction->isEnabled());
    QVERIFY(!f.Commands().CopyAction->isEnabled());
    const QImage before = f.Form.PaintBox1->Picture().copy();
    f.Form.TrackBar1->SetValue(9);
    QCOMPARE(f.Form.a, 9.0);
    QVERIFY(f.Form.PaintBox1->Picture() != before);
    QTRY_VERIFY(f.Commands().Progress() && f.Commands().Progress()->isVisible());
    QCOMPARE(f.Commands().Progress()->windowModality(), Qt::NonModal);
    QTRY_VERIFY_WITH_TIMEOUT(!f.Commands().IsSaving(), 20000);
    QCOMPARE(f.Form.cursor().shape(), Qt::ArrowCursor);
    QVERIFY(f.Commands().SaveAction->isEnabled());
    QVERIFY(!MessageBox(f.Form));
    // The picture of the moment the save was asked for, not the one drawn since.
    TImageCanvas canvas;
    canvas.SetGeometry({714, 514}, {546, 514}, 4);
    TPicture asked = f.Form.Picture();
    asked.a = 15;
    DrawPicture(canvas, asked);
    QCOMPARE(Pixels(QImage(file)), Pixels(canvas.Image()));
}

// 取消 in the progress window: no new file, the old one as it was, no temporary file, no message.
void TestSave::cancelLeavesNothing()
{
    TSaveFixture f;
    QTemporaryDir dir;
    const QString file = dir.filePath("old.png");
    QFile old(file);
    QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
    old.close();
    const TSlowSaves slow(400);
    QVERIFY(f.Commands().StartSave(file, TPictureCommands::PngFourTimes));
    QTRY_VERIFY(f.Commands().Progress() && f.Commands().Progress()->isVisible());
    QPushButton *cancel = f.Commands().Progress()->findChild<QPushButton *>();
    QVERIFY(cancel);
    QCOMPARE(cancel->text(), "取消");
    cancel->click();
    QTRY_VERIFY_WITH_TIMEOUT(!f.Commands().IsSaving(), 20000);
    QVERIFY(!MessageBox(f.Form));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {"old.png"});
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), "old");
    QVERIFY(f.Commands().SaveAction->isEnabled());
}

// The window closed and gone while a picture is saved: the save is cancelled and waited for.
void TestSave::closingDuringASaveLeavesNothing()
{
    QTemporaryDir dir;
    {
        TSaveFixture f;
        const TSlowSaves slow(300);
        QVERIFY(f.Commands().StartSave(dir.filePath("new.png"), TPictureCommands::PngFourTimes));
        QTest::qWait(100);
        f.Form.close();
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// A desktop's own dialog may hand back a name without an extension, having asked nothing: when
// the name with the type's extension is a file that exists, nothing is written before the user
// says to replace it. A name the dialog gave whole is saved at once (its dialog has asked).
void TestSave::nameCompletedByTheProgramAsksBeforeReplacing()
{
    TSaveFixture f;
    QTemporaryDir dir;
    QFile old(dir.filePath("star.png"));
    QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
    old.close();
    const auto oldIsThere = [&] {
        QFile file(dir.filePath("star.png"));
        return file.open(QIODevice::ReadOnly) && file.readAll() == "old";
    };

    f.Commands().SaveChosenFile(dir.filePath("star"), TPictureCommands::PngAsOnScreen);
    QMessageBox *box = MessageBox(f.Form);
    QVERIFY(box);
    QVERIFY(box->text().contains(QDir::toNativeSeparators(dir.filePath("star.png"))));
    QVERIFY(!f.Commands().IsSaving());
    box->button(QMessageBox::No)->click();
    QTRY_VERIFY(!MessageBox(f.Form));
    QVERIFY(!f.Commands().IsSaving());
    QVERIFY(oldIsThere());

    f.Commands().SaveChosenFile(dir.filePath("star"), TPictureCommands::PngAsOnScreen);
    QVERIFY((box = MessageBox(f.Form)));
    box->button(QMessageBox::Yes)->click();
    QTRY_VERIFY(!f.Commands().IsSaving());
    QCOMPARE(QImage(dir.filePath("star.png")).size(), f.Form.PaintBox1->size());

    // Named whole, or new: no question.
    for (const QString &name : {QStringLiteral("star.png"), QStringLiteral("new")}) {
        f.Commands().SaveChosenFile(dir.filePath(name), TPictureCommands::PngAsOnScreen);
        QVERIFY2(!MessageBox(f.Form), qPrintable(name));
        QTRY_VERIFY(!f.Commands().IsSaving());
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList {"new.png", "star.png"}));
}

void TestSave::commandsNeedAPicture()
{
    TForm1 form;
    form.Timer1->SetInterval(0);
    form.show();
    TPictureCommands &commands = *form.PictureCommands;
    QCOMPARE(commands.CopyAction->shortcut(), QKeySequence(QKeySequence::Copy));
    QCOMPARE(commands.SaveAction->shortcut(), QKeySequence(QKeySequence::Save));
    QCOMPARE(commands.SaveAction->shortcutContext(), Qt::WindowShortcut);
    // Before the first picture.
    QVERIFY(!commands.CopyAction->isEnabled());
    QVERIFY(!commands.SaveAction->isEnabled());
    form.Button2Click(nullptr);
    QVERIFY(commands.CopyAction->isEnabled());
    QVERIFY(commands.SaveAction->isEnabled());
    // A drawing area of no width: nothing to keep, until it is wide again.
    form.resize(100, 514);
    QCOMPARE(form.PaintBox1->width(), 0);
    QVERIFY(!commands.CopyAction->isEnabled());
    QVERIFY(!commands.SaveAction->isEnabled());
    form.resize(714, 514);
    QVERIFY(commands.SaveAction->isEnabled());
}

void TestSave::menuShowsTheDrawingAreasActions()
{
    TSaveFixture f;
    // Another command added to the drawing area shows in the menu too, in order.
    QAction other(QStringLiteral("其他"));
    f.Form.PaintBox1->insertAction(f.Commands().CopyAction, &other);
    f.Form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.Form));
    for (const auto &[key, modifiers] : {std::pair {Qt::Key_Menu, Qt::NoModifier}, {Qt::Key_F10, Qt::ShiftModifier}}) {
        f.Form.TrackBar1->setFocus();
        QTest::keyClick(f.Form.TrackBar1, key, modifiers);
        QMenu *menu = f.Form.PaintBox1->Menu();
        QVERIFY(menu->isVisible());
        QCOMPARE(menu->accessibleName(), "绘图区菜单");
        // The undo history's entries come first; then the one added here, copy and save.
        QCOMPARE(menu->actions(), f.Form.PaintBox1->actions());
        QCOMPARE(menu->actions().mid(menu->actions().size() - 3),
            (QList<QAction *> {&other, f.Commands().CopyAction, f.Commands().SaveAction}));
        QVERIFY(f.Form.PaintBox1->rect().contains(f.Form.PaintBox1->mapFromGlobal(menu->geometry().topLeft())));
        // What a screen reader announces: the menu, each entry's name and shortcut (the AT-SPI
        // bridge gives the accelerator as the entry's key binding).
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(menu);
        QCOMPARE(accessible->text(QAccessible::Name), "绘图区菜单");
        QCOMPARE(accessible->childCount(), menu->actions().size());
        for (const auto &[action, name, keys] : {std::tuple {f.Commands().CopyAction, "复制图片", QKeySequence::Copy},
                 {f.Commands().SaveAction, "图片另存为…", QKeySequence::Save}}) {
            QAccessibleInterface *entry = accessible->child(int(menu->actions().indexOf(action)));
            QCOMPARE(entry->role(), QAccessible::MenuItem);
            QCOMPARE(entry->text(QAccessible::Name), name);
            QCOMPARE(entry->text(QAccessible::Accelerator), QKeySequence(keys).toString());
        }
        menu->close();
    }
    // A right click on the drawing area.
    QContextMenuEvent click(QContextMenuEvent::Mouse, {10, 10}, f.Form.PaintBox1->mapToGlobal(QPoint(10, 10)));
    QCoreApplication::sendEvent(f.Form.PaintBox1, &click);
    QVERIFY(f.Form.PaintBox1->Menu()->isVisible());
    QCOMPARE(f.Form.PaintBox1->Menu()->actions(), f.Form.PaintBox1->actions());
}

void TestSave::copyPutsBothTypesOnTheClipboard()
{
    TSaveFixture f;
    f.Form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.Form));
    const QImage shown = f.Form.PaintBox1->Picture().convertToFormat(QImage::Format_RGB32);
    // A colour picked since the last redraw is not on the screen yet: nor in what is copied.
    f.Form.ComboColorBox3->SetColor(0xFF336699);
    QTest::keySequence(&f.Form, QKeySequence::Copy);
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    QVERIFY(data && data->hasImage());
    QCOMPARE(qvariant_cast<QImage>(data->imageData()).convertToFormat(QImage::Format_RGB32), shown);
    QVERIFY(data->data("image/svg+xml").contains("<svg"));
    // The same title and description as a saved PNG: Qt's PNG writer, which serves image/png,
    // writes the image's texts.
    const QImage copied = qvariant_cast<QImage>(data->imageData());
    QCOMPARE(copied.text("Title"), "外旋轮线星形");
    QVERIFY(copied.text("Description").startsWith("a = 15，b = 0.2，c = 5，网格颜色 #FFF8F8FF"));
    QCOMPARE(copied.text("Software"), "epitrochoid " PROJECT_VERSION);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(copied.save(&buffer, "png"));
    QCOMPARE(QImage::fromData(png, "png").text("Description"), copied.text("Description"));
    // The next redraw changes the picture, not what was copied.
    f.Form.TrackBar1->SetValue(3);
    QVERIFY(f.Form.PaintBox1->Picture().convertToFormat(QImage::Format_RGB32) != shown);
    data = QGuiApplication::clipboard()->mimeData();
    QCOMPARE(qvariant_cast<QImage>(data->imageData()).convertToFormat(QImage::Format_RGB32), shown);
}

void TestSave::failureKeepsTheOldFileAndGoesOn_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("reason");
    // On a folder of the test's own, as an unprivileged user: root writes anywhere.
    QTest::newRow("folder without write permission") << "no permission"
                                                     << "没有写入这里的权限";
    QTest::newRow("missing folder") << "missing folder"
                                    << "文件夹不存在";
    QTest::newRow("name too long") << "long name"
                                   << "文件名太长";
    // On a tmpfs of the test's own, mounted as root.
    QTest::newRow("read-only folder") << "mount, read-only"
                                      << "这个位置是只读的";
    QTest::newRow("existing file on a read-only folder") << "mount, read-only, existing"
                                                         << "这个位置是只读的";
    QTest::newRow("existing file that cannot be replaced") << "mount, immutable, existing"
                                                           << "系统不允许修改这个文件";
    QTest::newRow("full disk") << "mount, full"
                               << "磁盘空间不足";
    QTest::newRow("full disk, existing file") << "mount, full, existing"
                                              << "磁盘空间不足";
}

void TestSave::failureKeepsTheOldFileAndGoesOn()
{
    QFETCH(QString, setup);
    QFETCH(QString, reason);
    const bool needsMount = setup.contains("mount");
    if (needsMount && geteuid() != 0)
        QSKIP("mounting a file system of the test's own needs root");
    TScratchMount mount(needsMount ? "256k" : "");   // unmounted however the test ends
    if (needsMount && !mount.Mounted)
        QSKIP("cannot mount a tmpfs here");
    QString folder = mount.Path;
    if (!needsMount) {
        QVERIFY(QDir().mkpath(folder));
        // Open to the unprivileged user; the folder itself only to read, in that row.
        QFile::setPermissions(mount.Dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                    | QFile::ReadOther | QFile::ExeOther);
        const QFile::Permissions write = setup.contains("no permission") ? QFile::Permissions()
                                                                         : QFile::WriteOwner | QFile::WriteOther;
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther | write);
    }
    const QString file = folder
        + (setup.contains("long name")            ? "/" + QString(300, 'x') + ".png"
              : setup.contains("missing folder") ? "/missing/星形 图片.png"
                                                  : "/星形 图片.png");
    const QByteArray old = "the old picture";
    if (setup.contains("existing")) {
        QFile existing(file);
        QVERIFY(existing.open(QIODevice::WriteOnly) && existing.write(old) == old.size());
    }
    if (setup.contains("full")) {
        // Filled up to the last byte.
        QFile filler(folder + "/filler");
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) { }
    }
    if (setup.contains("read-only"))
        QVERIFY(Run("mount", {"-o", "remount,ro", folder}));
    const bool immutable = setup.contains("immutable");
    if (immutable && !Run("chattr", {"+i", file}))
        QSKIP("the file system cannot make a file immutable");
    const QStringList before = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);

    TSaveFixture f;
    {
        const TUnprivileged unprivileged(!needsMount);
        QVERIFY(!f.Commands().SavePicture(file, TPictureCommands::PngFourTimes));
    }
    if (immutable)
        Run("chattr", {"-i", file});

    QMessageBox *box = MessageBox(f.Form);
    QVERIFY(box);
    QVERIFY2(box->text().contains(file) && box->text().contains(reason), qPrintable(box->text()));
    QCOMPARE(box->windowModality(), Qt::WindowModal);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System), before);
    if (setup.contains("existing")) {
        QFile existing(file);
        QVERIFY(existing.open(QIODevice::ReadOnly));
        QCOMPARE(existing.readAll(), old);
    }
    // The program goes on drawing.
    box->close();
    const QImage shown = f.Form.PaintBox1->Picture().copy();
    f.Form.TrackBar1->SetValue(7);
    QCOMPARE(f.Form.a, 7.0);
    QVERIFY(f.Form.PaintBox1->Picture() != shown);
}

namespace {
// Fills the test's own memory up to Headroom bytes beyond what it maps now, while it lives.
struct TMemoryLimit {
    explicit TMemoryLimit(rlim_t Headroom)
    {
        QFile statm("/proc/self/statm");
        const rlim_t mapped = statm.open(QIODevice::ReadOnly) ? statm.readAll().split(' ').value(0).toULongLong()
                * rlim_t(sysconf(_SC_PAGESIZE))
                                                              : 0;
        Active = mapped > 0 && getrlimit(RLIMIT_AS, &Old) == 0;
        rlimit limited = Old;
        limited.rlim_cur = mapped + Headroom;
        Active = Active && setrlimit(RLIMIT_AS, &limited) == 0;
    }
    ~TMemoryLimit()
    {
        if (Active)
            setrlimit(RLIMIT_AS, &Old);
    }
    rlimit Old {};
    bool Active = false;
};

// A file with old contents in a folder of the test's own.
struct TOldFile {
    TOldFile(const QString &Name)
        : Path(Dir.filePath(Name))
    {
        QFile file(Path);
        if (file.open(QIODevice::WriteOnly))
            file.write(Old);
    }
    bool Intact() const
    {
        QFile file(Path);
        return file.open(QIODevice::ReadOnly) && file.readAll() == Old
            && QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System)
            == QStringList {QFileInfo(Path).fileName()};
    }
    QTemporaryDir Dir;
    QString Path;
    const QByteArray Old = "the old picture";
};

// After a failed save: the box names the file and the reason, and the program goes on drawing.
void CheckFailure(TForm1 &Form, const QString &File, const QString &Reason)
{
    QMessageBox *box = MessageBox(Form);
    QVERIFY(box);
    QVERIFY2(box->text().contains(QFileInfo(File).fileName()) && box->text().contains(Reason), qPrintable(box->text()));
    box->close();
    const QImage shown = Form.PaintBox1->Picture().copy();
    Form.TrackBar1->SetValue(7);
    QCOMPARE(Form.a, 7.0);
    QVERIFY(Form.PaintBox1->Picture() != shown);
}
} // namespace

void TestSave::outOfMemoryKeepsTheOldFile_data()
{
    QTest::addColumn<bool>("real");
    QTest::addColumn<QString>("name");
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers map terabytes of shadow memory: no limit fits. The hook stands in.
#else
    QTest::newRow("memory really runs out, JPEG of a maximised 4K window at 4x") << true << "star.jpg";
#endif
    QTest::newRow("memory refused by the test hook, PNG") << false << "star.png";
    QTest::newRow("memory refused by the test hook, JPEG") << false << "star.jpg";
}

void TestSave::outOfMemoryKeepsTheOldFile()
{
    QFETCH(bool, real);
    QFETCH(QString, name);
    TSaveFixture f;
    const TOldFile old(name);
    if (real) {
        // 14688 x 8640 pixels: 507 MB for the whole image, with 200 MB to spare.
        f.Form.resize(3840, 2160);
        QTRY_COMPARE(f.Form.PaintBox1->width(), 3840 - 168);
        QTRY_VERIFY(f.Form.PaintBox1->Picture().width() == 3672);
        const TMemoryLimit limit(200 * 1024 * 1024);
        QVERIFY(limit.Active);
        QVERIFY(!f.Commands().SavePicture(old.Path, TPictureCommands::PngFourTimes));
        QVERIFY(old.Intact());
        CheckFailure(f.Form, old.Path, "内存不足，无法生成 14688 × 8640 像素的图片");
        return;
    }
    const TFaultySaves fault(TSaveFault::Memory);
    QVERIFY(!f.Commands().SavePicture(old.Path, TPictureCommands::PngFourTimes));
    QVERIFY(old.Intact());
    CheckFailure(f.Form, old.Path, "内存不足，无法生成 2184 × 2056 像素的图片");
}

void TestSave::encoderFailureKeepsTheOldFile()
{
    TSaveFixture f;
    const TOldFile old("star.png");
    const TFaultySaves fault(TSaveFault::Encoder);
    QVERIFY(!f.Commands().SavePicture(old.Path, TPictureCommands::PngFourTimes));
    QVERIFY(old.Intact());
    CheckFailure(f.Form, old.Path, "无法编码为 PNG");
}

void TestSave::impossibleSizeIsRefusedBeforeStarting()
{
    TSaveFixture f;
    const TOldFile old("star.webp");
    if (!QImageWriter::supportedImageFormats().contains("webp"))
        QSKIP("Qt's image format plugins (qt6-image-formats-plugins) are not installed");
    // WebP takes at most 16383 pixels a side; 4 x 4200 is more.
    f.Form.resize(4368, 600);
    QTRY_COMPARE(f.Form.PaintBox1->width(), 4200);
    QVERIFY(!f.Commands().StartSave(old.Path, TPictureCommands::PngFourTimes));
    QVERIFY(!f.Commands().IsSaving());
    QVERIFY(old.Intact());
    CheckFailure(f.Form, old.Path, "16800 × 2400 像素的图片太大");
}

void TestSave::svgGridMatchesTheScreenAtOneToOne_data()
{
    QTest::addColumn<QString>("renderer");
    QTest::newRow("rsvg-convert") << "rsvg-convert";
    QTest::newRow("inkscape") << "inkscape";
}

// The grid's dots where the screen has them: the SVG rendered 1:1 against the screen's picture at
// scale 1, with the curve left transparent so that only the grid shows.
void TestSave::svgGridMatchesTheScreenAtOneToOne()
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

void TestSave::plotterSvgIsForPlotters_data()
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
void TestSave::plotterSvgIsForPlotters()
{
    QFETCH(float, distance);
    QFETCH(bool, grid);
    QFETCH(uint, curveColour);
    QFETCH(int, runs);
    TSaveFixture f;
    QTemporaryDir dir;
    const QString path = SaveForAPlotter(f, dir, distance, grid, curveColour);
    QVERIFY(!path.isEmpty());
    const QByteArray bytes = ReadAll(path);
    const TPlotterFileRead file = ReadPlotterFile(bytes);
    QVERIFY(file.WellFormed);
    QCOMPARE(file.Width, "144.4625mm");              // 546 × 25.4 / 96
    QCOMPARE(file.Height, "135.99583333333334mm");   // 514 × 25.4 / 96
    QCOMPARE(file.ViewBox, "0 0 546 514");
    QCOMPARE(file.InkscapeNamespace, "http://www.inkscape.org/namespaces/inkscape");
    QCOMPARE(file.Dashed, QStringList());
    QCOMPARE(file.Others, QStringList());

    QVERIFY(f.Commands().SavePicture(dir.filePath("screen.svg"), TPictureCommands::Svg));
    const QList<TElement> plotter = Elements(bytes), screen = Elements(ReadAll(dir.filePath("screen.svg")));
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
void TestSave::plotterSvgRendersTheChords()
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
void TestSave::plotterSvgLayersInInkscape()
{
    if (QStandardPaths::findExecutable("inkscape").isEmpty())
        QSKIP("inkscape is not installed");
    TSaveFixture f;
    QTemporaryDir dir;
    const QString path = SaveForAPlotter(f, dir, 100, true);
    QVERIFY(!path.isEmpty());
    const TPlotterFileRead file = ReadPlotterFile(ReadAll(path));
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

int main(int argc, char *argv[])
{
    // The child of webpWithoutThePlugin: Qt finds no plugins but the platform's (given by its
    // own variable), before anything reads or writes an image.
    if (qEnvironmentVariableIsSet("EPITROCHOID_TEST_NO_IMAGE_PLUGINS"))
        QCoreApplication::setLibraryPaths({});
    TApplication application(argc, argv);
    SetProgramIdentity(application);
    TestSave test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_save.moc"
