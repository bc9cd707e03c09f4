// The settings record and the readers, without a window: the record's exact text, its strict
// parser, the PNG and SVG readers with their limits, the sentence of version 1.0.0, and random
// settings written every way the program writes them and read back bit for bit.
#include "Canvas.h"
#include "PictureFile.h"
#include "PictureReader.h"
#include "PictureSamples.h"
#include "TestMain.h"

#include <QBuffer>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QRandomGenerator>

#include <bit>
#include <cmath>
#include <functional>

namespace {
const QByteArray DefaultRecord = R"({"format":"epitrochoid","version":1,"x":15,"y":20,"distance":50,"grid":false,)"
                                 R"("gridColor":"#fff8f8ff","curveColor":"#ff8a2be2","backgroundColor":"#ff000000"})";

// The default record with one key's value replaced (its text from the colon to the comma).
QByteArray With(const char *Key, const QByteArray &Value)
{
    QByteArray record = DefaultRecord;
    const QByteArray key = '"' + QByteArray(Key) + "\":";
    const qsizetype start = record.indexOf(key) + key.size();
    qsizetype end = record.indexOf(',', start);
    if (end < 0)
        end = record.size() - 1;
    return record.replace(start, end - start, Value);
}

TReadResult ReadPng(const QByteArray &Png)
{
    QByteArray bytes = Png;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return ReadPngSettings(buffer);
}

// Bit for bit: -0 is not 0.
bool Identical(const TSettings &A, const TSettings &B)
{
    return std::bit_cast<quint32>(A.X) == std::bit_cast<quint32>(B.X)
        && std::bit_cast<quint32>(A.Y) == std::bit_cast<quint32>(B.Y)
        && std::bit_cast<quint32>(A.Distance) == std::bit_cast<quint32>(B.Distance) && A.Grid == B.Grid
        && A.GridColor == B.GridColor && A.CurveColor == B.CurveColor && A.BackgroundColor == B.BackgroundColor;
}

// Read refuses with the row's error, within Ms milliseconds.
void RefusedWithin(const std::function<TReadResult()> &Read, qint64 Ms)
{
    QFETCH(QString, error);
    QElapsedTimer timer;
    timer.start();
    const TReadResult read = Read();
    QVERIFY(!read.Settings);
    QCOMPARE(read.Error, error);
    QVERIFY(timer.elapsed() < Ms);
}

// Any single-precision value of the range, not only round ones.
float RandomIn(QRandomGenerator &Random, const TSettingRange &Range)
{
    switch (Random.bounded(4)) {
    case 0:
        return Range.Min;
    case 1:
        return Range.Max;
    case 2:
        return float(Random.bounded(int(Range.Min), int(Range.Max) + 1));
    default:
        return std::clamp(float(Range.Min + Random.generateDouble() * (Range.Max - Range.Min)), Range.Min, Range.Max);
    }
}
}   // namespace

class TestSettingsRecord : public QObject {
    Q_OBJECT
private slots:
    void recordIsOneCompactLine();
    void numbersAreTheShortestThatReadBack_data();
    void numbersAreTheShortestThatReadBack();
    void parserAccepts_data();
    void parserAccepts();
    void parserRefuses_data();
    void parserRefuses();

    void pngReaderTakesEachTextChunk_data();
    void pngReaderTakesEachTextChunk();
    void pngReaderRefuses_data();
    void pngReaderRefuses();
    void svgReaderRefuses_data();
    void svgReaderRefuses();
    void descriptionOfVersion100_data();
    void descriptionOfVersion100();

    void everyWayOfWritingReadsBackBitForBit();
};

void TestSettingsRecord::recordIsOneCompactLine()
{
    QCOMPARE(SettingsRecord(TSettings()), DefaultRecord);
    TSettings settings;
    settings.Grid = true;
    settings.CurveColor = 0x00000001;
    QCOMPARE(SettingsRecord(settings),
        R"({"format":"epitrochoid","version":1,"x":15,"y":20,"distance":50,"grid":true,)"
        R"("gridColor":"#fff8f8ff","curveColor":"#00000001","backgroundColor":"#ff000000"})");
}

void TestSettingsRecord::numbersAreTheShortestThatReadBack_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("whole") << 30.f << QByteArray("30");
    QTest::newRow("typed 12.3") << 12.3f << QByteArray("12.3");
    QTest::newRow("dragged") << 15.333000183105469f << QByteArray("15.333");
    QTest::newRow("needs nine digits") << 1.00000012f << QByteArray("1.0000001");
    QTest::newRow("zero") << 0.f << QByteArray("0");
}

