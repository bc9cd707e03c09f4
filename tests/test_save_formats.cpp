// The saved files on Qt's offscreen platform, one for each file type with its metadata, the
// extension that decides the format, and WebP without Qt's image format plugins.
#include "SaveFixture.h"
#include "ImageCanvas.h"
#include "ImageMetadata.h"
#include "PictureCommands.h"
#include "RunCommand.h"
#include "SavePicture.h"
#include "SettingsRecord.h"
#include "SvgReading.h"
#include "TestMain.h"
#include "XmpPacket.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <algorithm>

class TestSaveFormats : public QObject {
    Q_OBJECT
private slots:
    void savesEachFileType_data();
    void savesEachFileType();
    void extensionDecides_data();
    void extensionDecides();
    void webpWithoutThePlugin();
    void tiffAndWebpCarryTheirTexts_data();
    void tiffAndWebpCarryTheirTexts();
    void bigEndianTiffGetsItsTexts();
    void refusesWhatItCannotEdit_data();
    void refusesWhatItCannotEdit();
};

namespace {
// The texts of an XMP packet by the element that holds them ("dc:title", "epitrochoid:settings"),
// XML's escapes read; none if it is no well-formed XML.
QMap<QString, QString> XmpTexts(const QByteArray &Xmp)
{
    const QStringList fields {"dc:title", "dc:description", "xmp:CreatorTool", "epitrochoid:settings"};
    QMap<QString, QString> texts;
    QStringList open;
    QXmlStreamReader xml(Xmp);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement())
            open << xml.qualifiedName().toString();
        else if (xml.isEndElement())
            open.removeLast();
        else if (xml.isCharacters())
            for (const QString &field : fields)
                if (open.contains(field))
                    texts[field] += xml.text();
    }
    return xml.hasError() ? QMap<QString, QString>() : texts;
}

// What exiftool reads of a file, by group and tag ("EXIF:DocumentName").
QJsonObject ExifTool(const QString &File, const QStringList &Tags)
{
    QByteArray json;
    if (!Run("exiftool", QStringList {"-j", "-G", "-validate", "-warning"} + Tags + QStringList {File}, &json))
        return {};
    return QJsonDocument::fromJson(json).array().at(0).toObject();
}

bool Installed(const char *Program)
{
    return !QStandardPaths::findExecutable(Program).isEmpty();
}
}   // namespace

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
        // A whole PDF; its texts, record and attachment test_pdf reads back with poppler (how a
        // name is written in the file differs between Qt's versions).
        QVERIFY(bytes.startsWith("%PDF-"));
        QVERIFY(bytes.trimmed().endsWith("%%EOF"));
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

void TestSaveFormats::tiffAndWebpCarryTheirTexts_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<TSettings>("settings");
    QTest::addColumn<QString>("description");
    TSettings translucent;
    translucent.X = 7.5f;
    translucent.Grid = true;
    translucent.BackgroundColor = 0x80203040;
    const QString star
        = "a = 15，b = 0.2，c = 5，网格颜色 #FFF8F8FF，绘图颜色 #FF8A2BE2，背景颜色 #FF000000，不显示网格";
    const QString grid
        = "a = 7.5，b = 0.2，c = 5，网格颜色 #FFF8F8FF，绘图颜色 #FF8A2BE2，背景颜色 #80203040，显示网格";
    QTest::newRow("TIFF") << int(TPictureFormat::Tiff) << TSettings() << star;
    QTest::newRow("TIFF, a translucent background") << int(TPictureFormat::Tiff) << translucent << grid;
    QTest::newRow("WebP") << int(TPictureFormat::Webp) << TSettings() << star;
    QTest::newRow("WebP, a translucent background") << int(TPictureFormat::Webp) << translucent << grid;
}

