// PDF files of a picture, read back with poppler's tools: rendered at 96 per inch they show the
// PNG's picture; they hold no image, only lines; their page is the drawing area's, or a page size
// with the picture fitted; and they carry the title, the description and the settings record,
// which read back from the XMP packet and from the attached file.
#include "ImageCompare.h"
#include "PdfFile.h"
#include "PictureSource.h"
#include "SavePicture.h"
#include "SettingsRecord.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {
// What a command prints; null if it failed.
QByteArray Output(const QString &Program, const QStringList &Arguments)
{
    QProcess process;
    process.start(Program, Arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    const QByteArray out = process.readAllStandardOutput();
    return out.isNull() ? QByteArray("") : out;
}

// The picture of the settings as a PDF file in Folder, on Page (invalid: the drawing area's own).
QString WritePdf(const QTemporaryDir &Folder, const TSettings &Settings, const QPageSize &Page = {})
{
    const QString file = Folder.filePath(QStringLiteral("star.pdf"));
    const TSaveResult saved = SavePictureFile(
        file, TPictureFormat::Pdf, PictureSource(Settings, {546, 514}), 1, {}, nullptr, TPipeOpen::NoWait, Page);
    return saved.Ok() ? file : QString();
}

// The first page rendered by poppler at a resolution.
QImage Rendered(const QTemporaryDir &Folder, const QString &Pdf, int Dpi)
{
    const QString base = Folder.filePath(QStringLiteral("page"));
    if (Output("pdftoppm", {"-r", QString::number(Dpi), "-png", "-singlefile", Pdf, base}).isNull())
        return {};
    return QImage(base + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
}
}   // namespace

Q_DECLARE_METATYPE(TSettings)

class TestPdf : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void showsThePngsPicture_data();
    void showsThePngsPicture();
    void holdsLinesAndItsTexts();
    void pageSizeFitsThePicture_data();
    void pageSizeFitsThePicture();
};

void TestPdf::initTestCase()
{
    QCoreApplication::setApplicationName("epitrochoid");
    QCoreApplication::setApplicationVersion(PROJECT_VERSION);
    if (Output("pdftoppm", {"-v"}).isNull() && Output("pdfinfo", {"-v"}).isNull())
        QSKIP("poppler-utils is not installed");
}

void TestPdf::showsThePngsPicture_data()
{
    QTest::addColumn<TSettings>("settings");
    QTest::newRow("the default star") << TSettings();
    TSettings grid;
    grid.Distance = 100;
    grid.Grid = true;
    QTest::newRow("a grid at 视距 100") << grid;
}

// At 96 per inch the page is the PNG and a stripe of background under a pixel wide. The dots
// differ in phase: Qt's raster painter dashes a one-pixel line pixel by pixel along its longer
// axis, a PDF by length along the line, so a diagonal line's dots drift apart. Blurred over 3 x 3
// they agree: under 1% of the pixels differ by 64 or more in a channel (measured: 0.2% for the
// default star, 0.8% with the grid), and none by 160.
void TestPdf::showsThePngsPicture()
{
    QFETCH(TSettings, settings);
    QTemporaryDir folder;
    const QString pdf = WritePdf(folder, settings);
    QVERIFY(!pdf.isEmpty());
    const QImage page = Rendered(folder, pdf, 96);
    QCOMPARE(page.size(), QSize(547, 515));   // 410 x 386 pt
    const QImage png = PictureImage(PictureSource(settings, {546, 514}), 1).convertToFormat(QImage::Format_RGB32);
    const QImage shown = page.copy(0, 0, 546, 514);
    const int raw = Differing(shown, png, 64);
    const QImage blurredPage = BoxBlurred(shown), blurredPng = BoxBlurred(png);
    const int blurred = Differing(blurredPage, blurredPng, 64);
    qInfo("%d pixels differ by 64 or more, %d after a 3 x 3 box blur", raw, blurred);
    QVERIFY(blurred < png.width() * png.height() / 100);
    QCOMPARE(Differing(blurredPage, blurredPng, 160), 0);
    // The half point beyond the picture is its background (a line's edge at most faintly over it).
    QImage stripe(1, page.height(), QImage::Format_RGB32);
    stripe.fill(QColor::fromRgba(settings.BackgroundColor));
    QCOMPARE(Differing(page.copy(546, 0, 1, page.height()), stripe, 64), 0);
}