void TestSettingsRecord::numbersAreTheShortestThatReadBack()
{
    QFETCH(float, value);
    QFETCH(QByteArray, text);
    TSettings settings;
    settings.X = value;
    QVERIFY2(SettingsRecord(settings).contains("\"x\":" + text + ','), SettingsRecord(settings).constData());
    QCOMPARE(ParseSettingsRecord(SettingsRecord(settings)).Settings->X, value);
}

void TestSettingsRecord::parserAccepts_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<float>("x");
    QTest::addColumn<uint>("gridColor");
    QTest::newRow("as written") << DefaultRecord << 15.f << 0xFFF8F8FFu;
    QTest::newRow("keys it does not know")
        << With("x", R"(7,"lineWidth":{"a":[1,2]},"note":"x:y")") << 7.f << 0xFFF8F8FFu;
    QTest::newRow("another key order, spaces, capital hex")
        << QByteArray(R"( { "backgroundColor" : "#FF000000", "x" : 2.5e1, "y":20,"distance":50,"grid":false,)"
                      R"("gridColor":"#80ABCDEF","curveColor":"#ff8a2be2", "version":1.0,"format":"epitrochoid" } )")
        << 25.f << 0x80ABCDEFu;
    QTest::newRow("range ends") << With("x", "0") << 0.f << 0xFFF8F8FFu;
}

void TestSettingsRecord::parserAccepts()
{
    QFETCH(QByteArray, record);
    QFETCH(float, x);
    QFETCH(uint, gridColor);
    const TReadResult read = ParseSettingsRecord(record);
    QVERIFY2(read.Settings, qPrintable(read.Error));
    QCOMPARE(read.Settings->X, x);
    QCOMPARE(read.Settings->GridColor, gridColor);
    QCOMPARE(read.Settings->Distance, 50.f);
}

void TestSettingsRecord::parserRefuses_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QString>("error");
    const QString damaged = "图片中的设置记录已损坏：";
    QTest::newRow("broken JSON") << DefaultRecord.chopped(1) << damaged + "不是有效的 JSON 对象";
    QTest::newRow("an array") << QByteArray("[1,2]") << damaged + "不是有效的 JSON 对象";
    QTest::newRow("empty") << QByteArray() << damaged + "不是有效的 JSON 对象";
    QTest::newRow("duplicate key") << With("x", "1,\"x\":2") << damaged + "有重复的键";
    QTest::newRow("duplicate key, one of them unknown")
        << With("x", R"(1,"note":1,"note":2)") << damaged + "有重复的键";
    QTest::newRow("NaN") << With("x", "NaN") << damaged + "不是有效的 JSON 对象";
    QTest::newRow("infinity") << With("y", "1e999") << damaged + "不是有效的 JSON 对象";
    QTest::newRow("minus infinity") << With("y", "-Infinity") << damaged + "不是有效的 JSON 对象";
    QTest::newRow("number as text") << With("x", "\"15\"") << damaged + "缺少“x”或它不是有限的数";
    QTest::newRow("grid as a number") << With("grid", "1") << damaged + "缺少“grid”或它不是 true 或 false";
    QTest::newRow("colour without alpha")
        << With("gridColor", "\"#f8f8ff\"") << damaged + "缺少“gridColor”或它不是“#aarrggbb”形式的颜色";
    QTest::newRow("colour as a number") << With("curveColor", "4288269282")
                                        << damaged + "缺少“curveColor”或它不是“#aarrggbb”形式的颜色";
    QTest::newRow("missing key") << QByteArray(DefaultRecord).replace("\"distance\":50,", "")
                                 << damaged + "缺少“distance”或它不是有限的数";
    QTest::newRow("X值 above its range") << With("x", "31") << "X值 31 超出范围 0–30";
    QTest::newRow("X值 below its range") << With("x", "-0.5") << "X值 -0.5 超出范围 0–30";
    QTest::newRow("Y值 of 0") << With("y", "0") << "Y值 0 超出范围 1–100";
    QTest::newRow("视距 a hair above") << With("distance", "100.00001") << "视距 100.00001 超出范围 1–100";
    QTest::newRow("newer version") << With(
        "version", "2") << "图片来自本程序的更新版本（设置记录版本 2），这一版本只能读取版本 1，请更新本程序";
    QTest::newRow("version 0") << With("version", "0") << damaged + "“version”不是有效的版本号";
    QTest::newRow("version as text") << With("version", "\"1\"") << damaged + "“version”不是有效的版本号";
    QTest::newRow("another format") << With("format", "\"spirograph\"") << "这不是本程序保存的图片，其中没有它的设置";
    QTest::newRow("too long") << With("x", "1,\"note\":\"" + QByteArray(70000, 'n') + '"') << "图片中的设置记录过大";
}