// The title, the description, the program and the record, as the tools of libtiff and libwebp and
// exiftool read them, and a file they find sound; its pixels still exactly the picture drawn.
void TestSaveFormats::tiffAndWebpCarryTheirTexts()
{
    QFETCH(int, format);
    QFETCH(TSettings, settings);
    QFETCH(QString, description);
    const bool tiff = TPictureFormat(format) == TPictureFormat::Tiff;
    if (!CanWritePictureFormat(TPictureFormat(format)))
        QSKIP("Qt's image format plugins (qt6-image-formats-plugins) are not installed");
    if (!Installed(tiff ? "tiffinfo" : "webpmux") || !Installed("exiftool"))
        QSKIP(tiff ? "libtiff-tools or libimage-exiftool-perl is not installed"
                   : "webp or libimage-exiftool-perl is not installed");
    QTemporaryDir dir;
    const QString file = dir.filePath(tiff ? "star.tiff" : "star.webp");
    const TPictureSource source = PictureSource(settings, {546, 514});
    QVERIFY(SavePictureFile(file, TPictureFormat(format), source, 1).Ok());

    QImage image(file);
    const QImage drawn = PictureImage(source, 1);
    QCOMPARE(image.convertToFormat(QImage::Format_ARGB32_Premultiplied), drawn);

    const QString title = "外旋轮线星形";
    QByteArray xmp;
    if (tiff) {
        QByteArray info;
        QVERIFY(Run("tiffinfo", {file}, &info));
        QVERIFY2(info.contains("  DocumentName: " + title.toUtf8() + "\n"), info.constData());
        QVERIFY2(info.contains("  ImageDescription: " + description.toUtf8() + "\n"), info.constData());
        QVERIFY2(info.contains("  Software: epitrochoid " PROJECT_VERSION "\n"), info.constData());
        QVERIFY2(info.contains("  Compression Scheme: LZW\n"), info.constData());
        const qsizetype start = info.indexOf("<?xpacket begin");
        const QByteArray end = "<?xpacket end=\"w\"?>";
        QVERIFY2(start > 0 && info.indexOf(end, start) > start, info.constData());
        xmp = info.mid(start, info.indexOf(end, start) + end.size() - start);
    } else {
        QByteArray features;
        QVERIFY(Run("webpmux", {"-info", file}, &features));
        QVERIFY2(features.contains("Features present: XMP metadata"), features.constData());
        QVERIFY(Run("webpmux", {"-get", "xmp", file, "-o", "-"}, &xmp));
    }
    const QMap<QString, QString> texts = XmpTexts(xmp);
    QCOMPARE(texts.value("dc:title"), title);
    QCOMPARE(texts.value("dc:description"), description);
    QCOMPARE(texts.value("xmp:CreatorTool"), "epitrochoid " PROJECT_VERSION);
    QCOMPARE(ParseSettingsRecord(texts.value("epitrochoid:settings").toUtf8()).Settings, settings);

    const QJsonObject exif = ExifTool(file, {"-EXIF:all", "-XMP:all"});
    QVERIFY2(exif.value("ExifTool:Validate").toString() == "OK", QJsonDocument(exif).toJson().constData());
    QCOMPARE(exif.value("XMP:Title").toString(), title);
    QCOMPARE(exif.value("XMP:Description").toString(), description);
    QCOMPARE(ParseSettingsRecord(exif.value("XMP:Settings").toString().toUtf8()).Settings, settings);
    if (tiff) {
        QCOMPARE(exif.value("EXIF:DocumentName").toString(), title);
        QCOMPARE(exif.value("EXIF:ImageDescription").toString(), description);
        QCOMPARE(exif.value("EXIF:Software").toString(), "epitrochoid " PROJECT_VERSION);
    }
}

