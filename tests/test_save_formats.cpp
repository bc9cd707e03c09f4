// The saved files on Qt's offscreen platform, one for each file type with its metadata, the
// extension that decides the format, and WebP without Qt's image format plugins.
#include "SaveFixture.h"
#include "ImageCanvas.h"
#include "PictureCommands.h"
#include "SvgReading.h"
#include "TestMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>

class TestSaveFormats : public QObject {
    Q_OBJECT
private slots:
    void savesEachFileType_data();
    void savesEachFileType();
    void extensionDecides_data();
    void extensionDecides();
    void webpWithoutThePlugin();
};

void TestSaveFormats::savesEachFileType_data()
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
    QTest::newRow("PDF") << "星形 图片.pdf" << int(T::Pdf) << QByteArray("pdf") << 1;
}

void TestSaveFormats::savesEachFileType()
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
    if (format == "pdf") {
        // Its texts and record (test_pdf reads them back).
        QVERIFY(bytes.startsWith("%PDF-"));
        QVERIFY(bytes.contains("epitrochoid-settings.json"));
        return;
    }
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

void TestSaveFormats::extensionDecides_data()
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
    QTest::newRow(".PDF with a PNG type") << "a.PDF" << int(T::PngTwice) << "a.PDF" << QByteArray("%PDF-") << 0;
    QTest::newRow("none, the PDF type") << "a" << int(T::Pdf) << "a.pdf" << QByteArray("%PDF-") << 0;
    QTest::newRow(".png with the PDF type") << "a.png" << int(T::Pdf) << "a.png" << QByteArray("\x89PNG") << 1;
}

// Each file is what its extension says; a raster one has the size of the PNG type chosen.
void TestSaveFormats::extensionDecides()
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
    // Its size on paper is the screen's: 96 pixels per inch at the ratio's (WebP has no field).
    if (format != "webp") {
        QCOMPARE(qRound(image.dotsPerMeterX() * 0.0254), 96 * factor);
        QCOMPARE(qRound(image.dotsPerMeterY() * 0.0254), 96 * factor);
    }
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
void TestSaveFormats::webpWithoutThePlugin()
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

int main(int argc, char *argv[])
{
    // The child of webpWithoutThePlugin: Qt finds no plugins but the platform's (given by its
    // own variable), before anything reads or writes an image.
    if (qEnvironmentVariableIsSet("EPITROCHOID_TEST_NO_IMAGE_PLUGINS"))
        QCoreApplication::setLibraryPaths({});
    TApplication application(argc, argv);
    SetProgramIdentity(application);
    TestSaveFormats test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_save_formats.moc"
