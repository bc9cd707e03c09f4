// The saved files on Qt's offscreen platform, one for each file type with its metadata, and the
// extension that decides the format. WebP, TIFF, JPEG and BMP, which libwebp, libtiff, libjpeg and
// the program write, also without Qt's image format plugins: their pixels the PNG's (JPEG's close
// to them), their texts as libtiff's and libwebp's tools and exiftool read them, down a pipe
// whole, and a failure of their encoders a code. JPEG and BMP drawn in bands: across a band's
// edge, cancelled halfway. Each format's limit on the picture's size, named where passed.
#include "SaveFixture.h"
#include "FailureText.h"
#include "FaultySaves.h"
#include "ImageCanvas.h"
#include "PictureCommands.h"
#include "PictureReader.h"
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
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <tiffio.h>
#include <cstdio>
#include <jpeglib.h>
#include <webp/decode.h>

#include <algorithm>
#include <csetjmp>
#include <cmath>
#include <future>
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
    void jpegAndBmpHoldThePicture_data();
    void jpegAndBmpHoldThePicture();
    void cancelHalfwayLeavesTheOldFile_data();
    void cancelHalfwayLeavesTheOldFile();
    void sizeLimits_data();
    void sizeLimits();
    void windowRefusesPastTheLimit();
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

// A JPEG file's pixels as libjpeg reads them back, in RGB32, with its resolution; null if it cannot.
QImage DecodedJpeg(const QByteArray &Bytes)
{
    struct TErrors {
        jpeg_error_mgr Manager;
        jmp_buf Jump;
    } errors;
    jpeg_decompress_struct info {};
    info.err = jpeg_std_error(&errors.Manager);
    errors.Manager.error_exit = [](j_common_ptr Info) { longjmp(reinterpret_cast<TErrors *>(Info->err)->Jump, 1); };
    QImage image;
    if (setjmp(errors.Jump) != 0) {
        jpeg_destroy_decompress(&info);
        return {};
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(Bytes.constData()), static_cast<unsigned long>(Bytes.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    image = QImage(int(info.output_width), int(info.output_height), QImage::Format_RGB32);
    std::vector<JSAMPLE> row(size_t(info.output_width) * 3);
    while (info.output_scanline < info.output_height) {
        auto *pixel = reinterpret_cast<QRgb *>(image.scanLine(int(info.output_scanline)));
        JSAMPROW rows = row.data();
        jpeg_read_scanlines(&info, &rows, 1);
        for (size_t x = 0; x < info.output_width; ++x)
            pixel[x] = qRgb(row[3 * x], row[3 * x + 1], row[3 * x + 2]);
    }
    const double perMetre = info.density_unit == 1 ? info.X_density / 0.0254 : info.X_density * 100.0;
    image.setDotsPerMeterX(qRound(perMetre));
    image.setDotsPerMeterY(qRound(perMetre));
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return image;
}

// A raster file's pixels: WebP, TIFF and JPEG through their own libraries, the others through Qt
// (whose BMP reader is in Qt Gui itself).
QImage Decoded(const QString &File)
{
    const QString format = QFileInfo(File).suffix().toLower();
    if (format == "webp")
        return DecodedWebp(Contents(File));
    if (format == "tif" || format == "tiff")
        return DecodedTiff(File);
    if (format == "jpg" || format == "jpeg")
        return DecodedJpeg(Contents(File));
    return QImage(File);
}

// Thin coloured lines lose much of their colour to JPEG's chroma halved both ways, at quality 95 as
// well: the star gives 26 to 31 dB (the bytes Qt's writer made of the same pixels, too).
constexpr double JpegLeastPsnr = 24;

// The peak signal-to-noise ratio of one opaque image against another of the same size, in dB.
double Psnr(const QImage &Image, const QImage &Reference)
{
    double squares = 0;
    for (int y = 0; y < Image.height(); ++y)
        for (int x = 0; x < Image.width(); ++x) {
            const QRgb a = Image.pixel(x, y), b = Reference.pixel(x, y);
            for (const int d : {qRed(a) - qRed(b), qGreen(a) - qGreen(b), qBlue(a) - qBlue(b)})
                squares += d * d;
        }
    const double mean = squares / (3.0 * Image.width() * Image.height());
    return mean == 0 ? 100 : 10 * std::log10(255.0 * 255.0 / mean);
}

// A picture's pixels laid over white, as a format without alpha shows it.
QImage OverWhite(const QImage &Image)
{
    QImage white(Image.size(), QImage::Format_RGB32);
    white.fill(Qt::white);
    QPainter painter(&white);
    painter.drawImage(0, 0, Image);
    painter.end();
    return white;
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

// Without Qt's image format plugins (which the program does not need) a .webp, a .tiff, a .jpg
// and a .bmp are saved as the window shows them (the JPEG close to it), and offered among the
// extensions. Run in a child process whose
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
    QVERIFY(!QImageWriter::supportedImageFormats().contains("jpeg"));
    for (const char *extension : {".webp", ".tiff", ".jpg", ".bmp"})
        QVERIFY(PictureExtensions().contains(extension));
    TSaveFixture f;
    QTemporaryDir dir;
    for (const QString name : {"a.webp", "a.tiff", "a.bmp"}) {
        QVERIFY2(f.Save(dir.filePath(name)), qPrintable(f.Failure()));
        QCOMPARE(Pixels(Decoded(dir.filePath(name))), Pixels(f.Form.PaintBox1->Picture()));
    }
    QVERIFY2(f.Save(dir.filePath("a.jpg")), qPrintable(f.Failure()));
    QVERIFY(Psnr(Decoded(dir.filePath("a.jpg")), f.Form.PaintBox1->Picture()) > JpegLeastPsnr);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"a.bmp", "a.jpg", "a.tiff", "a.webp"}));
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
    QTest::newRow("JPEG to a named pipe") << int(TPictureFormat::Jpeg) << true;
    QTest::newRow("BMP to a descriptor") << int(TPictureFormat::Bmp) << false;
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
    const int jpeg = int(TPictureFormat::Jpeg), bmp = int(TPictureFormat::Bmp);
    QTest::newRow("JPEG: the encoder fails halfway") << jpeg << TSaveFault::Encoder << 0LL << TSaveFailure::EncoderFailed;
    QTest::newRow("BMP: the encoder fails halfway") << bmp << TSaveFault::Encoder << 0LL << TSaveFailure::EncoderFailed;
    QTest::newRow("JPEG: memory refused by the test hook") << jpeg << TSaveFault::Memory << 0LL << TSaveFailure::OutOfMemory;
    QTest::newRow("BMP: memory refused by the test hook") << bmp << TSaveFault::Memory << 0LL << TSaveFailure::OutOfMemory;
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
    const QString file = dir.filePath("star." + PictureExtension(TPictureFormat(format)));
    QVERIFY(WriteFile(file, "the old picture"));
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
    QVERIFY(OldFileAlone(file));
}

