// The saved files on Qt's offscreen platform, one for each file type with its metadata, and the
// extension that decides the format. WebP and TIFF, which libwebp and libtiff write, also without
// Qt's image format plugins: their pixels the PNG's, their texts as libtiff's and libwebp's tools
// and exiftool read them, down a pipe whole, and a failure of their encoders a code.
#include "SaveFixture.h"
#include "FaultySaves.h"
#include "ImageCanvas.h"
#include "PictureCommands.h"
#include "PipeReader.h"
#include "RunCommand.h"
#include "SavePicture.h"
#include "ScratchFiles.h"
#include "SettingsRecord.h"
#include "SvgReading.h"
#include "TestMain.h"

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

#include <tiffio.h>
#include <webp/decode.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class TestSaveFormats : public QObject {
    Q_OBJECT
private slots:
    void savesEachFileType_data();
    void savesEachFileType();
    void extensionDecides_data();
    void extensionDecides();
    void webpAndTiffWithoutThePlugins();
    void webpAndTiffHoldThePngsPixelsAndTheTexts_data();
    void webpAndTiffHoldThePngsPixelsAndTheTexts();
    void webpAndTiffGoDownAPipeWhole_data();
    void webpAndTiffGoDownAPipeWhole();
    void encoderFailureIsACode_data();
    void encoderFailureIsACode();
};

namespace {
// The texts of an XMP packet by the element that holds them ("dc:title", "epitrochoid:settings"),
// XML's escapes read; none if it is no well-formed XML.
QMap<QString, QString> XmpTexts(const QByteArray &Xmp)
{
    const QStringList fields {"dc:title", "dc:description", "xmp:CreatorTool", "tiff:XResolution",
        "tiff:YResolution", "tiff:ResolutionUnit", "epitrochoid:settings"};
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

// A WebP file's pixels as libwebp reads them back, in ARGB32 (straight alpha); null if it cannot.
QImage DecodedWebp(const QByteArray &Bytes)
{
    const auto *data = reinterpret_cast<const uint8_t *>(Bytes.constData());
    int width = 0, height = 0;
    if (!WebPGetInfo(data, size_t(Bytes.size()), &width, &height))
        return {};
    QImage image(width, height, QImage::Format_ARGB32);
    // A 32-bit word a pixel, alpha in its top byte: B, G, R, A in a little-endian machine's memory.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    const auto decode = WebPDecodeBGRAInto;
#else
    const auto decode = WebPDecodeARGBInto;
#endif
    if (!decode(data, size_t(Bytes.size()), image.bits(), size_t(image.sizeInBytes()), int(image.bytesPerLine())))
        return {};
    return image;
}

// A TIFF file's pixels as libtiff reads them back, in ARGB32 (straight alpha), with its resolution;
// null if it cannot, or if it is not 8-bit RGB in one plane, with unassociated alpha if any.
QImage DecodedTiff(const QString &File)
{
    const std::unique_ptr<TIFF, decltype(&TIFFClose)> tiff(TIFFOpen(QFile::encodeName(File).constData(), "r"), TIFFClose);
    if (!tiff)
        return {};
    uint32_t width = 0, height = 0;
    uint16_t bits = 0, samples = 0, photometric = 0, planar = 0, extraCount = 0, unit = 0;
    uint16_t *extra = nullptr;
    float xResolution = 0, yResolution = 0;
    TIFF *t = tiff.get();
    if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height)
        || !TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits)
        || !TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples)
        || !TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric)
        || !TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar)
        || !TIFFGetFieldDefaulted(t, TIFFTAG_EXTRASAMPLES, &extraCount, &extra))
        return {};
    const bool alpha = samples == 4 && extraCount == 1 && extra[0] == EXTRASAMPLE_UNASSALPHA;
    if (bits != 8 || photometric != PHOTOMETRIC_RGB || planar != PLANARCONFIG_CONTIG || !(samples == 3 || alpha))
        return {};
    QImage image(int(width), int(height), QImage::Format_ARGB32);
    std::vector<uint8_t> row(size_t(TIFFScanlineSize(t)));
    for (int y = 0; y < image.height(); ++y) {
        if (TIFFReadScanline(t, row.data(), uint32_t(y)) < 0)
            return {};
        auto *pixel = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const uint8_t *sample = row.data() + size_t(x) * samples;
            pixel[x] = qRgba(sample[0], sample[1], sample[2], alpha ? sample[3] : 255);
        }
    }
    if (TIFFGetField(t, TIFFTAG_XRESOLUTION, &xResolution) && TIFFGetField(t, TIFFTAG_YRESOLUTION, &yResolution)
        && TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &unit) && unit == RESUNIT_INCH) {
        image.setDotsPerMeterX(qRound(xResolution / 0.0254));
        image.setDotsPerMeterY(qRound(yResolution / 0.0254));
    }
    return image;
}