void TestPdf::holdsLinesAndItsTexts()
{
    QTemporaryDir folder;
    TSettings settings;
    settings.X = 7.5f;
    settings.Grid = true;
    const QString pdf = WritePdf(folder, settings);
    QVERIFY(!pdf.isEmpty());
    // No image: a header of two lines and no row.
    QCOMPARE(Output("pdfimages", {"-list", pdf}).trimmed().split('\n').size(), 2);
    const QString info = QString::fromUtf8(Output("pdfinfo", {pdf}));
    QVERIFY2(info.contains(QRegularExpression("Page size: +410 x 386 pts")), qPrintable(info));
    QVERIFY2(info.contains(QRegularExpression("Title: +外旋轮线星形")), qPrintable(info));
    QVERIFY2(info.contains(QRegularExpression("Creator: +epitrochoid " PROJECT_VERSION)), qPrintable(info));
    // The XMP packet: the title, the description and the record, escaped as XML.
    const QString meta = QString::fromUtf8(Output("pdfinfo", {"-meta", pdf}));
    QVERIFY2(meta.contains("<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">外旋轮线星形</rdf:li>"), qPrintable(meta));
    QVERIFY2(meta.contains("a = 7.5，b = 0.2，c = 5，网格颜色 #FFF8F8FF，绘图颜色 #FF8A2BE2，背景颜色 #FF000000，显示网格"),
        qPrintable(meta));
    const QRegularExpressionMatch record = QRegularExpression("<epitrochoid:settings>(.*)</epitrochoid:settings>").match(meta);
    QVERIFY(record.hasMatch());
    QString json = record.captured(1);
    json.replace("&quot;", "\"").replace("&lt;", "<").replace("&gt;", ">").replace("&amp;", "&");
    QCOMPARE(ParseSettingsRecord(json.toUtf8()).Settings.value_or(TSettings()), settings);
    // And the record as an attached file.
    QCOMPARE(Output("pdfdetach", {"-list", pdf}).trimmed(), QByteArray("1 embedded files\n1: epitrochoid-settings.json"));
    const QString attached = folder.filePath("attached.json");
    QVERIFY(!Output("pdfdetach", {"-save", "1", "-o", attached, pdf}).isNull());
    QFile file(attached);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(ParseSettingsRecord(file.readAll()).Settings.value_or(TSettings()), settings);
}

void TestPdf::pageSizeFitsThePicture_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("size");   // as pdfinfo says it, the picture being wider: landscape
    QTest::newRow("A4") << "A4" << "842 x 595 pts (A4)";
    QTest::newRow("Letter") << "letter" << "792 x 612 pts (letter)";
    QTest::newRow("A0") << "A0" << "3370 x 2384 pts (A0)";
}

// As large as the page allows, centred, the aspect kept: the picture's black touches two opposite
// edges of the white page and lies in the middle between the other two.
void TestPdf::pageSizeFitsThePicture()
{
    QFETCH(QString, key);
    QFETCH(QString, size);
    QTemporaryDir folder;
    const QPageSize page = PageSizeOf(key);
    QVERIFY(page.isValid());
    const QString pdf = WritePdf(folder, TSettings(), page);
    QVERIFY(!pdf.isEmpty());
    const QString info = QString::fromUtf8(Output("pdfinfo", {pdf}));
    QVERIFY2(info.contains(size), qPrintable(info));
    const QImage rendered = Rendered(folder, pdf, 18);
    QRect black;
    for (int y = 0; y < rendered.height(); ++y)
        for (int x = 0; x < rendered.width(); ++x)
            if (qGray(rendered.pixel(x, y)) < 128)
                black |= QRect(x, y, 1, 1);
    const int left = black.left(), right = rendered.width() - 1 - black.right();
    const int top = black.top(), bottom = rendered.height() - 1 - black.bottom();
    const QString where = QStringLiteral("%1 %2 %3 %4 of %5x%6").arg(left).arg(top).arg(right).arg(bottom)
                              .arg(rendered.width()).arg(rendered.height());
    QVERIFY2((left <= 1 && right <= 1 && std::abs(top - bottom) <= 1) || (top <= 1 && bottom <= 1 && std::abs(left - right) <= 1),
        qPrintable(where));
    const double aspect = double(black.width()) / black.height();
    QVERIFY2(std::abs(aspect - 546.0 / 514) < 0.03, qPrintable(where));
}

QTEST_GUILESS_MAIN(TestPdf)
#include "test_pdf.moc"