void TestSaveFormats::jpegAndBmpHoldThePicture_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<TSettings>("settings");
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<int>("bandRows");   // 0: the writer's own (one band for this picture)
    TSettings translucent;
    translucent.X = 7.5f;
    translucent.Grid = true;
    translucent.BackgroundColor = 0x80203040;
    const int jpeg = int(TPictureFormat::Jpeg), bmp = int(TPictureFormat::Bmp);
    QTest::newRow("JPEG") << jpeg << TSettings() << 1.0 << 0;
    QTest::newRow("JPEG, bands of 37 rows") << jpeg << TSettings() << 1.0 << 37;
    QTest::newRow("JPEG, a translucent background, over white") << jpeg << translucent << 1.0 << 0;
    QTest::newRow("JPEG at 1.1: per centimetre is no closer") << jpeg << TSettings() << 1.1 << 0;
    QTest::newRow("BMP") << bmp << TSettings() << 1.0 << 0;
    QTest::newRow("BMP, bands of 37 rows") << bmp << TSettings() << 1.0 << 37;
    QTest::newRow("BMP, a translucent background, with alpha") << bmp << translucent << 1.0 << 0;
    QTest::newRow("BMP, translucent in bands of 37 rows") << bmp << translucent << 1.0 << 37;
    QTest::newRow("BMP at twice") << bmp << TSettings() << 2.0 << 0;
}