void TestSettingsRecord::parserRefuses()
{
    QFETCH(QByteArray, record);
    QFETCH(QString, error);
    const TReadResult read = ParseSettingsRecord(record);
    QVERIFY(!read.Settings);
    QCOMPARE(read.Error, error);
}

void TestSettingsRecord::pngReaderTakesEachTextChunk_data()
{
    using namespace Samples;
    QTest::addColumn<QByteArray>("png");
    const QByteArray record = With("x", "3.5");
    QTest::newRow("tEXt") << Png({Text("epitrochoid", record)});
    QTest::newRow("zTXt") << Png({CompressedText("epitrochoid", record)});
    QTest::newRow("iTXt") << Png({InternationalText("epitrochoid", record, false)});
    QTest::newRow("compressed iTXt") << Png({InternationalText("epitrochoid", record, true)});
    QTest::newRow("after other chunks, before a description")
        << Png({Chunk("gAMA", BigEndian(45455)), Text("Title", "star"), Text("epitrochoid", record),
               Text("Description",
                   "a = 1，b = 0.2，c = 5，网格颜色 #FFF8F8FF，绘图颜色 #FF8A2BE2，背景颜色 #FF000000，不显示网格")});
    QTest::newRow("a header of 100000 x 100000 pixels") << Png({Text("epitrochoid", record)}, 100000, 100000);
}

void TestSettingsRecord::pngReaderTakesEachTextChunk()
{
    QFETCH(QByteArray, png);
    const TReadResult read = ReadPng(png);
    QVERIFY2(read.Settings, qPrintable(read.Error));
    QCOMPARE(read.Settings->X, 3.5f);
}

void TestSettingsRecord::pngReaderRefuses_data()
{
    using namespace Samples;
    QTest::addColumn<QByteArray>("png");
    QTest::addColumn<QString>("error");
    const QString damaged = "文件已损坏";
    const QString notOurs = "这不是本程序保存的图片，其中没有它的设置";
    const QByteArray ours = Png({Text("epitrochoid", DefaultRecord)});
    QTest::newRow("foreign") << ForeignPng() << notOurs;
    QTest::newRow("foreign, a header of 100000 x 100000") << Png({Text("Title", "x")}, 100000, 100000) << notOurs;
    QTest::newRow("record after the image data")
        << Png({}).chopped(12) + Text("epitrochoid", DefaultRecord) + Chunk("IEND", {}) << notOurs;
    QTest::newRow("truncated in the header") << ours.left(20) << damaged;
    QTest::newRow("truncated in the record") << ours.left(60) << damaged;
    QTest::newRow("wrong checksum") << QByteArray(ours).replace("\"x\":15", "\"x\":16") << damaged;
    QTest::newRow("no header chunk first")
        << QByteArray("\x89PNG\r\n\x1a\n", 8) + Text("epitrochoid", DefaultRecord) << damaged;
    QTest::newRow("chunk longer than the file") << ours.left(33) + BigEndian(0x7FFFFFFF) + "tEXtepitrochoid" << damaged;
    QTest::newRow("keyword without its end is none") << Png({Chunk("tEXt", "epitrochoid")}) << notOurs;
    QTest::newRow("zTXt of another method")
        << Png({Chunk("zTXt", QByteArray("epitrochoid\0\1", 13) + Deflated("{}"))}) << damaged;
    QTest::newRow("zTXt not deflated") << Png({Chunk("zTXt", QByteArray("epitrochoid\0\0", 13) + "{}")}) << damaged;
    QTest::newRow("zTXt bomb") << Png({Chunk("zTXt", QByteArray("epitrochoid\0\0", 13) + Deflated({}, 300 << 20))})
                               << "图片中的文字过大";
    QTest::newRow("iTXt bomb in the description")
        << Png({Chunk("iTXt", QByteArray("Description\0\1\0\0\0", 16) + Deflated({}, 300 << 20))})
        << "图片中的文字过大";
    QTest::newRow("record over a megabyte")
        << Png({Text("epitrochoid", QByteArray(2 << 20, ' '))}) << "图片中的文字过大";
    QTest::newRow("too many chunks") << Png(QList<QByteArray>(20000, Chunk("tIME", QByteArray(7, '\0')))) << damaged;
    QTest::newRow("broken record") << Png({Text("epitrochoid", "{")}) << "图片中的设置记录已损坏：不是有效的 JSON 对象";
}