// A raster file's pixels: WebP and TIFF through their own libraries, the others through Qt.
QImage Decoded(const QString &File)
{
    const QString format = QFileInfo(File).suffix().toLower();
    if (format == "webp")
        return DecodedWebp(Contents(File));
    if (format == "tif" || format == "tiff")
        return DecodedTiff(File);
    return QImage(File);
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
    QTest::newRow(".webp at four times") << "a.webp" << int(T::PngFourTimes) << "a.webp" << QByteArray("RIFF") << 4;
    QTest::newRow(".TIFF") << "a.TIFF" << int(T::PngAsOnScreen) << "a.TIFF" << QByteArray("II*") << 1;
    QTest::newRow(".tif at twice") << "a.tif" << int(T::PngTwice) << "a.tif" << QByteArray("II*") << 2;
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
    const QByteArray bytes = Contents(dir.filePath(written));
    QVERIFY2(bytes.startsWith(magic), bytes.left(8).toHex().constData());
    if (factor == 0)
        return;
    const QImage image = Decoded(dir.filePath(written));
    QVERIFY(!image.isNull());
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
    } else {
        // Lossless: the pixels drawn at that ratio.
        TImageCanvas canvas;
        canvas.SetGeometry({714, 514}, {546, 514}, factor);
        DrawPicture(canvas, f.Form.Picture());
        QCOMPARE(Pixels(image), Pixels(canvas.Image()));
    }
}

// Without Qt's image format plugins (which the program does not need) a .webp and a .tiff are
// saved as the window shows them, and offered among the extensions. Run in a child process whose
// Qt finds no plugins but its platform.
void TestSaveFormats::webpAndTiffWithoutThePlugins()
{
    if (!qEnvironmentVariableIsSet("EPITROCHOID_TEST_NO_IMAGE_PLUGINS")) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("EPITROCHOID_TEST_NO_IMAGE_PLUGINS", "1");
        environment.insert("QT_QPA_PLATFORM_PLUGIN_PATH", QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms");
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {"webpAndTiffWithoutThePlugins"});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitCode(), 0);
        return;
    }
    QVERIFY(!QImageWriter::supportedImageFormats().contains("webp"));
    QVERIFY(!QImageWriter::supportedImageFormats().contains("tiff"));
    QVERIFY(PictureExtensions().contains(".webp"));
    QVERIFY(PictureExtensions().contains(".tiff"));
    TSaveFixture f;
    QTemporaryDir dir;
    for (const QString name : {"a.webp", "a.tiff"}) {
        QVERIFY2(f.Save(dir.filePath(name)), qPrintable(f.Failure()));
        QCOMPARE(Pixels(Decoded(dir.filePath(name))), Pixels(f.Form.PaintBox1->Picture()));
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"a.tiff", "a.webp"}));
}

void TestSaveFormats::webpAndTiffHoldThePngsPixelsAndTheTexts_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<TSettings>("settings");
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("resolution");   // pixels per inch as XMP's rational
    QTest::addColumn<double>("perInch");
    TSettings translucent;
    translucent.X = 7.5f;
    translucent.Grid = true;
    translucent.BackgroundColor = 0x80203040;
    const QString star
        = "a = 15，b = 0.2，c = 5，网格颜色 #FFF8F8FF，绘图颜色 #FF8A2BE2，背景颜色 #FF000000，不显示网格";
    const QString grid
        = "a = 7.5，b = 0.2，c = 5，网格颜色 #FFF8F8FF，绘图颜色 #FF8A2BE2，背景颜色 #80203040，显示网格";
    const int tiff = int(TPictureFormat::Tiff), webp = int(TPictureFormat::Webp);
    QTest::newRow("TIFF") << tiff << TSettings() << 1.0 << star << "96/1" << 96.0;
    QTest::newRow("TIFF, a translucent background") << tiff << translucent << 1.0 << grid << "96/1" << 96.0;
    QTest::newRow("TIFF at twice") << tiff << TSettings() << 2.0 << star << "192/1" << 192.0;
    QTest::newRow("WebP") << webp << TSettings() << 1.0 << star << "96/1" << 96.0;
    QTest::newRow("WebP, a translucent background") << webp << translucent << 1.0 << grid << "96/1" << 96.0;
    QTest::newRow("WebP at 1.1") << webp << TSettings() << 1.1 << star << "528/5" << 105.6;
}