// A BMP holds the PNG's pixels (alpha too where the picture has some), a JPEG pixels close to
// them laid over white, wherever the bands cut the picture; each holds the resolution, the JPEG
// its texts and the record, which opens it again; exiftool finds both sound.
void TestSaveFormats::jpegAndBmpHoldThePicture()
{
    QFETCH(int, format);
    QFETCH(TSettings, settings);
    QFETCH(qreal, ratio);
    QFETCH(int, bandRows);
    const bool jpeg = TPictureFormat(format) == TPictureFormat::Jpeg;
    QTemporaryDir dir;
    const QString file = dir.filePath(jpeg ? "star.jpg" : "star.bmp");
    const QString png = dir.filePath("star.png");
    const TPictureSource source = PictureSource(settings, {546, 514});
    QVERIFY(SavePictureFile(png, TPictureFormat::Png, source, ratio).Ok());
    SetPngCutsForTests({bandRows, 0});
    const TSaveResult saved = SavePictureFile(file, TPictureFormat(format), source, ratio);
    SetPngCutsForTests({});
    QVERIFY(saved.Ok());
    const QImage decoded = Decoded(file);
    const QImage reference = QImage(png).convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(decoded.size(), reference.size());
    if (jpeg) {
        const double psnr = Psnr(decoded, OverWhite(reference));
        QVERIFY2(psnr > JpegLeastPsnr, qPrintable(QString::number(psnr)));
        const TReadResult read = ReadPictureFile(file);
        QVERIFY(read.Settings);
        QCOMPARE(*read.Settings, settings);
        QCOMPARE(read.DrawingSize.value_or(QSize()), QSize(546, 514));
    } else {
        QCOMPARE(decoded.convertToFormat(QImage::Format_ARGB32), reference);
    }
    // BMP's unit is the metre; JPEG's the inch here, in whole ones.
    if (jpeg)
        QCOMPARE(qRound(decoded.dotsPerMeterX() * 0.0254), qRound(PixelsPerInch(ratio)));
    else
        QCOMPARE(decoded.dotsPerMeterX(), PixelsPerMetre(ratio));
    if (!Installed("exiftool"))
        QSKIP("libimage-exiftool-perl is not installed");
    const QJsonObject exif = ExifTool(file, {"-a", "-All"});
    QVERIFY2(exif.value("ExifTool:Validate").toString() == "OK", QJsonDocument(exif).toJson().constData());
    if (jpeg) {
        QByteArray comments;
        QVERIFY(Run("exiftool", {"-a", "-Comment", file}, &comments));
        QVERIFY2(comments.contains("Title: 外旋轮线星形"), comments.constData());
        QVERIFY2(comments.contains("Software: epitrochoid " PROJECT_VERSION), comments.constData());
        QVERIFY2(comments.contains("epitrochoid: {"), comments.constData());
        QCOMPARE(exif.value("JFIF:XResolution").toInt(), qRound(PixelsPerInch(ratio)));
        QCOMPARE(exif.value("JFIF:ResolutionUnit").toString(), "inches");
    } else {
        QCOMPARE(exif.value("File:BitDepth").toInt(), settings.BackgroundColor >> 24 == 0xFF ? 24 : 32);
    }
}

void TestSaveFormats::cancelHalfwayLeavesTheOldFile_data()
{
    QTest::addColumn<int>("format");
    QTest::newRow("JPEG") << int(TPictureFormat::Jpeg);
    QTest::newRow("BMP") << int(TPictureFormat::Bmp);
}

// Cancelled between bands, the save ends there: the old file as it was, no temporary file.
void TestSaveFormats::cancelHalfwayLeavesTheOldFile()
{
    QFETCH(int, format);
    QTemporaryDir dir;
    const QString file = dir.filePath("star." + PictureExtension(TPictureFormat(format)));
    QVERIFY(WriteFile(file, "the old picture"));
    const TPictureSource source = PictureSource(TSettings(), {546, 514});
    SetPngCutsForTests({16, 0});
    TSaveProgress progress;
    TSaveResult result;
    {
        // Three bands of 16 rows go out, the fourth waits at the gate until the cancel.
        HoldBandsAfterForTests(3);
        auto saving = std::async(std::launch::async,
            [&] { return SavePictureFile(file, TPictureFormat(format), source, 1, {}, &progress); });
        const auto open = qScopeGuard([] { OpenBandsForTests(); });   // before the save is waited for
        QTRY_VERIFY_WITH_TIMEOUT(BandsHeldForTests() > 0, 30000);
        QVERIFY(progress.Done > 0 && progress.Done < progress.Total);
        progress.Cancelled = true;
        result = saving.get();
    }
    SetPngCutsForTests({});
    QCOMPARE(result.Failure, TSaveFailure::Cancelled);
    QVERIFY(OldFileAlone(file));
}