void TestSettingsRecord::pngReaderRefuses()
{
    QFETCH(QByteArray, png);
    RefusedWithin(std::function([&] { return ReadPng(png); }), 1000);
}

void TestSettingsRecord::svgReaderRefuses_data()
{
    using namespace Samples;
    QTest::addColumn<QByteArray>("svg");
    QTest::addColumn<QString>("error");
    const QString damaged = "文件已损坏";
    const QString notOurs = "这不是本程序保存的图片，其中没有它的设置";
    QTest::newRow("foreign") << Svg("<desc>a drawing</desc>") << notOurs;
    QTest::newRow("not SVG") << QByteArray("<?xml version=\"1.0\"?><html><settings "
                                           "xmlns=\"urn:epitrochoid:settings:1\">{}</settings></html>")
                             << notOurs;
    QTest::newRow("record in another namespace")
        << Svg("<metadata><settings xmlns=\"urn:other\">" + DefaultRecord + "</settings></metadata>") << notOurs;
    QTest::newRow("truncated before the record") << SvgWithRecord(DefaultRecord).left(60) << damaged;
    QTest::newRow("record holds an element")
        << SvgWithRecord(DefaultRecord.left(20) + "<b/>" + DefaultRecord.mid(20)) << damaged;
    QTest::newRow("billion laughs") << BillionLaughs() << damaged;
    QTest::newRow("deeply nested") << DeeplyNested(100000) << damaged;
    QTest::newRow("over 16 MiB") << Svg(QByteArray(SvgSizeLimit, ' ')) << "文件过大";
    QTest::newRow("out of range") << SvgWithRecord(With("distance", "0.5")) << "视距 0.5 超出范围 1–100";
}

void TestSettingsRecord::svgReaderRefuses()
{
    QFETCH(QByteArray, svg);
    RefusedWithin(std::function([&] { return ReadSvgSettings(svg); }), 1000);
}

void TestSettingsRecord::descriptionOfVersion100_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("error");   // empty: read as below
    QTest::addColumn<float>("x");
    QTest::addColumn<float>("y");
    QTest::addColumn<float>("distance");
    QTest::addColumn<bool>("grid");
    QTest::newRow("first picture")
        << "a = 15，b = 0.2，c = 5，网格颜色 #FFF8F8FF，绘图颜色 #FF8A2BE2，背景颜色 #FF000000，不显示网格" << QString()
        << 15.f << 20.f << 50.f << false;
    QTest::newRow("dragged and typed, grid")
        << "a = 15.3330001831055，b = 0.123000001907349，c = 2.55，网格颜色 #FFF8F8FF，绘图颜色 #FF8A2BE2，"
           "背景颜色 #80102030，显示网格"
        << QString() << 15.333f << 12.3f << 25.5f << true;
    QTest::newRow("a outside")
        << "a = 31，b = 0.2，c = 5，网格颜色 #FFF8F8FF，绘图颜色 #FF8A2BE2，背景颜色 #FF000000，不显示网格"
        << "X值 31 超出范围 0–30" << 0.f << 0.f << 0.f << false;
    QTest::newRow("another sentence") << "a drawing"
                                      << "这不是本程序保存的图片，其中没有它的设置" << 0.f << 0.f << 0.f << false;
    QTest::newRow("not a number")
        << "a = NAN，b = 0.2，c = 5，网格颜色 #FFF8F8FF，绘图颜色 #FF8A2BE2，背景颜色 #FF000000，不显示网格"
        << "这不是本程序保存的图片，其中没有它的设置" << 0.f << 0.f << 0.f << false;
}