// A big-endian TIFF (what libtiff writes on a big-endian machine), made by tiffcp from Qt's, with a
// description of its own, which is replaced rather than repeated.
void TestSaveFormats::bigEndianTiffGetsItsTexts()
{
    if (!CanWritePictureFormat(TPictureFormat::Tiff))
        QSKIP("Qt's image format plugins (qt6-image-formats-plugins) are not installed");
    if (!Installed("tiffcp") || !Installed("tiffset"))
        QSKIP("libtiff-tools is not installed");
    QTemporaryDir dir;
    QImage picture(5, 3, QImage::Format_RGB32);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            picture.setPixel(x, y, qRgb(40 * x, 80 * y, 7));
    QImageWriter writer(dir.filePath("little.tiff"), "tiff");
    writer.setCompression(1);
    QVERIFY(writer.write(picture));
    const QString file = dir.filePath("big.tiff");
    QVERIFY(Run("tiffcp", {"-B", dir.filePath("little.tiff"), file}));
    QVERIFY(Run("tiffset", {"-s", "270", "an old description", file}));
    QFile big(file);
    QVERIFY(big.open(QIODevice::ReadWrite));
    QByteArray bytes = big.readAll();
    QVERIFY(bytes.startsWith("MM\0*"));
    const QByteArray xmp = XmpPacket(PictureSource(TSettings(), {5, 3}), "image/tiff");
    const TImageTexts texts {"标题", "描述 <&>", "epitrochoid " PROJECT_VERSION, xmp};
    QVERIFY(AddTiffTexts(bytes, texts));
    QVERIFY(big.seek(0) && big.write(bytes) == bytes.size());
    big.close();

    QCOMPARE(QImage(file).convertToFormat(QImage::Format_RGB32), picture);
    QByteArray info;
    QVERIFY(Run("tiffinfo", {file}, &info));
    QVERIFY2(info.contains("  DocumentName: 标题\n"), info.constData());
    QVERIFY2(info.contains("  ImageDescription: 描述 <&>\n"), info.constData());
    QVERIFY2(!info.contains("an old description"), info.constData());
    QVERIFY2(info.contains("  Software: epitrochoid " PROJECT_VERSION "\n"), info.constData());
    QVERIFY2(info.contains(xmp), info.constData());
    if (Installed("exiftool")) {
        const QJsonObject exif = ExifTool(file, {"-EXIF:all"});
        QVERIFY2(exif.value("ExifTool:Validate").toString() == "OK", QJsonDocument(exif).toJson().constData());
    }
}

void TestSaveFormats::refusesWhatItCannotEdit_data()
{
    QTest::addColumn<bool>("tiff");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("edited");   // none where the file is to be left as it is
    // A simple lossless WebP of one pixel, opaque, but for the row's fault.
    const QByteArray riff("RIFF\x12\0\0\0WEBP", 12);
    const QByteArray lossless("VP8L\x05\0\0\0\x2f\0\0\0\0\0", 14);
    // The extended form: VP8X of a 1 x 1 canvas with the XMP flag, the bitstream unchanged, and
    // "XMP " padded to an even size.
    QTest::newRow("WebP: the simple form") << false << riff + lossless
        << QByteArray("RIFF\x32\0\0\0WEBPVP8X\x0a\0\0\0\x04\0\0\0\0\0\0\0\0\0", 30) + lossless
            + QByteArray("XMP \x05\0\0\0<xy/>\0", 14);
    QTest::newRow("WebP: empty") << false << QByteArray() << QByteArray();
    QTest::newRow("WebP: lossy") << false << riff + QByteArray("VP8 \x05\0\0\0\x2f\0\0\0\0\0", 14) << QByteArray();
    QTest::newRow("WebP: extended already")
        << false << riff + QByteArray("VP8X\x05\0\0\0\x2f\0\0\0\0\0", 14) << QByteArray();
    QTest::newRow("WebP: RIFF size wrong") << false << QByteArray("RIFF\x14\0\0\0WEBP", 12) + lossless << QByteArray();
    QTest::newRow("WebP: cut short") << false << riff + lossless.left(12) << QByteArray();
    QTest::newRow("WebP: no VP8L signature")
        << false << riff + QByteArray("VP8L\x05\0\0\0\x2e\0\0\0\0\0", 14) << QByteArray();
    QTest::newRow("TIFF: empty") << true << QByteArray() << QByteArray();
    QTest::newRow("TIFF: a PNG") << true << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) << QByteArray();
    QTest::newRow("TIFF: BigTIFF") << true << QByteArray("II+\0\x08\0\0\0\x10\0\0\0\0\0\0\0", 16) << QByteArray();
    QTest::newRow("TIFF: directory past the end") << true << QByteArray("II*\0\xff\0\0\0\0\0", 10) << QByteArray();
    QTest::newRow("TIFF: entries past the end") << true << QByteArray("MM\0*\0\0\0\x08\0\x02\x01\0\0\x03", 14)
                                                << QByteArray();
}

// What is not the form Qt's writers make is left as it is.
void TestSaveFormats::refusesWhatItCannotEdit()
{
    QFETCH(bool, tiff);
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, edited);
    QByteArray file = bytes;
    const bool added = tiff ? AddTiffTexts(file, {"t", "d", "s", "<xy/>"}) : AddWebpXmp(file, "<xy/>");
    QCOMPARE(added, !edited.isEmpty());
    QCOMPARE(file, added ? edited : bytes);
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