void TestSaveFormats::sizeLimits_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QSize>("drawing");
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<bool>("translucent");
    QTest::addColumn<QString>("words");   // the window's; empty: accepted
    const int png = int(TPictureFormat::Png), tiff = int(TPictureFormat::Tiff), jpeg = int(TPictureFormat::Jpeg),
              bmp = int(TPictureFormat::Bmp), webp = int(TPictureFormat::Webp), pdf = int(TPictureFormat::Pdf),
              svg = int(TPictureFormat::Svg);
    const auto row = [](const char *Name, int Format, QSize Drawing, qreal Ratio, bool Translucent, const QString &Words) {
        QTest::newRow(Name) << Format << Drawing << Ratio << Translucent << Words;
    };
    row("PNG at 65535", png, QSize(65535, 65535), 1.0, false, QString());
    row("PNG past 65535 at twice", png, QSize(32768, 10), 2.0, false, "65536 × 20 像素的图片太大：PNG 文件的宽和高最多 65535 像素");
    row("TIFF at 65535", tiff, QSize(10, 65535), 1.0, false, QString());
    row("TIFF past 65535", tiff, QSize(10, 65536), 1.0, false, "10 × 65536 像素的图片太大：TIFF 文件的宽和高最多 65535 像素");
    row("JPEG at 65500", jpeg, QSize(65500, 65500), 1.0, false, QString());
    row("JPEG past 65500", jpeg, QSize(65501, 10), 1.0, false, "65501 × 10 像素的图片太大：JPEG 文件的宽和高最多 65500 像素");
    // Rows of 37836 x 3 bytes: 37838 of them and the headers make 4294915758 bytes, one more passes 2^32.
    row("BMP under 4 GiB", bmp, QSize(37836, 37838), 1.0, false, QString());
    row("BMP at 4 GiB", bmp, QSize(37836, 37839), 1.0, false, "37836 × 37839 像素的图片太大：BMP 文件最多 4294967295 字节（4 GiB）");
    row("BMP with alpha, 4 bytes a pixel", bmp, QSize(37836, 37836), 1.0, true, "37836 × 37836 像素的图片太大：BMP 文件最多 4294967295 字节（4 GiB）");
    row("WebP at 16383 a side", webp, QSize(16383, 10), 1.0, false, QString());
    row("WebP past 16383", webp, QSize(10, 16384), 1.0, false, "10 × 16384 像素的图片太大：WebP 文件的宽和高最多 16383 像素");
    row("WebP within the budget", webp, QSize(3164, 3164), 1.0, false, QString());
    row("WebP past the budget", webp, QSize(3165, 3165), 1.0, false, "3165 × 3165 像素的图片太大：WebP 文件整幅编码，内存限额内最多 10013900 像素");
    row("PDF at 19200", pdf, QSize(19200, 19200), 1.0, false, QString());
    row("PDF past 19200", pdf, QSize(19201, 100), 1.0, false, "19201 × 100 的图片太大：PDF 文件的宽和高最多 19200 逻辑像素（14400 磅）");
    row("SVG at any size", svg, QSize(65535, 65535), 8.0, false, QString());
}

// The one rule the window and the command line apply before a save starts: the format's own limit,
// its words naming it. Refusals cost nothing: no picture is drawn.
void TestSaveFormats::sizeLimits()
{
    QFETCH(int, format);
    QFETCH(QSize, drawing);
    QFETCH(qreal, ratio);
    QFETCH(bool, translucent);
    QFETCH(QString, words);
    TSettings settings;
    if (translucent)
        settings.BackgroundColor = 0x80203040;
    const TSaveResult result = CheckPictureSize(TPictureFormat(format), PictureSource(settings, drawing), ratio);
    QCOMPARE(result.Failure, words.isEmpty() ? TSaveFailure::None : TSaveFailure::TooLarge);
    QCOMPARE(WindowText(result), words);
    if (!words.isEmpty()) {
        // Refused by a save too, before anything is written.
        QTemporaryDir dir;
        const QString file = dir.filePath("big." + PictureExtension(TPictureFormat(format)));
        QCOMPARE(SavePictureFile(file, TPictureFormat(format), PictureSource(settings, drawing), ratio).Failure,
            TSaveFailure::TooLarge);
        QVERIFY(QDir(dir.path()).isEmpty());
    }
}

// The window applies the same rule: a WebP of a large window at four times passes what the memory
// budget holds of a picture drawn whole, and is refused with that limit named, nothing written.
void TestSaveFormats::windowRefusesPastTheLimit()
{
    TSaveFixture f;
    f.Form.resize(1920, 1080);
    QTRY_COMPARE(f.Form.PaintBox1->width(), 1920 - 168);
    QTemporaryDir dir;
    QVERIFY(!f.Save(dir.filePath("big.webp"), TPictureCommands::PngFourTimes));
    const QString pixels = QStringLiteral("%1 × %2").arg(f.Form.PaintBox1->width() * 4).arg(f.Form.PaintBox1->height() * 4);
    const QString failure = f.Failure();
    QVERIFY2(failure.contains(pixels + " 像素的图片太大：WebP 文件整幅编码，内存限额内最多 10013900 像素"), qPrintable(failure));
    QVERIFY(QDir(dir.path()).isEmpty());
    // The same size as PNG is written.
    QVERIFY2(f.Save(dir.filePath("big.png"), TPictureCommands::PngFourTimes), qPrintable(f.Failure()));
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