// Files of 1.0.0 carry only the description: the same settings come from its sentence, in a PNG's
// description and in an SVG's <desc> (where the program's name follows on a line of its own).
void TestSettingsRecord::descriptionOfVersion100()
{
    QFETCH(QString, description);
    QFETCH(QString, error);
    for (const TReadResult &read :
        {ReadPng(Samples::Png({Samples::InternationalText("Description", description.toUtf8(), true)})),
            ReadSvgSettings(Samples::Svg("<desc>" + description.toUtf8() + "\nepitrochoid 1.0.0</desc>"))}) {
        if (!error.isEmpty()) {
            QCOMPARE(read.Error, error);
            continue;
        }
        QVERIFY2(read.Settings, qPrintable(read.Error));
        QTEST(read.Settings->X, "x");
        QTEST(read.Settings->Y, "y");
        QTEST(read.Settings->Distance, "distance");
        QTEST(read.Settings->Grid, "grid");
        QCOMPARE(read.Settings->BackgroundColor, description.contains("#80102030") ? 0x80102030u : 0xFF000000u);
    }
}

// Random settings, written as PNG at every size, as both SVGs and to the clipboard, read back identical
// to the bit; ctest runs this under C and de_DE.UTF-8.
void TestSettingsRecord::everyWayOfWritingReadsBackBitForBit()
{
    QRandomGenerator random(23);
    for (int i = 0; i < 100; ++i) {
        TSettings settings {RandomIn(random, XRange), RandomIn(random, YRange), RandomIn(random, DistanceRange),
            random.bounded(2) == 1, random.generate(), random.generate(), random.generate()};
        const TPictureSource source {[](TCanvas &Canvas) {
                                         Canvas.BeginScene();
                                         Canvas.ClearRect({0, 0, 30, 20}, TAlphaColors::Black);
                                         Canvas.EndScene();
                                     },
            {40, 20}, {30, 20}, "title", "description", SettingsRecord(settings),
            [](QSize Area) {
                return TPlotterDrawing {float(Area.width()), float(Area.height()), false, {}, {0xFF000000, {{{1, 1}, {29, 19}}}}};
            }};
        const QString what = QString::fromUtf8(source.Settings);
        for (const qreal ratio : {1, 2, 4}) {
            const TReadResult png = ReadPng(PicturePng(source, ratio));
            QVERIFY2(png.Settings && Identical(*png.Settings, settings), qPrintable(what + png.Error));
        }
        for (const QByteArray &document : {PictureSvg(source), PlotterSvg(source)}) {
            const TReadResult svg = ReadSvgSettings(document);
            QVERIFY2(svg.Settings && Identical(*svg.Settings, settings), qPrintable(what + svg.Error));
        }
        if (i % 10 == 0) {
            CopyPictureToClipboard(source, 1);
            const QMimeData &data = *QGuiApplication::clipboard()->mimeData();
            const TReadResult copied = ReadPictureData(data);
            QVERIFY2(copied.Settings && Identical(*copied.Settings, settings), qPrintable(what + copied.Error));
            // Its PNG alone carries the record as well.
            QMimeData png;
            png.setData("image/png", data.data("image/png"));
            QVERIFY(Identical(*ReadPictureData(png).Settings, settings));
        }
    }
}

APPLICATION_TEST_MAIN(TestSettingsRecord)
#include "test_settings_record.moc"