// The pixels the PNG of the same settings holds (alpha and the colour under it included), read
// back by libtiff and libwebp; the title, the description, the program, the resolution and the
// record as the tools of libtiff and libwebp and exiftool read them, and a file exiftool finds
// sound.
void TestSaveFormats::webpAndTiffHoldThePngsPixelsAndTheTexts()
{
    QFETCH(int, format);
    QFETCH(TSettings, settings);
    QFETCH(qreal, ratio);
    QFETCH(QString, description);
    QFETCH(QString, resolution);
    QFETCH(double, perInch);
    const bool tiff = TPictureFormat(format) == TPictureFormat::Tiff;
    QTemporaryDir dir;
    const QString file = dir.filePath(tiff ? "star.tiff" : "star.webp");
    const QString png = dir.filePath("star.png");
    const TPictureSource source = PictureSource(settings, {546, 514});
    QVERIFY(SavePictureFile(file, TPictureFormat(format), source, ratio).Ok());
    QVERIFY(SavePictureFile(png, TPictureFormat::Png, source, ratio).Ok());
    const QImage decoded = Decoded(file);
    QVERIFY(!decoded.isNull());
    QCOMPARE(decoded, QImage(png).convertToFormat(QImage::Format_ARGB32));

    if (!Installed(tiff ? "tiffinfo" : "webpmux") || !Installed("exiftool"))
        QSKIP(tiff ? "libtiff-tools or libimage-exiftool-perl is not installed"
                   : "webp or libimage-exiftool-perl is not installed");
    const QString title = "外旋轮线星形";
    QByteArray xmp;
    if (tiff) {
        QByteArray info;
        QVERIFY(Run("tiffinfo", {file}, &info));
        QVERIFY2(info.contains("  DocumentName: " + title.toUtf8() + "\n"), info.constData());
        QVERIFY2(info.contains("  ImageDescription: " + description.toUtf8() + "\n"), info.constData());
        QVERIFY2(info.contains("  Software: epitrochoid " PROJECT_VERSION "\n"), info.constData());
        QVERIFY2(info.contains("  Compression Scheme: LZW\n"), info.constData());
        const QByteArray perInchText = QByteArray::number(perInch);
        QVERIFY2(info.contains("  Resolution: " + perInchText + ", " + perInchText + " pixels/inch\n"), info.constData());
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
    QCOMPARE(texts.value("tiff:XResolution"), resolution);
    QCOMPARE(texts.value("tiff:YResolution"), resolution);
    QCOMPARE(texts.value("tiff:ResolutionUnit"), "2");
    QCOMPARE(ParseSettingsRecord(texts.value("epitrochoid:settings").toUtf8()).Settings, settings);

    const QJsonObject exif = ExifTool(file, {"-EXIF:all", "-XMP:all"});
    QVERIFY2(exif.value("ExifTool:Validate").toString() == "OK", QJsonDocument(exif).toJson().constData());
    QCOMPARE(exif.value("XMP:Title").toString(), title);
    QCOMPARE(exif.value("XMP:Description").toString(), description);
    QCOMPARE(exif.value("XMP:CreatorTool").toString(), "epitrochoid " PROJECT_VERSION);
    QCOMPARE(exif.value("XMP:XResolution").toVariant().toDouble(), perInch);
    QCOMPARE(exif.value("XMP:ResolutionUnit").toString(), "inches");
    QCOMPARE(ParseSettingsRecord(exif.value("XMP:Settings").toString().toUtf8()).Settings, settings);
    if (tiff) {
        QCOMPARE(exif.value("EXIF:DocumentName").toString(), title);
        QCOMPARE(exif.value("EXIF:ImageDescription").toString(), description);
        QCOMPARE(exif.value("EXIF:Software").toString(), "epitrochoid " PROJECT_VERSION);
        QCOMPARE(exif.value("EXIF:XResolution").toVariant().toDouble(), perInch);
        QCOMPARE(exif.value("EXIF:ResolutionUnit").toString(), "inches");
    }
}

void TestSaveFormats::webpAndTiffGoDownAPipeWhole_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("named");   // a named pipe; else a pipe's descriptor by name, as -o - gives
    QTest::newRow("TIFF to a named pipe") << int(TPictureFormat::Tiff) << true;
    QTest::newRow("TIFF to a descriptor") << int(TPictureFormat::Tiff) << false;
    QTest::newRow("WebP to a named pipe") << int(TPictureFormat::Webp) << true;
    QTest::newRow("WebP to a descriptor") << int(TPictureFormat::Webp) << false;
}

// A pipe cannot go back: the reader gets what a regular file gets (which libtiff went back in),
// at a size beyond what a pipe holds at once.
void TestSaveFormats::webpAndTiffGoDownAPipeWhole()
{
    QFETCH(int, format);
    QFETCH(bool, named);
    QTemporaryDir dir;
    const TPictureSource source = PictureSource(TSettings(), {546, 514});
    QVERIFY(SavePictureFile(dir.filePath("file"), TPictureFormat(format), source, 2).Ok());
    const QByteArray bytes = Contents(dir.filePath("file"));
    QVERIFY(bytes.size() > 65536);
    QString target = dir.filePath("pipe");
    int ends[2] = {-1, -1};
    if (named) {
        QVERIFY(::mkfifo(QFile::encodeName(target).constData(), 0600) == 0);
    } else {
        QVERIFY(::pipe2(ends, O_CLOEXEC) == 0);
        target = QStringLiteral("/dev/fd/%1").arg(ends[1]);
    }
    TPipeReader reader(named ? target : QStringLiteral("/proc/self/fd/%1").arg(ends[0]));
    const TSaveResult result = SavePictureFile(target, TPictureFormat(format), source, 2, {}, nullptr, TPipeOpen::Wait);
    for (const int end : ends)
        if (end >= 0)
            ::close(end);
    QVERIFY(result.Ok());
    QVERIFY(reader.Bytes() == bytes);
    if (named)
        QCOMPARE(Type(target), mode_t(S_IFIFO));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
        named ? QStringList({"file", "pipe"}) : QStringList {"file"});
}

void TestSaveFormats::encoderFailureIsACode_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<TSaveFault>("fault");
    QTest::addColumn<qint64>("headroom");   // bytes of memory the save may take beyond what is mapped; 0: no limit
    QTest::addColumn<TSaveFailure>("failure");
    const int tiff = int(TPictureFormat::Tiff), webp = int(TPictureFormat::Webp);
    QTest::newRow("TIFF: the encoder fails halfway") << tiff << TSaveFault::Encoder << 0LL << TSaveFailure::EncoderFailed;
    QTest::newRow("WebP: the encoder fails halfway") << webp << TSaveFault::Encoder << 0LL << TSaveFailure::EncoderFailed;
    QTest::newRow("TIFF: memory refused by the test hook") << tiff << TSaveFault::Memory << 0LL << TSaveFailure::OutOfMemory;
    QTest::newRow("WebP: memory refused by the test hook") << webp << TSaveFault::Memory << 0LL << TSaveFailure::OutOfMemory;
#if !defined(__SANITIZE_ADDRESS__)
    // Room for the picture (18 MB), not for libwebp's work on it (about 50 MB more), nor for
    // TIFF's strips (4 MB more). (The sanitizers map terabytes of shadow memory: no limit fits
    // there.)
    QTest::newRow("WebP: memory runs out in libwebp")
        << webp << TSaveFault::None << qint64(32) * 1024 * 1024 << TSaveFailure::OutOfMemory;
    QTest::newRow("TIFF: memory runs out for the strips")
        << tiff << TSaveFault::None << qint64(20) * 1024 * 1024 << TSaveFailure::OutOfMemory;
#endif
}

// The failure's code, with the format and the picture's size, and the old file as it was.
void TestSaveFormats::encoderFailureIsACode()
{
    QFETCH(int, format);
    QFETCH(TSaveFault, fault);
    QFETCH(qint64, headroom);
    QFETCH(TSaveFailure, failure);
    // A process of its own under a memory limit: what this one freed before, and keeps mapped for
    // its next allocations, would count as room.
    if (headroom > 0 && !qEnvironmentVariableIsSet("EPITROCHOID_TEST_MEMORY_LIMIT")) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("EPITROCHOID_TEST_MEMORY_LIMIT", "1");
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("encoderFailureIsACode:") + QString::fromUtf8(QTest::currentDataTag())});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitCode(), 0);
        return;
    }
    QTemporaryDir dir;
    const QString file = dir.filePath(TPictureFormat(format) == TPictureFormat::Tiff ? "star.tiff" : "star.webp");
    QFile old(file);
    QVERIFY(old.open(QIODevice::WriteOnly) && old.write("the old picture") == 15);
    old.close();
    const TPictureSource source = PictureSource(TSettings(), {546, 514});
    TSaveResult result;
    {
        const TFaultySaves faulty(fault);
        std::optional<TMemoryLimit> limit;
        if (headroom > 0) {
            limit.emplace(rlim_t(headroom));
            QVERIFY(limit->Active);
        }
        result = SavePictureFile(file, TPictureFormat(format), source, 4);
    }
    QCOMPARE(result.Failure, failure);
    QCOMPARE(result.Format, TPictureFormat(format));
    if (failure == TSaveFailure::OutOfMemory)
        QCOMPARE(result.Pixels, QSize(2184, 2056));
    QCOMPARE(Contents(file), QByteArray("the old picture"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList {QFileInfo(file).fileName()});
}

int main(int argc, char *argv[])
{
    // The child of webpAndTiffWithoutThePlugins: Qt finds no plugins but the platform's (given by
    // its own variable), before anything reads or writes an image.
    if (qEnvironmentVariableIsSet("EPITROCHOID_TEST_NO_IMAGE_PLUGINS"))
        QCoreApplication::setLibraryPaths({});
    TApplication application(argc, argv);
    SetProgramIdentity(application);
    TestSaveFormats test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_save_formats.moc"
