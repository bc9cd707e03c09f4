// The settings record and the readers, without a window: the record's exact text, its strict
// parser, the PNG, JPEG and SVG readers with their limits, a record given as text, the sentence of
// version 1.0.0, and random settings written every way the program writes them and read back bit
// for bit.
#include "Canvas.h"
#include "Clipboard.h"
#include "FailureText.h"
#include "HeapPeak.h"
#include "PictureReader.h"
#include "PictureSamples.h"
#include "PngFile.h"
#include "SavePicture.h"
#include "ScratchFiles.h"
#include "SvgFile.h"
#include "TestMain.h"

#include <QBuffer>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <bit>
#include <cmath>
#include <functional>

namespace {
// This is the exact text SettingsRecord gives for default settings, and recordIsOneCompactLine
// compares the two byte by byte. Most tables below make their rows by cutting or replacing pieces
// of it, so key order and the lack of spaces matter here: With looks for a quoted key directly
// followed by its colon.
const QByteArray DefaultRecord = R"({"format":"epitrochoid","version":1,"x":15,"y":20,"distance":50,"grid":false,)"
                                 R"("gridColor":"#fff8f8ff","curveColor":"#ff8a2be2","backgroundColor":"#ff000000"})";

// The readers' words for a file damaged and for a picture without the program's settings.
const QString FileDamaged = "文件已损坏";
// It stands for a file that is sound but holds no record, where FileDamaged stands for broken
// structure. The tables rely on that difference, and they also expect this sentence for a document
// type with an internal subset, which is turned down before its content is looked at.
const QString NotOurs = "这不是本程序保存的图片，其中没有它的设置";

// The default record with one key's value replaced (its text from the colon to the comma).
QByteArray With(const char *Key, const QByteArray &Value)
{
    // Key must be one of the keys in the default record, because the position found is used
    // without a check. Value goes in raw: text needs its own quotation marks, and a row can add
    // keys through it. With("x", "1,\"x\":2") gives "x":1,"x":2, a duplicate.
    QByteArray record = DefaultRecord;
    const QByteArray key = '"' + QByteArray(Key) + "\":";
    const qsizetype start = record.indexOf(key) + key.size();
    // Searching for the next comma is enough because no default value contains one.
    qsizetype end = record.indexOf(',', start);
    // The last key, backgroundColor, has no comma after it. Its value ends just before the closing
    // brace, which is the last byte of the record.
    if (end < 0)
        end = record.size() - 1;
    return record.replace(start, end - start, Value);
}

// Runs the PNG reader over bytes in memory through a read-only QBuffer. The buffer works on the
// byte array it is pointed at and wants a non-const one, so a local copy is made, declared before
// the buffer so that it outlives it.
TReadResult ReadPng(const QByteArray &Png)
{
    QByteArray bytes = Png;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return ReadPngSettings(buffer);
}

// The JPEG counterpart of ReadPng, with the same local copy for the same reason.
TReadResult ReadJpeg(const QByteArray &Jpeg)
{
    QByteArray bytes = Jpeg;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return ReadJpegSettings(buffer);
}

// Bit for bit: -0 is not 0.
bool Identical(const TSettings &A, const TSettings &B)
{
    // The three numbers are compared by their bits because == takes 0 and -0 for equal. The
    // colours are whole numbers and the grid is a bool, so == is exact for them. A field added to
    // TSettings has to be added here too, or the round-trip test won't notice its loss.
    return std::bit_cast<quint32>(A.X) == std::bit_cast<quint32>(B.X)
        && std::bit_cast<quint32>(A.Y) == std::bit_cast<quint32>(B.Y)
        && std::bit_cast<quint32>(A.Distance) == std::bit_cast<quint32>(B.Distance) && A.Grid == B.Grid
        && A.GridColor == B.GridColor && A.CurveColor == B.CurveColor && A.BackgroundColor == B.BackgroundColor;
}

// Read refuses with the row's error, within Ms milliseconds.
void RefusedWithin(const std::function<TReadResult()> &Read, qint64 Ms)
{
    // The row's error is fetched here, not passed in, so a test that calls this helper must have a
    // QString column named "error" in its table. A failed check returns from this helper and not
    // from its caller.
    QFETCH(QString, error);
    QElapsedTimer timer;
    timer.start();
    // Only the read lies between the start of the timer and the first check. The result is checked
    // before the time, so a row that is accepted by mistake is reported as such and not as slow.
    const TReadResult read = Read();
    QVERIFY(!read.Settings);
    QCOMPARE(WindowText(read.Failure), error);
    QVERIFY(timer.elapsed() < Ms);
}

// Any single-precision value of the range, not only round ones.
float RandomIn(QRandomGenerator &Random, const TSettingRange &Range)
{
    // Both ends of the range get a quarter of the draws each, since a uniform draw would hardly
    // ever hit them. Another quarter goes to whole numbers and the last to arbitrary fractions.
    switch (Random.bounded(4)) {
    case 0:
        return Range.Min;
    case 1:
        return Range.Max;
    case 2:
        // bounded leaves out its upper limit, hence the + 1: for a range of 0 to 30 it draws from
        // 0 up to, but not including, 31. The casts cut off fractions, so this suits ranges whose
        // ends are whole numbers.
        return float(Random.bounded(int(Range.Min), int(Range.Max) + 1));
    default:
        // The product is worked out in double precision and then rounded to float. The clamp
        // guarantees that the rounded value still lies within the range, which the parser would
        // otherwise refuse.
        return std::clamp(float(Range.Min + Random.generateDouble() * (Range.Max - Range.Min)), Range.Min, Range.Max);
    }
}
}   // namespace

// Qt Test runs the private slots as tests in the order declared, and calls a slot ending in _data
// first to fill the table for the slot of the same name. Rows and test are tied by column names
// and types, so a renamed column must change in both, and in RefusedWithin where the column is
// "error". Q_OBJECT in a .cpp file also needs the .moc include at the end.
class TestSettingsRecord : public QObject {
    Q_OBJECT
private slots:
    // Pins the record's text to the byte, so that a change of key order, spacing or number format
    // shows here first.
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
    void jpegReaderRefuses_data();
    void jpegReaderRefuses();
    void recordAsText_data();
    void recordAsText();
    void clipboardTakesTheFirstTypeThatOpens();
    void svgReaderRefuses_data();
    void svgReaderRefuses();
    void svgDocumentTypes_data();
    void svgDocumentTypes();
    void costFollowsInput_data();
    void costFollowsInput();
    void descriptionOfVersion100_data();
    void descriptionOfVersion100();
    void recordStatesItsDrawingArea_data();
    void recordStatesItsDrawingArea();
    void drawingAreaOfARaster_data();
    void drawingAreaOfARaster();
    void readersTellTheDrawingArea_data();
    void readersTellTheDrawingArea();
    void tiffReaderRefuses_data();
    void tiffReaderRefuses();
    void webpAndPdfReadersRefuse_data();
    void webpAndPdfReadersRefuse();
    void pdfWriterLeavesItsPacketUncompressed();

    void everyWayOfWritingReadsBackBitForBit();
};

void TestSettingsRecord::recordIsOneCompactLine()
{
    QCOMPARE(SettingsRecord(TSettings()), DefaultRecord);
    TSettings settings;
    settings.Grid = true;
    // An alpha of 0 with a blue of 1 checks that colours are padded to all eight digits: the value
    // 1 must come out as #00000001, not as #1, which the parser would refuse.
    settings.CurveColor = 0x00000001;
    QCOMPARE(SettingsRecord(settings),
        R"({"format":"epitrochoid","version":1,"x":15,"y":20,"distance":50,"grid":true,)"
        R"("gridColor":"#fff8f8ff","curveColor":"#00000001","backgroundColor":"#ff000000"})");
    // The drawing area, in logical pixels, after the keys of 1.1.0; none for an empty one.
    QCOMPARE(SettingsRecord(TSettings(), {801, 601}), DefaultRecord.chopped(1) + R"(,"drawingWidth":801,"drawingHeight":601})");
    // One unusable side drops both keys. A width of 0, or of 65536 when the largest side is 65535,
    // would give a record that ParseSettingsRecord itself refuses, so the writer states no area
    // and the settings remain readable.
    QCOMPARE(SettingsRecord(TSettings(), {0, 514}), DefaultRecord);
    QCOMPARE(SettingsRecord(TSettings(), {65536, 514}), DefaultRecord);
}

void TestSettingsRecord::recordStatesItsDrawingArea_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QSize>("size");   // invalid: none stated
    QTest::addColumn<QString>("error");   // empty: read
    const QString damaged = "图片中的设置记录已损坏：";
    // Drops the closing brace of the default record, appends the two keys and closes it again. The
    // values go in as raw text, which lets rows write them as strings, null, exponents or with a
    // further key behind them.
    const auto sized = [](const QByteArray &Width, const QByteArray &Height) {
        return DefaultRecord.chopped(1) + ",\"drawingWidth\":" + Width + ",\"drawingHeight\":" + Height + '}';
    };
    QTest::newRow("as written") << SettingsRecord({}, {801, 601}) << QSize(801, 601) << QString();
    QTest::newRow("none, as 1.1.0 wrote it") << DefaultRecord << QSize() << QString();
    QTest::newRow("the range's ends") << sized("1", "65535") << QSize(1, 65535) << QString();
    // What counts is whether the value is whole, not how it is spelled: 8.0e2 is 800 and 600.0 is
    // 600.
    QTest::newRow("whole, as written otherwise") << sized("8.0e2", "600.0") << QSize(800, 600) << QString();
    // A fraction, a string and null get the same sentence as a missing key, naming the key at
    // fault. Being out of range is a separate refusal that quotes the value.
    QTest::newRow("fractional") << sized("800.5", "600") << QSize() << damaged + "缺少“drawingWidth”或它不是整数";
    QTest::newRow("as text") << sized("800", "\"600\"") << QSize() << damaged + "缺少“drawingHeight”或它不是整数";
    QTest::newRow("null") << sized("null", "600") << QSize() << damaged + "缺少“drawingWidth”或它不是整数";
    // With one key present the other is required, so the sentence names the absent one: a width
    // alone is told that drawingHeight is missing.
    QTest::newRow("a width alone") << DefaultRecord.chopped(1) + ",\"drawingWidth\":800}" << QSize()
                                   << damaged + "缺少“drawingHeight”或它不是整数";
    QTest::newRow("a height alone") << DefaultRecord.chopped(1) + ",\"drawingHeight\":600}" << QSize()
                                    << damaged + "缺少“drawingWidth”或它不是整数";
    QTest::newRow("zero") << sized("0", "600") << QSize() << "drawingWidth 0 超出范围 1–65535";
    QTest::newRow("negative") << sized("800", "-600") << QSize() << "drawingHeight -600 超出范围 1–65535";
    QTest::newRow("a side too large") << sized("65536", "600") << QSize() << "drawingWidth 65536 超出范围 1–65535";
    // 1e300 is a whole number in double precision, so it gets past the test for whole numbers and
    // fails at the range. Converting it to int before that comparison would be undefined
    // behaviour. The next row, 1e999, doesn't fit a double and fails earlier, as JSON.
    QTest::newRow("huge") << sized("1e300", "600") << QSize() << "drawingWidth 1e+300 超出范围 1–65535";
    QTest::newRow("beyond double precision") << sized("1e999", "600") << QSize() << damaged + "不是有效的 JSON 对象";
    // The height's text smuggles in a second drawingWidth. The repeat is refused even though both
    // values are 800.
    QTest::newRow("twice") << sized("800", "600,\"drawingWidth\":800") << QSize() << damaged + "有重复的键";
}

// The drawing area is both keys, whole numbers within the sides --size takes, or neither; a value
// outside is refused as any value is, never clamped. The settings are read as ever.
void TestSettingsRecord::recordStatesItsDrawingArea()
{
    QFETCH(QByteArray, record);
    QFETCH(QSize, size);
    QFETCH(QString, error);
    const TReadResult read = ParseSettingsRecord(record);
    // Rows that expect a refusal end here, as there are no settings to look at afterwards.
    if (!error.isEmpty()) {
        QVERIFY(!read.Settings);
        QCOMPARE(WindowText(read.Failure), error);
        return;
    }
    QVERIFY2(read.Settings, qPrintable(WindowText(read.Failure)));
    QCOMPARE(*read.Settings, TSettings());
    // value_or turns an absent area into the invalid QSize that such rows hold. Passing that same
    // invalid size to SettingsRecord below makes it leave out both keys, so rows without an area
    // go through the write-back check as well.
    QCOMPARE(read.DrawingSize.value_or(QSize()), size);
    // What is read writes back as it reads.
    QCOMPARE(ParseSettingsRecord(SettingsRecord(*read.Settings, size)).DrawingSize.value_or(QSize()), size);
}

// The ratio is the resolution divided by 96, and a side's pixels are the logical side times the
// ratio, rounded up. A size is expected where whole logical sides give back exactly the pixels at
// hand, for ratios from 1 to 8.
void TestSettingsRecord::drawingAreaOfARaster_data()
{
    QTest::addColumn<QSize>("pixels");
    QTest::addColumn<double>("pixelsPerInch");
    QTest::addColumn<QSize>("size");   // invalid: none
    // 7559 pixels per metre times 0.0254 is 191.9986 per inch, slightly under 192. The ratio
    // therefore has to be rounded before use, or 1602 pixels would not lead back to 801.
    const double png2x = 7559 * 0.0254;   // pHYs at twice 96 per inch, rounded to whole pixels per metre
    QTest::newRow("1x") << QSize(801, 601) << 96.0 << QSize(801, 601);
    QTest::newRow("2x, as PNG's pHYs says it") << QSize(1602, 1202) << png2x << QSize(801, 601);
    QTest::newRow("4x") << QSize(3204, 2404) << 4 * 3779 * 0.0254 << QSize(801, 601);
    QTest::newRow("8x") << QSize(6408, 4808) << 768.0 << QSize(801, 601);
    // 801 times 1.5 is 1201.5, which rounds up to 1202, and 601 times 1.5 is 901.5, which gives
    // 902. A plain division, 1202 / 1.5 = 801.33, has to find its way back to 801.
    QTest::newRow("1.5x, pixels rounded up") << QSize(1202, 902) << 144.0 << QSize(801, 601);
    // 1.13 times 96 is 108.48, stored as 108, and 108 / 96 is 1.125. Trying 1.13 gives 801 * 1.13
    // = 905.13, so 906, and 601 * 1.13 = 679.13, so 680, which are the row's pixels.
    QTest::newRow("1.13x, from JPEG's whole 108 per inch") << QSize(906, 680) << 108.0 << QSize(801, 601);
    // JPEG's 108 per inch also stands for 1.12x: the side 1.13x gives the same pixels with is taken.
    QTest::newRow("1.12x, read as 1.13x") << QSize(898, 674) << 108.0 << QSize(794, 596);
    QTest::newRow("2.5x") << QSize(2003, 1503) << 240.0 << QSize(801, 601);
    // At 2x a side of 801 gives 1602 pixels and 802 gives 1604, so nothing leads to 1603. No area
    // is expected instead of the nearest one.
    QTest::newRow("2x, an odd number of pixels") << QSize(1603, 1202) << 192.0 << QSize();
    QTest::newRow("no resolution") << QSize(801, 601) << 0.0 << QSize();
    QTest::newRow("72 per inch: below 1x") << QSize(801, 601) << 72.0 << QSize();
    // 864 / 96 is 9. The pixels would divide evenly into 801 by 601, so it is the ratio alone,
    // beyond 8, that rules this row out.
    QTest::newRow("9x") << QSize(7209, 5409) << 864.0 << QSize();
    // This row and the next ones feed numbers that cannot be converted to an integer or compared
    // in the usual way. NaN in particular makes both "too small" and "too large" false, so a range
    // check has to be written to fail on it.
    QTest::newRow("absurd") << QSize(801, 601) << 1e300 << QSize();
    QTest::newRow("negative") << QSize(801, 601) << -96.0 << QSize();
    QTest::newRow("not a number") << QSize(801, 601) << std::nan("") << QSize();
    QTest::newRow("infinite") << QSize(801, 601) << HUGE_VAL << QSize();
    QTest::newRow("a side beyond 65535") << QSize(65536, 601) << 96.0 << QSize();
    QTest::newRow("no pixels") << QSize(0, 601) << 96.0 << QSize();
    // The width is the largest int, so adding anything to it in int arithmetic, as rounding up
    // does, would overflow. The quotient, about 268 million, is far beyond 65535 in any case.
    QTest::newRow("2^31 - 1 pixels at 8x") << QSize(0x7FFFFFFF, 601) << 768.0 << QSize();
}

// Files of 1.0.0 and 1.1.0 state no drawing area: a raster's pixels and resolution tell it, where
// they give it back exactly.
void TestSettingsRecord::drawingAreaOfARaster()
{
    QFETCH(QSize, pixels);
    QFETCH(double, pixelsPerInch);
    QFETCH(QSize, size);
    QCOMPARE(DrawingSizeOfRaster(pixels, pixelsPerInch).value_or(QSize()), size);
}

void TestSettingsRecord::readersTellTheDrawingArea_data()
{
    using namespace Samples;
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QSize>("size");   // invalid: none
    // old states no area, so a size has to come from the picture's header. sized states 300 by
    // 200, which deliberately disagrees with the headers below it: the result shows whether the
    // record or the header was used, and the record must win.
    const QByteArray old = DefaultRecord;   // as 1.1.0 wrote it
    const QByteArray sized = SettingsRecord({}, {300, 200});
    const QByteArray sentence = "a = 15，b = 0.2，c = 5，网格颜色 #FFF8F8FF，绘图颜色 #FF8A2BE2，背景颜色 #FF000000，不显示网格";
    // The chunk holds the two resolutions, four bytes each with the high byte first, and one byte
    // for the unit. Unit 1 means per metre; unit 0 gives the pixels' proportions alone.
    const auto phys = [](quint32 X, quint32 Y, char Unit) {
        return Chunk("pHYs", BigEndian(X) + BigEndian(Y) + QByteArray(1, Unit));
    };
    // Builds the JFIF header: the name with its closing zero, the version, the unit, both
    // densities with the high byte first, and no thumbnail. The size comes from sizeof, since the
    // data contains zeros that would end a C string.
    const auto jfif = [](char Units, quint16 Density) {
        const char data[] {'J', 'F', 'I', 'F', 0, 1, 1, Units, char(Density >> 8), char(Density & 0xFF),
            char(Density >> 8), char(Density & 0xFF), 0, 0};
        return Segment(0xE0, QByteArray(data, sizeof data));
    };
    // Puts a viewBox in front of the sample's width attribute. The replacement depends on the
    // sample spelling it width="10"; if that changes, the viewBox silently goes missing and rows
    // that expect a size fail.
    const auto svg = [](const QByteArray &ViewBox, const QByteArray &Record) {
        return SvgWithRecord(Record).replace("width=\"10\"", "viewBox=\"" + ViewBox + "\" width=\"10\"");
    };

    QTest::newRow("PNG, its record's") << Png({phys(7559, 7559, 1), Text("epitrochoid", sized)}, 1602, 1202)
                                       << QSize(300, 200);
    QTest::newRow("PNG of 1.1.0 at 2x") << Png({phys(7559, 7559, 1), Text("epitrochoid", old)}, 1602, 1202)
                                        << QSize(801, 601);
    // The resolution comes after the record here, so the reader must not stop once it has the
    // settings. 3780 times 0.0254 is 96.012 per inch, which counts as 1x.
    QTest::newRow("PNG of 1.1.0, pHYs after the record")
        << Png({Text("epitrochoid", old), Text("Software", "x"), phys(3780, 3780, 1)}, 801, 601) << QSize(801, 601);
    QTest::newRow("PNG of 1.1.0, no pHYs") << Png({Text("epitrochoid", old)}, 801, 601) << QSize();
    QTest::newRow("PNG of 1.1.0, pHYs without a unit") << Png({phys(1, 1, 0), Text("epitrochoid", old)}, 801, 601)
                                                       << QSize();
    QTest::newRow("PNG of 1.1.0, pHYs of pixels not square")
        << Png({phys(3780, 7559, 1), Text("epitrochoid", old)}, 801, 601) << QSize();
    QTest::newRow("PNG of 1.1.0, pHYs of an absurd resolution")
        << Png({phys(0xFFFFFFFF, 0xFFFFFFFF, 1), Text("epitrochoid", old)}, 801, 601) << QSize();
    QTest::newRow("PNG of 1.1.0, pHYs of one pixel a metre")
        << Png({phys(1, 1, 1), Text("epitrochoid", old)}, 801, 601) << QSize();
    QTest::newRow("PNG of 1.1.0, pHYs too short") << Png({Chunk("pHYs", BigEndian(3780)), Text("epitrochoid", old)}, 801, 601)
                                                  << QSize();
    QTest::newRow("PNG of 1.1.0, pixels no side gives at 2x")
        << Png({phys(7559, 7559, 1), Text("epitrochoid", old)}, 1603, 1202) << QSize();
    // Keeps the 8-byte signature, the 25-byte header chunk, the text chunk's 12 bytes of length,
    // type and checksum, its keyword with the closing zero (12) and the record, then 4 bytes of
    // the next chunk. The settings must still be read: damage after the record costs the drawing
    // area and nothing more.
    QTest::newRow("PNG of 1.1.0, cut short after its record")
        << Png({Text("epitrochoid", old), phys(3780, 3780, 1)}, 801, 601).left(8 + 25 + 12 + 12 + old.size() + 4)
        << QSize();
    QTest::newRow("PNG of 1.0.0") << Png({phys(3780, 3780, 1), InternationalText("Description", sentence, true)}, 801, 601)
                                  << QSize(801, 601);
    QTest::newRow("JPEG, its record's") << Jpeg({Comment("epitrochoid", sized), Frame(1602, 1202)}) << QSize(300, 200);
    // 192 per inch is 2x, so 1602 by 1202 pixels give 801 by 601.
    QTest::newRow("JPEG of 1.1.0 at 2x, as Qt writes it")
        << Jpeg({jfif(1, 192), Comment("epitrochoid", old), Frame(1602, 1202)}) << QSize(801, 601);
    QTest::newRow("JPEG of 1.1.0, the frame first") << Jpeg({jfif(1, 96), Frame(801, 601), Comment("epitrochoid", old)})
                                                    << QSize(801, 601);
    QTest::newRow("JPEG of 1.1.0, per centimetre")
        << Jpeg({jfif(2, 200), Comment("epitrochoid", old), Frame(1602, 1202)}) << QSize();
    QTest::newRow("JPEG of 1.1.0, an aspect ratio alone")
        << Jpeg({Comment("epitrochoid", old), Frame(801, 601)}) << QSize();
    QTest::newRow("JPEG of 1.1.0, no frame before the scan") << Jpeg({jfif(1, 96), Comment("epitrochoid", old)})
                                                             << QSize();
    QTest::newRow("SVG, its record's") << svg("0 0 801 601", sized) << QSize(300, 200);
    QTest::newRow("SVG of 1.1.0") << svg("0 0 801 601", old) << QSize(801, 601);
    QTest::newRow("SVG of 1.1.0, commas") << svg("0,0,801,601", old) << QSize(801, 601);
    // Turns the sample into a file with the sentence alone: a desc element goes in before the
    // metadata and the empty settings element is taken out. Were it left in, the reader would have
    // a record to look at, though an empty one.
    QTest::newRow("SVG of 1.0.0") << svg("0 0 801 601", {}).replace("<metadata>", "<desc>" + sentence + "\nepitrochoid 1.0.0</desc><metadata>")
                                        .replace("<settings xmlns=\"urn:epitrochoid:settings:1\"></settings>", "")
                                  << QSize(801, 601);
    // These boxes are overflowing, negative, fractional, off the origin, not numbers, empty, too
    // large, or have too few or too many parts; the last has a letter O in place of a zero. Each
    // loses the area and keeps the settings, so a bad viewBox must not refuse the file.
    for (const char *box : {"0 0 1e999 601", "0 0 -801 601", "0 0 801.5 601", "1 0 801 601", "0 0 NaN 601",
             "0 0 inf 601", "0 0 0 0", "0 0 65536 601", "0 0 801", "0 0 801 601 5", "0 0 8O1 601"})
        QTest::addRow("SVG of 1.1.0, viewBox \"%s\"", box) << svg(box, old) << QSize();
    // The four numbers are good and only spaces follow, yet no area is expected: the length of the
    // attribute's text counts against it.
    QTest::newRow("SVG of 1.1.0, a viewBox of 4 KiB") << svg("0 0 801 601" + QByteArray(4096, ' '), old) << QSize();
    QTest::newRow("SVG of 1.1.0, no viewBox") << SvgWithRecord(old) << QSize();
    QTest::newRow("TIFF, its record's") << Tiff({TiffRational(282, 192, 1), TiffRational(283, 192, 1), TiffXmp(Xmp(sized))}, 1602, 1202)
                                        << QSize(300, 200);
    // There is no unit entry, and TIFF then takes the resolution as per inch: 192 / 96 is 2, so
    // 1602 by 1202 is 801 by 601.
    QTest::newRow("TIFF of 1.1.0 at 2x, per inch unless said")
        << Tiff({TiffRational(282, 192, 1), TiffRational(283, 192, 1), TiffXmp(Xmp(old))}, 1602, 1202) << QSize(801, 601);
    // 7559 / 100 is 75.59 per centimetre, times 2.54 is 191.9986 per inch, so 2x after rounding.
    QTest::newRow("TIFF of 1.1.0, per centimetre") << Tiff({TiffRational(282, 7559, 100), TiffRational(283, 7559, 100),
                                                        TiffShort(296, 3), TiffXmp(Xmp(old))},
                                                       1602, 1202)
                                                   << QSize(801, 601);
    QTest::newRow("TIFF of 1.1.0, no unit") << Tiff({TiffRational(282, 96, 1), TiffRational(283, 96, 1), TiffShort(296, 1),
                                                     TiffXmp(Xmp(old))},
                                                801, 601)
                                            << QSize();
    QTest::newRow("TIFF of 1.1.0, no resolution") << Tiff({TiffXmp(Xmp(old))}, 801, 601) << QSize();
    // The denominator comes from the file, so it has to be tested before the division.
    QTest::newRow("TIFF of 1.1.0, a resolution over zero")
        << Tiff({TiffRational(282, 96, 0), TiffRational(283, 96, 0), TiffXmp(Xmp(old))}, 801, 601) << QSize();
    // A rational takes eight bytes and does not fit the entry's four-byte field, so that field
    // holds an offset, here one far past the end. The resolution is lost, but the settings are
    // still expected.
    QTest::newRow("TIFF of 1.1.0, a resolution past the end")
        << Tiff({{282, 5, 1, Little(0xFFFFFFF0)}, TiffRational(283, 96, 1), TiffXmp(Xmp(old))}, 801, 601) << QSize();
    QTest::newRow("record as text") << old << QSize();
    QTest::newRow("record as text, its own") << sized << QSize(300, 200);
}

// Each reader gives the drawing area its picture states, or that its header tells; a hostile
// header gives none, and the settings are read as ever.
void TestSettingsRecord::readersTellTheDrawingArea()
{
    QFETCH(QByteArray, file);
    QFETCH(QSize, size);
    const TReadResult read = ReadPictureBytes(file);
    QVERIFY2(read.Settings, qPrintable(WindowText(read.Failure)));
    // The settings are compared in every row, those with a bad header included, which shows that
    // the drawing area is extra information and cannot spoil the record.
    QCOMPARE(*read.Settings, TSettings());
    QCOMPARE(read.DrawingSize.value_or(QSize()), size);
    // The file has no extension, so ReadPictureFile has to tell the format from the content, as
    // ReadPictureBytes does. It is closed before reading so that buffered bytes reach the disk.
    QTemporaryDir dir;
    QFile saved(dir.filePath("picture"));
    QVERIFY(saved.open(QIODevice::WriteOnly) && saved.write(file) == file.size());
    saved.close();
    const TReadResult fromFile = ReadPictureFile(saved.fileName());
    // The file way is held to the result of the byte way, optionals included: an absent area must
    // be absent in both.
    QCOMPARE(fromFile.Settings, read.Settings);
    QCOMPARE(fromFile.DrawingSize, read.DrawingSize);
}

void TestSettingsRecord::tiffReaderRefuses_data()
{
    using namespace Samples;
    QTest::addColumn<QByteArray>("tiff");
    QTest::addColumn<QString>("error");
    const QByteArray ours = Tiff({TiffXmp(Xmp(DefaultRecord))});
    const qsizetype xmpAt = ours.indexOf("<?xpacket");
    QTest::newRow("ours") << ours << QString();
    // A big-endian one of a single entry: the packet, after the directory.
    const QByteArray xmp = Xmp(DefaultRecord);
    // The lengths are given explicitly because the literals contain zeros. After the 8-byte header
    // come an entry count of 1, tag 700 (0x02BC), type 1 and the packet's size. The packet's
    // offset, 8 + 2 + 12 + 4 = 26, skips the header, the count, one entry and the offset of the
    // next directory, which is 0.
    const QByteArray big = QByteArray("MM\0*", 4) + BigEndian(8) + QByteArray("\0\x01\x02\xbc\0\x01", 6)
        + BigEndian(quint32(xmp.size())) + BigEndian(8 + 2 + 12 + 4) + BigEndian(0) + xmp;
    QTest::newRow("big-endian") << big << QString();
    QTest::newRow("foreign") << Tiff({TiffShort(259, 1), TiffShort(262, 2), {305, 2, 12, QByteArray("painter 1.0", 12)}})
                             << NotOurs;
    // Without a packet, the description of 1.0.0: the settings as a sentence, then the program.
    const QByteArray sentence = "a = 15，b = 0.2，c = 5，网格颜色 #FFF8F8FF，绘图颜色 #FF8A2BE2，背景颜色 #FF000000，不显示网格";
    QTest::newRow("description of 1.0.0") << Tiff({TiffDescription(sentence + "\nepitrochoid 1.0.0")}) << QString();
    QTest::newRow("description of another program") << Tiff({TiffDescription("a photograph")}) << NotOurs;
    // Declares 4096 bytes at offset 4096 in a far shorter file. This is under the size limit, so
    // the bounds check has to catch it.
    QTest::newRow("description past the end") << Tiff({{270, 2, 4096, Little(4096)}}) << FileDamaged;
    // The declared size breaks both the limit and the file's end. The expected sentence is the one
    // about size, so the limit is tested before the bounds.
    QTest::newRow("description over a megabyte") << Tiff({{270, 2, 0x7FFFFFFF, Little(64)}}) << "图片中的文字过大";
    QTest::newRow("the packet before the description")
        << Tiff({TiffDescription("a photograph"), TiffXmp(Xmp(DefaultRecord))}) << QString();
    // A complete file of 14 bytes: the 8-byte header, a count of 0 and a next offset of 0. Nothing
    // in it is broken, so it counts as another program's picture, not as damaged.
    QTest::newRow("no directory entries") << QByteArray("II*\0\x08\0\0\0\0\0\0\0\0\0", 14) << NotOurs;
    QTest::newRow("header alone") << ours.left(8) << FileDamaged;
    QTest::newRow("directory before the header's end") << QByteArray(ours).replace(4, 4, Little(4)) << FileDamaged;
    QTest::newRow("directory past the end") << QByteArray(ours).replace(4, 4, Little(0xFFFFFFF0)) << FileDamaged;
    // Keeps the header, the entry count and a single entry, while the count promises more. The
    // directory's length has to be checked against the file before its entries are walked.
    QTest::newRow("entries past the end") << ours.left(8 + 2 + 12) << FileDamaged;
    QTest::newRow("packet past the end") << ours.left(xmpAt + 100) << FileDamaged;
    QTest::newRow("packet over a megabyte") << Tiff({TiffXmp(Xmp(DefaultRecord) + QByteArray(1 << 20, ' '))})
                                            << "图片中的文字过大";
    QTest::newRow("packet of another program") << Tiff({TiffXmp(Xmp(DefaultRecord).replace("epitrochoid:settings", "epitrochoid:other"))})
                                               << NotOurs;
    QTest::newRow("packet not XML") << Tiff({TiffXmp("not XML at all")}) << FileDamaged;
    // The packet gets the same rule on document types as an SVG file: an internal subset is
    // refused as not ours although a good record follows.
    QTest::newRow("packet with a document type") << Tiff({TiffXmp("<!DOCTYPE x [<!ENTITY e \"e\">]>" + Xmp(DefaultRecord))})
                                                 << NotOurs;
    QTest::newRow("record out of range") << Tiff({TiffXmp(Xmp(With("x", "31")))}) << "X值 31 超出范围 0–30";
    // RDF lets a property stand as an attribute of its description, which other tools may do on
    // saving. The element is taken out so that the attribute is the sole source, and the record's
    // quotation marks are written as &quot; to fit inside it.
    QTest::newRow("record as an attribute") << Tiff({TiffXmp(Xmp({}).replace("<epitrochoid:settings></epitrochoid:settings>", "")
                                                        .replace("rdf:about=\"\"", "rdf:about=\"\" epitrochoid:settings=\""
                                                            + QByteArray(DefaultRecord).replace("\"", "&quot;") + '"'))})
                                            << QString();
}

// A classic TIFF, either byte order, carries the record in its XMP packet; the reader reads the
// first directory and what it points to, nothing else.
void TestSettingsRecord::tiffReaderRefuses()
{
    QFETCH(QByteArray, tiff);
    QFETCH(QString, error);
    const TReadResult read = ReadPictureBytes(tiff);
    if (error.isEmpty()) {
        QVERIFY2(read.Settings, qPrintable(WindowText(read.Failure)));
        QCOMPARE(*read.Settings, TSettings());
    } else {
        QVERIFY(!read.Settings);
        QCOMPARE(WindowText(read.Failure), error);
    }
}

void TestSettingsRecord::webpAndPdfReadersRefuse_data()
{
    using namespace Samples;
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("error");   // empty: the default settings are read
    const QByteArray xmp = Xmp(DefaultRecord);
    const QByteArray webp = Webp({RiffChunk("XMP ", xmp)});
    const qsizetype xmpAt = webp.indexOf("XMP ");
    const QString outOfRange = "X值 31 超出范围 0–30";
    QTest::newRow("WebP") << webp << QString();
    // The chunk goes in after 30 bytes: 12 of RIFF header and 18 for the extended header chunk,
    // which is 8 of chunk header and 10 of data. The insertion makes the file longer, so the RIFF
    // size has to be written anew.
    QTest::newRow("WebP, the packet before the image") << [&] {
        // After the extended header, its size mended.
        QByteArray before = Webp({}).insert(12 + 18, RiffChunk("XMP ", xmp));
        // The size in a RIFF header leaves out the first 8 bytes, the name and the size itself.
        return before.replace(4, 4, Little(quint32(before.size() - 8)));
    }() << QString();
    // "odd" has three bytes, and RIFF pads chunks to an even length without counting the padding
    // in the size. A walk that did not step over that byte would read the next chunk's name one
    // byte too early.
    QTest::newRow("WebP, a chunk of odd size before the packet")
        << Webp({RiffChunk("EXIF", "odd"), RiffChunk("XMP ", xmp)}) << QString();
    QTest::newRow("WebP, the last padding missing") << [&] {
        // The added space is there to give the packet an odd size, and so a padding byte at the
        // end, which chopped(1) then takes away. The RIFF size becomes the old length less 9: 8
        // for the header and 1 for the padding. A missing last padding must not count as damage.
        const QByteArray odd = Webp({RiffChunk("XMP ", xmp + ' ')});
        return odd.left(4) + Little(quint32(odd.size() - 9)) + odd.sliced(8).chopped(1);
    }() << QString();
    QTest::newRow("WebP of another program") << Webp({RiffChunk("EXIF", "exif")}) << NotOurs;
    QTest::newRow("WebP, header alone") << webp.left(12) << FileDamaged;
    QTest::newRow("WebP, truncated in a chunk's header") << webp.left(xmpAt + 6) << FileDamaged;
    QTest::newRow("WebP, truncated in the packet") << webp.left(xmpAt + 100) << FileDamaged;
    // With the RIFF size corrected, the outer check passes and the chunk's own size is what
    // reaches past the end. The row before this one fails with the outer size wrong as well.
    QTest::newRow("WebP, truncated, its size mended") << [&] {
        const QByteArray cut = webp.left(xmpAt + 100);
        return cut.left(4) + Little(quint32(cut.size() - 8)) + cut.sliced(8);
    }() << FileDamaged;
    QTest::newRow("WebP, a chunk's size beyond the file")
        << QByteArray(webp).replace(xmpAt + 4, 4, Little(0xFFFFFFF0)) << FileDamaged;
    // A second packet is appended without enlarging the RIFF size, so it lies outside the
    // container. The file still opens by the first packet.
    QTest::newRow("WebP, a chunk's size beyond its RIFF") << webp + RiffChunk("XMP ", xmp) << QString();
    QTest::newRow("WebP, the RIFF's size beyond the file")
        << QByteArray(webp).replace(4, 4, Little(0xFFFFFFF0)) << FileDamaged;
    QTest::newRow("WebP, a packet over a megabyte")
        << Webp({RiffChunk("XMP ", xmp + QByteArray(1 << 20, ' '))}) << "图片中的文字过大";
    // The record is there, as the last chunk, but the walk gives up before it. Together with the
    // row of 9990 chunks in costFollowsInput, which opens, this brackets the limit on the number
    // of chunks.
    QTest::newRow("WebP, 20000 chunks") << Webp(QList<QByteArray>(20000, RiffChunk("JUNK", {}))
        << RiffChunk("XMP ", xmp)) << FileDamaged;
    QTest::newRow("WebP, a packet not XML") << Webp({RiffChunk("XMP ", "not XML at all")}) << FileDamaged;
    QTest::newRow("WebP, record out of range") << Webp({RiffChunk("XMP ", Xmp(With("x", "31")))}) << outOfRange;

    const QByteArray pdf = Pdf({xmp});
    QTest::newRow("PDF") << pdf << QString();
    // The last packet decides, as PDF files grow by appending. The first one holds x = 31, so
    // using it would give a range error; the next row swaps the two and expects exactly that
    // error.
    QTest::newRow("PDF, the last packet of two") << Pdf({Xmp(With("x", "31")), xmp}) << QString();
    QTest::newRow("PDF, the last packet out of range") << Pdf({xmp, Xmp(With("x", "31"))}) << outOfRange;
    QTest::newRow("PDF of another program") << Pdf({}) << NotOurs;
    QTest::newRow("PDF, its packet compressed by another program")
        << Pdf({}, "3 0 obj\n<< /Filter /FlateDecode /Length 20 >>\nstream\n" + Deflated(xmp) + "\nendstream\nendobj\n")
        << NotOurs;
    QTest::newRow("PDF, a packet without end") << Pdf({xmp.left(xmp.indexOf("<?xpacket end"))}) << FileDamaged;
    // A whole packet comes first, but the last start has no end. The reader is expected to report
    // damage and not to fall back on the earlier packet, whose settings could be out of date.
    QTest::newRow("PDF, a packet begun after the last") << Pdf({xmp, xmp.left(200)}) << FileDamaged;
    // Cutting 100 bytes removes the start wrapper, so the end stands alone. An end without a start
    // is passed over, and the file then has no packet.
    QTest::newRow("PDF, an end without a start") << Pdf({xmp.sliced(100)}) << NotOurs;
    QTest::newRow("PDF, a packet over a megabyte")
        << Pdf({xmp.left(200) + QByteArray(1 << 20, ' ') + xmp.sliced(200)}) << "图片中的文字过大";
    QTest::newRow("PDF, no end to the wrapper's end") << Pdf({}, xmp.chopped(2)) << FileDamaged;
    QTest::newRow("PDF, a packet of another program")
        << Pdf({Xmp(DefaultRecord).replace("epitrochoid:settings", "epitrochoid:other")}) << NotOurs;
    QTest::newRow("PDF, a billion laughs in the packet") << Pdf({BillionLaughs()}) << NotOurs;
    // The file is read in pieces of 64 KiB: a wrapper split between two.
    // The packet with padding before Marker that puts it At bytes before 64 KiB.
    const auto split = [&xmp](const QByteArray &Marker, int At) {
        // For the start wrapper the padding goes in front of the whole packet; for the end wrapper
        // it goes inside the packet, just before the wrapper, where white space does no harm.
        const qsizetype in = Marker.startsWith("<?xpacket begin") ? 0 : xmp.indexOf(Marker);
        qsizetype padding = 0;
        for (int pass = 0; pass < 2; ++pass) {
            const QByteArray pdf = Pdf({xmp.left(in) + QByteArray(padding, ' ') + xmp.sliced(in)});
            // Moves the marker to 65536 - At; for At = 7 that is byte 65529, leaving 7 bytes in
            // the first piece. Padding can change other parts of the PDF and shift the marker a
            // little more, so the second pass measures again and corrects the difference.
            padding += 65536 - At - pdf.indexOf(Marker);
        }
        return Pdf({xmp.left(in) + QByteArray(padding, ' ') + xmp.sliced(in)});
    };
    // The start wrapper's marker has 15 characters and the end's has 13. So 1 leaves a single
    // character before the boundary, 14 and 12 leave a single one after it, and 15 puts the
    // boundary right behind the start marker. For the end marker 14 and 15 fall after it but
    // before or near its closing.
    for (const int at : {1, 7, 12, 14, 15}) {
        QTest::addRow("PDF, the wrapper's start split %d bytes in", at) << split("<?xpacket begin", at) << QString();
        QTest::addRow("PDF, the wrapper's end split %d bytes in", at) << split("<?xpacket end", at) << QString();
    }

    QTest::newRow("BMP") << Bmp() << "BMP 图片不带设置记录，请打开同一图片的 PNG、JPEG、WebP、TIFF、PDF 或 SVG 文件";
}

// WebP carries the record in its XMP chunk, found by a walk of the RIFF chunks, each within the
// file; PDF in its last XMP packet, found by the wrapper around it. Each from bytes, from a file,
// and pasted as its type, within a millisecond's work.
void TestSettingsRecord::webpAndPdfReadersRefuse()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString file = dir.filePath("picture");
    QVERIFY(WriteFile(file, input));
    QMimeData pasted;
    // Anything not starting with RIFF is offered as a PDF, the BMP row included. That row still
    // expects BMP's own sentence, so the content has to tell the format, not the clipboard's type
    // name.
    pasted.setData(input.startsWith("RIFF") ? "image/webp" : "application/pdf", input);
    // std::function gives the three lambdas one common type, which the braced list needs for the
    // loop.
    for (const auto &read :
        {std::function([&] { return ReadPictureBytes(input); }), std::function([&] { return ReadPictureFile(file); }),
            std::function([&] { return ReadPictureData(pasted); })}) {
        if (error.isEmpty()) {
            const TReadResult result = read();
            QVERIFY2(result.Settings, qPrintable(WindowText(result.Failure)));
            QCOMPARE(*result.Settings, TSettings());
        } else {
            // The helper fetches the row's error again on its own, so nothing but the reading
            // function and the time limit is passed.
            RefusedWithin(read, 1000);
        }
    }
}

// QPdfWriter writes the XMP packet it is given as it is, in a stream it does not compress: the
// PDF reader finds the record by the packet's wrapper.
void TestSettingsRecord::pdfWriterLeavesItsPacketUncompressed()
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath("star.pdf");
    // The three numbers have exact binary forms and the background has an alpha of 0x80, so the
    // comparison at the end checks them without any rounding in play.
    const TSettings settings {7.25f, 33, 12.5f, true, 0xFF102030, 0xFF405060, 0x80708090};
    const TPictureSource source {
        [](TCanvas &) {}, QSize(31, 21), "title", "description", SettingsRecord(settings, QSize(31, 21)), {}};
    QVERIFY(SavePictureFile(pdf, TPictureFormat::Pdf, source, 1).Ok());
    QFile file(pdf);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Looks for the record with its quotation marks as &quot;, the way it stands in the packet.
    // The check on the raw bytes comes before the read, so a writer that starts compressing gives
    // the long explanation here and not just a refusal from the reader.
    QVERIFY2(bytes.contains("<?xpacket begin") && bytes.contains(QByteArray(source.Settings).replace("\"", "&quot;")),
        "Qt " QT_VERSION_STR "'s QPdfWriter no longer writes the XMP metadata uncompressed: PDF files saved by this "
        "build do not open again; the PDF reader needs another way to the record");
    const TReadResult read = ReadPictureFile(pdf);
    QVERIFY2(read.Settings, qPrintable(WindowText(read.Failure)));
    QCOMPARE(*read.Settings, settings);
}

void TestSettingsRecord::numbersAreTheShortestThatReadBack_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("whole") << 30.f << QByteArray("30");
    QTest::newRow("typed 12.3") << 12.3f << QByteArray("12.3");
    // The long literal is the float nearest to 15.333, so five digits are enough to get the same
    // bits back. Writing the value as a double would give the long tail instead.
    QTest::newRow("dragged") << 15.333000183105469f << QByteArray("15.333");
    // The float after 1 is about 1.00000012, and 1.0000001 is nearer to it than to 1, so that
    // shorter text reads back to it. One digit fewer would read back as 1.
    QTest::newRow("needs nine digits") << 1.00000012f << QByteArray("1.0000001");
    QTest::newRow("zero") << 0.f << QByteArray("0");
}

void TestSettingsRecord::numbersAreTheShortestThatReadBack()
{
    QFETCH(float, value);
    QFETCH(QByteArray, text);
    TSettings settings;
    settings.X = value;
    // The key in front and the comma behind are part of the search, so a longer number that merely
    // begins with the expected digits does not match.
    QVERIFY2(SettingsRecord(settings).contains("\"x\":" + text + ','), SettingsRecord(settings).constData());
    // QCOMPARE allows two floats a small relative difference, so it is the text check above that
    // pins the last digit. Equality to the bit is the task of everyWayOfWritingReadsBackBitForBit.
    QCOMPARE(ParseSettingsRecord(SettingsRecord(settings)).Settings->X, value);
}

void TestSettingsRecord::parserAccepts_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<float>("x");
    QTest::addColumn<uint>("gridColor");
    QTest::newRow("as written") << DefaultRecord << 15.f << 0xFFF8F8FFu;
    // Unknown keys are passed over whatever they hold, here a nested object and a string with a
    // colon. This lets a later writer add keys without raising the version.
    QTest::newRow("keys it does not know")
        << With("x", R"(7,"lineWidth":{"a":[1,2]},"note":"x:y")") << 7.f << 0xFFF8F8FFu;
    // The same record by another hand: keys in another order, spaces, 2.5e1 for 25, a version of
    // 1.0 and capital hex digits. The parser has to judge values, not spelling.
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
    QVERIFY2(read.Settings, qPrintable(WindowText(read.Failure)));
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
    // Neither the known keys nor their values are at fault. The repeat alone refuses the record,
    // even for a key the parser would otherwise ignore.
    QTest::newRow("duplicate key, one of them unknown")
        << With("x", R"(1,"note":1,"note":2)") << damaged + "有重复的键";
    QTest::newRow("NaN") << With("x", "NaN") << damaged + "不是有效的 JSON 对象";
    QTest::newRow("infinity") << With("y", "1e999") << damaged + "不是有效的 JSON 对象";
    QTest::newRow("minus infinity") << With("y", "-Infinity") << damaged + "不是有效的 JSON 对象";
    QTest::newRow("number as text") << With("x", "\"15\"") << damaged + "缺少“x”或它不是有限的数";
    QTest::newRow("grid as a number") << With("grid", "1") << damaged + "缺少“grid”或它不是 true 或 false";
    // The six-digit form has no alpha, and the parser does not supply one: a colour needs all
    // eight digits.
    QTest::newRow("colour without alpha")
        << With("gridColor", "\"#f8f8ff\"") << damaged + "缺少“gridColor”或它不是“#aarrggbb”形式的颜色";
    QTest::newRow("colour as a number") << With("curveColor", "4288269282")
                                        << damaged + "缺少“curveColor”或它不是“#aarrggbb”形式的颜色";
    QTest::newRow("missing key") << QByteArray(DefaultRecord).replace("\"distance\":50,", "")
                                 << damaged + "缺少“distance”或它不是有限的数";
    QTest::newRow("X值 above its range") << With("x", "31") << "X值 31 超出范围 0–30";
    QTest::newRow("X值 below its range") << With("x", "-0.5") << "X值 -0.5 超出范围 0–30";
    QTest::newRow("Y值 of 0") << With("y", "0") << "Y值 0 超出范围 1–100";
    // Near 100 single-precision values lie about 0.0000076 apart, so 100.00001 rounds to the next
    // one above 100 and stays out of range. The sentence quotes the number as 100.00001.
    QTest::newRow("视距 a hair above") << With("distance", "100.00001") << "视距 100.00001 超出范围 1–100";
    // A version above 1 gets a sentence of its own that asks for an update, while 0 and a string
    // count as damage. Raising the program's own version means changing both numbers in this text.
    QTest::newRow("newer version") << With(
        "version", "2") << "图片来自本程序的更新版本（设置记录版本 2），这一版本只能读取版本 1，请更新本程序";
    QTest::newRow("version 0") << With("version", "0") << damaged + "“version”不是有效的版本号";
    QTest::newRow("version as text") << With("version", "\"1\"") << damaged + "“version”不是有效的版本号";
    QTest::newRow("another format") << With("format", "\"spirograph\"") << "这不是本程序保存的图片，其中没有它的设置";
    // 70000 characters exceed the record's limit of 64 KiB; recordAsText_data finds the exact
    // edge.
    QTest::newRow("too long") << With("x", "1,\"note\":\"" + QByteArray(70000, 'n') + '"') << "图片中的设置记录过大";
}

void TestSettingsRecord::parserRefuses()
{
    QFETCH(QByteArray, record);
    QFETCH(QString, error);
    const TReadResult read = ParseSettingsRecord(record);
    QVERIFY(!read.Settings);
    QCOMPARE(WindowText(read.Failure), error);
}

void TestSettingsRecord::pngReaderTakesEachTextChunk_data()
{
    using namespace Samples;
    QTest::addColumn<QByteArray>("png");
    // 3.5 differs from the default of 15, so a reader that returned default settings without
    // finding the record would fail.
    const QByteArray record = With("x", "3.5");
    QTest::newRow("tEXt") << Png({Text("epitrochoid", record)});
    QTest::newRow("zTXt") << Png({CompressedText("epitrochoid", record)});
    QTest::newRow("iTXt") << Png({InternationalText("epitrochoid", record, false)});
    QTest::newRow("compressed iTXt") << Png({InternationalText("epitrochoid", record, true)});
    // The description after the record is a valid sentence of 1.0.0 that says a = 1. The record
    // must win over it, or X would come out as 1 and not 3.5.
    QTest::newRow("after other chunks, before a description")
        << Png({Chunk("gAMA", BigEndian(45455)), Text("Title", "star"), Text("epitrochoid", record),
               Text("Description",
                   "a = 1，b = 0.2，c = 5，网格颜色 #FFF8F8FF，绘图颜色 #FF8A2BE2，背景颜色 #FF000000，不显示网格")});
    // A header may claim 10,000,000,000 pixels at no cost to the file's size. The settings are
    // expected all the same, so the reader must not reserve memory by width and height.
    QTest::newRow("a header of 100000 x 100000 pixels") << Png({Text("epitrochoid", record)}, 100000, 100000);
}

void TestSettingsRecord::pngReaderTakesEachTextChunk()
{
    QFETCH(QByteArray, png);
    const TReadResult read = ReadPng(png);
    QVERIFY2(read.Settings, qPrintable(WindowText(read.Failure)));
    QCOMPARE(read.Settings->X, 3.5f);
}

void TestSettingsRecord::pngReaderRefuses_data()
{
    using namespace Samples;
    QTest::addColumn<QByteArray>("png");
    QTest::addColumn<QString>("error");
    const QByteArray ours = Png({Text("epitrochoid", DefaultRecord)});
    QTest::newRow("foreign") << ForeignPng() << NotOurs;
    QTest::newRow("foreign, a header of 100000 x 100000") << Png({Text("Title", "x")}, 100000, 100000) << NotOurs;
    // An empty last chunk is 12 bytes: length, type and checksum. It is taken off, the record is
    // added behind the image data and the end is put back, which gives a well-formed file whose
    // record comes too late to be looked for.
    QTest::newRow("record after the image data")
        << Png({}).chopped(12) + Text("epitrochoid", DefaultRecord) + Chunk("IEND", {}) << NotOurs;
    QTest::newRow("truncated in the header") << ours.left(20) << FileDamaged;
    // The header chunk ends at byte 33, the text chunk's data starts at 41 and the record at 53,
    // after the keyword and its zero. 60 bytes thus end inside the record.
    QTest::newRow("truncated in the record") << ours.left(60) << FileDamaged;
    // 16 has as many digits as 15, so the lengths stay right and the checksum is all that
    // disagrees. Without testing it the reader would hand out a changed value.
    QTest::newRow("wrong checksum") << QByteArray(ours).replace("\"x\":15", "\"x\":16") << FileDamaged;
    QTest::newRow("no header chunk first")
        << QByteArray("\x89PNG\r\n\x1a\n", 8) + Text("epitrochoid", DefaultRecord) << FileDamaged;
    QTest::newRow("chunk longer than the file")
        << ours.left(33) + BigEndian(0x7FFFFFFF) + "tEXtepitrochoid" << FileDamaged;
    // A text chunk needs a zero after its keyword. Without one it has no keyword to match and is
    // passed over, so the file is foreign and not damaged.
    QTest::newRow("keyword without its end is none") << Png({Chunk("tEXt", "epitrochoid")}) << NotOurs;
    // The 13 bytes are the 11 letters of the keyword, its zero and the method. PNG defines method
    // 0 alone, so 1 is refused although the data is deflated correctly. The next row has the right
    // method with data that is not deflated.
    QTest::newRow("zTXt of another method")
        << Png({Chunk("zTXt", QByteArray("epitrochoid\0\1", 13) + Deflated("{}"))}) << FileDamaged;
    QTest::newRow("zTXt not deflated") << Png({Chunk("zTXt", QByteArray("epitrochoid\0\0", 13) + "{}")}) << FileDamaged;
    // A small chunk that grows to 300 MiB. The limit has to act on the output while inflating,
    // since the compressed size gives no hint of it.
    QTest::newRow("zTXt bomb") << Png({Chunk("zTXt", QByteArray("epitrochoid\0\0", 13) + Deflated({}, 300 << 20))})
                               << "图片中的文字过大";
    // The bytes after the keyword are its zero, the compression flag, the method, and the zeros
    // that end an empty language and an empty translated keyword: 11 + 5 = 16. The limit holds for
    // the description as it does for the record.
    QTest::newRow("iTXt bomb in the description")
        << Png({Chunk("iTXt", QByteArray("Description\0\1\0\0\0", 16) + Deflated({}, 300 << 20))})
        << "图片中的文字过大";
    QTest::newRow("record over a megabyte")
        << Png({Text("epitrochoid", QByteArray(2 << 20, ' '))}) << "图片中的文字过大";
    QTest::newRow("too many chunks") << Png(QList<QByteArray>(20000, Chunk("tIME", QByteArray(7, '\0'))))
                                     << FileDamaged;
    QTest::newRow("broken record") << Png({Text("epitrochoid", "{")}) << "图片中的设置记录已损坏：不是有效的 JSON 对象";
}

void TestSettingsRecord::pngReaderRefuses()
{
    QFETCH(QByteArray, png);
    RefusedWithin(std::function([&] { return ReadPng(png); }), 1000);
}

void TestSettingsRecord::jpegReaderRefuses_data()
{
    using namespace Samples;
    QTest::addColumn<QByteArray>("jpeg");
    QTest::addColumn<QString>("error");
    const QByteArray ours = Jpeg({Comment("epitrochoid", DefaultRecord)});
    // The marker of the comment segment. The rows below cut or insert at this place, so they go on
    // working if the sample's segments before it change in length.
    const qsizetype record = ours.indexOf("\xFF\xFE");
    QTest::newRow("foreign") << ForeignPicture("jpeg") << NotOurs;
    // The segment ends after the bare keyword, so the colon and the record lie outside it. The
    // reader looks for a marker there, finds ": " and calls the file damaged.
    QTest::newRow("comment shorter than the record's keyword")
        << Jpeg({Segment(0xFE, "epitrochoid") + ": " + DefaultRecord}) << FileDamaged;
    QTest::newRow("the record's keyword in another comment")
        << Jpeg({Comment("Description", "epitrochoid: " + DefaultRecord)}) << NotOurs;
    // Takes off the two bytes of the end marker, adds the comment behind the image data and closes
    // the file again. The segments are read up to the scan, so this record is not seen.
    QTest::newRow("record after the image data")
        << ForeignPicture("jpeg").chopped(2) + Comment("epitrochoid", DefaultRecord) + "\xFF\xD9" << NotOurs;
    QTest::newRow("end of image before any scan") << QByteArray("\xFF\xD8\xFF\xD9", 4) << NotOurs;
    QTest::newRow("start of image alone") << QByteArray("\xFF\xD8", 2) << FileDamaged;
    // Two bytes of marker and one of the two length bytes are left, so the length itself cannot be
    // read.
    QTest::newRow("truncated in a segment's length") << ours.left(record + 3) << FileDamaged;
    // Marker and length take 4 bytes, "epitrochoid: " takes 13, so 40 bytes end 23 bytes into the
    // record.
    QTest::newRow("truncated in the record") << ours.left(record + 40) << FileDamaged;
    QTest::newRow("segment longer than the file")
        << ours.left(record) + "\xFF\xE1\xFF\xFF" + QByteArray(100, 'x') << FileDamaged;
    QTest::newRow("length shorter than itself")
        << ours.left(record) + "\xFF\xE1\0\1" + ours.sliced(record) << FileDamaged;
    QTest::newRow("no marker where a segment starts") << ours.left(record) + "x" + ours.sliced(record) << FileDamaged;
    // JPEG allows any number of 0xFF bytes before a marker. This is the one row of the table with
    // an empty error: the file must open.
    QTest::newRow("a few fill bytes") << ours.left(record) + QByteArray(7, '\xFF') + ours.sliced(record) << QString();
    QTest::newRow("fill bytes without end") << ours.left(record) + QByteArray(4 << 20, '\xFF') << FileDamaged;
    // A restart marker has no length and belongs within scan data. Before the scan it is refused
    // instead of having the bytes behind it taken for a length.
    QTest::newRow("restart marker before the scan")
        << Jpeg({QByteArray("\xFF\xD0", 2), Comment("epitrochoid", DefaultRecord)}) << FileDamaged;
    QTest::newRow("second start of image")
        << Jpeg({QByteArray("\xFF\xD8", 2), Comment("epitrochoid", DefaultRecord)}) << FileDamaged;
    QTest::newRow("too many segments") << Jpeg(QList<QByteArray>(20000, Segment(0xE1, {}))) << FileDamaged;
    QTest::newRow("broken record") << Jpeg({Comment("epitrochoid", "{")})
                                   << "图片中的设置记录已损坏：不是有效的 JSON 对象";
    QTest::newRow("record out of range") << Jpeg({Comment("epitrochoid", With("x", "31"))}) << "X值 31 超出范围 0–30";
}

// Every row in a millisecond's work; the row with a few fill bytes opens.
void TestSettingsRecord::jpegReaderRefuses()
{
    QFETCH(QByteArray, jpeg);
    QFETCH(QString, error);
    if (error.isEmpty()) {
        const TReadResult read = ReadJpeg(jpeg);
        // A missing record makes the condition false before X is read, so the message can be built
        // from the failure.
        QVERIFY2(read.Settings && read.Settings->X == 15, qPrintable(WindowText(read.Failure)));
        return;
    }
    RefusedWithin(std::function([&] { return ReadJpeg(jpeg); }), 1000);
    // The same from a file and from bytes, where the start tells a JPEG.
    if (jpeg.startsWith("\xFF\xD8\xFF")) {
        // The row of two bytes, a start marker alone, lacks the third byte and so goes through
        // ReadJpeg only. Read as bytes or as a file it would not be recognised as a JPEG and would
        // get another sentence.
        RefusedWithin(std::function([&] { return ReadPictureBytes(jpeg); }), 1000);
        QTemporaryDir dir;
        QFile file(dir.filePath("star.jpg"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(jpeg) == jpeg.size());
        file.close();
        RefusedWithin(std::function([&] { return ReadPictureFile(file.fileName()); }), 1000);
    }
}

void TestSettingsRecord::recordAsText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("error");   // empty: the default settings are read
    const QString damaged = "图片中的设置记录已损坏：";
    QTest::newRow("the record") << DefaultRecord << QString();
    QTest::newRow("white space and a newline around it") << " \t\r\n" + DefaultRecord + "\n\n " << QString();
    // Fills the text up to exactly 65536 bytes, which is still taken; the row of 64 KiB and a byte
    // is refused. White space counts towards the limit on either side of the record.
    QTest::newRow("white space to the limit")
        << DefaultRecord + QByteArray(64 * 1024 - DefaultRecord.size(), ' ') << QString();
    QTest::newRow("white space before it, to the limit")
        << QByteArray(64 * 1024 - DefaultRecord.size(), '\n') + DefaultRecord << QString();
    QTest::newRow("64 KiB and a byte") << DefaultRecord + QByteArray(64 * 1024 + 1 - DefaultRecord.size(), ' ')
                                       << "图片中的设置记录过大";
    // Valid JSON without the program's format is a stranger's file, whereas JSON that doesn't
    // parse is a damaged record. Text that does not look like an object at all gets the third
    // sentence, which lists what can be opened.
    QTest::newRow("JSON of another program's")
        << QByteArray("{\"a\": 1}") << "这不是本程序保存的图片，其中没有它的设置";
    QTest::newRow("a future version")
        << With("version", "2") << "图片来自本程序的更新版本（设置记录版本 2），这一版本只能读取版本 1，请更新本程序";
    QTest::newRow("broken JSON") << DefaultRecord.chopped(1) << damaged + "不是有效的 JSON 对象";
    QTest::newRow("two records") << DefaultRecord + DefaultRecord << damaged + "不是有效的 JSON 对象";
    QTest::newRow("text") << QByteArray("a = 15") << "这不是 PNG、JPEG、WebP、TIFF、PDF 或 SVG 图片，也不是设置记录";
    QTest::newRow("white space alone") << QByteArray(" \n")
                                       << "这不是 PNG、JPEG、WebP、TIFF、PDF 或 SVG 图片，也不是设置记录";
}

// A record given as text reads the same from bytes (standard input) and from a file (star.json),
// by what it holds.
void TestSettingsRecord::recordAsText()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, error);
    QTemporaryDir dir;
    QVERIFY(WriteFile(dir.filePath("star.json"), text));
    // Both results are made before the loop and checked alike, so the two ways in have to agree
    // row by row.
    for (const TReadResult &read : {ReadPictureBytes(text), ReadPictureFile(dir.filePath("star.json"))}) {
        if (error.isEmpty()) {
            QVERIFY2(read.Settings, qPrintable(WindowText(read.Failure)));
            QVERIFY(Identical(*read.Settings, {}));
        } else {
            QVERIFY(!read.Settings);
            QCOMPARE(WindowText(read.Failure), error);
        }
    }
}

// SVG, then PNG, then JPEG, then text: the first that opens, else the first one's refusal; a text
// that is no record counts as no picture.
void TestSettingsRecord::clipboardTakesTheFirstTypeThatOpens()
{
    using namespace Samples;
    // Listed in the order the clipboard reader prefers them. Each record has its own x, 1 to 4,
    // which tells afterwards which type was opened.
    const QList<std::pair<QString, QByteArray>> types {{"image/svg+xml", SvgWithRecord(With("x", "1"))},
        {"image/png", Png({Text("epitrochoid", With("x", "2"))})},
        {"image/jpeg", Jpeg({Comment("epitrochoid", With("x", "3"))})}, {"text/plain", With("x", "4")}};
    for (qsizetype first = 0; first < types.size(); ++first) {
        QMimeData data;
        // Leaves out the types before first, so that each type in turn is the best one on offer:
        // with first = 2 the JPEG and the text are there, and x must be 3.
        for (const auto &[type, bytes] : types.sliced(first))
            data.setData(type, bytes);
        const TReadResult read = ReadPictureData(data);
        QVERIFY2(read.Settings, qPrintable(WindowText(read.Failure)));
        QCOMPARE(read.Settings->X, float(first + 1));
    }
    // Each type refused but the last: the last opens.
    for (qsizetype opens = 0; opens < types.size(); ++opens) {
        QMimeData data;
        // Just the type at opens is whole. The others are cut to 30 bytes, too short to reach a
        // usable record, so the reader has to go on past each refusal before it and must not let a
        // broken type after it matter.
        for (qsizetype i = 0; i < types.size(); ++i)
            data.setData(types[i].first, i == opens ? types[i].second : types[i].second.left(30));
        const TReadResult read = ReadPictureData(data);
        QVERIFY2(read.Settings, qPrintable(WindowText(read.Failure)));
        QCOMPARE(read.Settings->X, float(opens + 1));
    }
    const auto refusal = [](const QList<std::pair<QString, QByteArray>> &Types) {
        QMimeData data;
        for (const auto &[type, bytes] : Types)
            data.setData(type, bytes);
        return WindowText(ReadPictureData(data).Failure);
    };
    // Two refusals, and the first type's is reported: the PNG's sentence, not the complaint about
    // the text's JSON.
    QCOMPARE(refusal({{"image/png", ForeignPng()}, {"text/plain", "{"}}), "这不是本程序保存的图片，其中没有它的设置");
    QCOMPARE(refusal({{"text/plain", "{"}}), "图片中的设置记录已损坏：不是有效的 JSON 对象");
    // As a file this text would be called a picture without settings. On a clipboard, where any
    // text may lie, it counts as nothing to paste, the same as plain words or an empty clipboard.
    QCOMPARE(refusal({{"text/plain", "{\"format\":\"other\"}"}}), "剪贴板中没有图片，也没有设置记录");
    QCOMPARE(refusal({{"text/plain", "a = 1"}}), "剪贴板中没有图片，也没有设置记录");
    QCOMPARE(refusal({}), "剪贴板中没有图片，也没有设置记录");
}

void TestSettingsRecord::svgReaderRefuses_data()
{
    using namespace Samples;
    QTest::addColumn<QByteArray>("svg");
    QTest::addColumn<QString>("error");
    QTest::newRow("foreign") << Svg("<desc>a drawing</desc>") << NotOurs;
    // The settings element is in the right namespace, but the root is html. The root has to be
    // checked first, or any XML document could carry a record.
    QTest::newRow("not SVG") << QByteArray("<?xml version=\"1.0\"?><html><settings "
                                           "xmlns=\"urn:epitrochoid:settings:1\">{}</settings></html>")
                             << NotOurs;
    QTest::newRow("record in another namespace")
        << Svg("<metadata><settings xmlns=\"urn:other\">" + DefaultRecord + "</settings></metadata>") << NotOurs;
    QTest::newRow("truncated before the record") << SvgWithRecord(DefaultRecord).left(60) << FileDamaged;
    // The element splits the record's text in two. Joining the pieces would give a valid record,
    // so the refusal shows that the content must be text alone.
    QTest::newRow("record holds an element")
        << SvgWithRecord(DefaultRecord.left(20) + "<b/>" + DefaultRecord.mid(20)) << FileDamaged;
    QTest::newRow("billion laughs") << BillionLaughs() << NotOurs;
    QTest::newRow("deeply nested") << DeeplyNested(100000) << FileDamaged;
    // The spaces alone reach the limit and the tags around them go beyond it. The sentence about
    // size, not one about the content, shows that the limit is applied to the whole file.
    QTest::newRow("over 16 MiB") << Svg(QByteArray(SvgSizeLimit, ' ')) << "文件过大";
    QTest::newRow("out of range") << SvgWithRecord(With("distance", "0.5")) << "视距 0.5 超出范围 1–100";
}

void TestSettingsRecord::svgReaderRefuses()
{
    QFETCH(QByteArray, svg);
    RefusedWithin(std::function([&] { return ReadSvgSettings(svg); }), 1000);
}

void TestSettingsRecord::svgDocumentTypes_data()
{
    using namespace Samples;
    QTest::addColumn<QByteArray>("svg");
    QTest::addColumn<QString>("error");   // empty: the record is read
    const QByteArray ours = SvgWithRecord(With("x", "3.5"));
    // The document with Prolog after its XML declaration.
    const auto after
        = [&](const QByteArray &Prolog) { return QByteArray(ours).replace("?>\n", "?>\n" + Prolog + '\n'); };
    const QByteArray editors
        = R"(<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" "http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd">)";
    // Declares an entity it does not use. The rows pair it with NotOurs, so the presence of a
    // subset is enough for refusal.
    const QByteArray subset = "<!DOCTYPE svg [\n<!ENTITY e \"e\">\n]>";
    QTest::newRow("as editors write it") << after(editors) << QString();
    // A quoted literal may hold brackets and >. A scan that ignored quotation marks would take the
    // [ for the start of a subset, or the > for the end of the document type.
    QTest::newRow("a system literal holding [ and >") << after(R"(<!DOCTYPE svg SYSTEM "a[b]>.dtd">)") << QString();
    QTest::newRow("literals in single quotes, one holding [")
        << after("<!DOCTYPE svg PUBLIC '-//A//EN' 'a[b].dtd'>") << QString();
    // Markup inside a comment or a processing instruction is plain text, so the scan must step
    // over these whole. The row of a subset after comments checks the opposite: skipping must not
    // lose a real document type behind them.
    QTest::newRow("a comment holding a subset") << after("<!-- <!DOCTYPE svg [ <!ENTITY e \"e\"> ]> -->") << QString();
    QTest::newRow("a processing instruction holding a subset")
        << after("<?editor <!DOCTYPE svg [ ?>\n" + editors) << QString();
    QTest::newRow("subset") << after(subset) << NotOurs;
    // An empty subset declares nothing and is refused all the same. The rule turns on the bracket,
    // so the scan need not understand what is inside.
    QTest::newRow("empty subset") << after("<!DOCTYPE svg []>") << NotOurs;
    QTest::newRow("subset after a public identifier")
        << after(editors.chopped(1) + " [ <!ENTITY e \"e\"> ]>") << NotOurs;
    QTest::newRow("subset after comments, instructions and white space")
        << after("<!-- <!DOCTYPE -->\n<?pi ?>\n\t<!-- --> " + subset) << NotOurs;
    QTest::newRow("subset without an XML declaration")
        << QByteArray(ours).replace("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", subset) << NotOurs;
    // A document type inside an element is not well-formed XML. It passes the look at the prolog
    // and fails in the parser, hence the sentence about damage.
    QTest::newRow("document type inside the root element")
        << QByteArray(ours).replace("<metadata>", subset + "<metadata>") << "文件已损坏";
    QTest::newRow("UTF-8 with a byte-order mark") << "\xEF\xBB\xBF" + after(editors) << QString();
    QTest::newRow("UTF-8 with a byte-order mark and a subset") << "\xEF\xBB\xBF" + after(subset) << NotOurs;
    // In these encodings every character of the markup is spread over two or four bytes, so a
    // search for single-byte text would miss the subset. The last row of each has neither a
    // byte-order mark nor a declaration, and the first bytes have to tell the encoding.
    for (const auto &[name, encoding] : {std::pair {"UTF-16 LE", QStringConverter::Utf16LE},
             {"UTF-16 BE", QStringConverter::Utf16BE}, {"UTF-32 BE", QStringConverter::Utf32BE}}) {
        QTest::addRow("%s", name) << Encoded(after(editors), encoding) << QString();
        QTest::addRow("%s with a subset", name) << Encoded(after(subset), encoding) << NotOurs;
        QTest::addRow("%s without a byte-order mark, with a subset", name)
            << Encoded(subset + "\n" + ours.mid(ours.indexOf("<svg")), encoding, false) << NotOurs;
    }
    QTest::newRow("declared ISO-8859-1") << QByteArray(ours).replace("UTF-8", "ISO-8859-1") << QString();
    // In UTF-7 "+AFs-" is "[": the markup would hide from a look at the bytes.
    QTest::newRow("declared UTF-7") << QByteArray(ours).replace("UTF-8", "UTF-7") << NotOurs;
    // The declaration contradicts the bytes, since a text in single bytes cannot be UTF-16. The
    // scan and the parser could then see different text, so the document is refused.
    QTest::newRow("declared UTF-16 in single bytes") << QByteArray(ours).replace("UTF-8", "UTF-16") << NotOurs;
}

// A document type with an internal subset is refused before anything is parsed, in every
// encoding the reader takes; one without (never fetched) is read.
void TestSettingsRecord::svgDocumentTypes()
{
    QFETCH(QByteArray, svg);
    QFETCH(QString, error);
    const TReadResult read = ReadSvgSettings(svg);
    if (!error.isEmpty()) {
        QVERIFY(!read.Settings);
        QCOMPARE(WindowText(read.Failure), error);
    } else {
        QVERIFY2(read.Settings, qPrintable(WindowText(read.Failure)));
        QCOMPARE(read.Settings->X, 3.5f);
    }
}

void TestSettingsRecord::costFollowsInput_data()
{
    using namespace Samples;
    QTest::addColumn<QByteArray>("input");
    // What reads it: "svg", "png", "jpeg", "tiff", "webp", "pdf" (each also from the clipboard), "record".
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("error");   // empty: the record is read
    const QString recordTooLarge = "图片中的设置记录过大";
    const QString textTooLarge = "图片中的文字过大";
    const QByteArray record = With("x", "3.5");
    const qsizetype big = 4 << 20;
    // Six bytes stand for one letter, which gives 699050 references in 4 MiB. Each has to be
    // resolved on its own, a cost that plain text of the same size does not have.
    const QByteArray references = QByteArray("&#x41;").repeated(big / 6);
    const QByteArray text(big, 't');

    QTest::newRow("entity in the description") << FlatEntity("desc") << "svg" << NotOurs;
    QTest::newRow("entity in the record") << FlatEntity("settings") << "svg" << NotOurs;
    QTest::newRow("entity in an attribute") << FlatEntity("attribute") << "svg" << NotOurs;
    QTest::newRow("parameter entity") << ParameterEntities() << "svg" << NotOurs;
    QTest::newRow("billion laughs") << BillionLaughs() << "svg" << NotOurs;
    QTest::newRow("entity in UTF-16") << Encoded(FlatEntity("desc"), QStringConverter::Utf16BE) << "svg" << NotOurs;
    QTest::newRow("entity after a byte-order mark") << "\xEF\xBB\xBF" + FlatEntity("desc") << "svg" << NotOurs;
    QTest::newRow("character references in the description")
        << Svg("<desc>" + references + "</desc>") << "svg" << NotOurs;
    // Resolved, the references are still 699050 characters, far above the record's 64 KiB, so the
    // limit applies to the text after resolving.
    QTest::newRow("character references in the record") << SvgWithRecord(references) << "svg" << recordTooLarge;
    QTest::newRow("character references in an attribute") << Svg("<g id=\"" + references + "\"/>") << "svg" << NotOurs;
    QTest::newRow("deep nesting") << DeeplyNested(big / 7) << "svg" << FileDamaged;
    QTest::newRow("text of 4 MiB in the description") << Svg("<desc>" + text + "</desc>") << "svg" << NotOurs;
    QTest::newRow("text of 4 MiB in the record") << SvgWithRecord(text) << "svg" << recordTooLarge;
    QTest::newRow("text of 4 MiB in the description, then the record")
        << SvgWithRecord(record).replace("<metadata>", "<desc>" + text + "</desc><metadata>") << "svg" << QString();
    // The sentence ends at the line break. What follows must neither spoil it nor be collected.
    QTest::newRow("sentence of 1.0.0, then 4 MiB") << Svg(
        "<desc>a = 3.5，b = 0.2，c = 5，网格颜色 #FFF8F8FF，绘图颜色 #FF8A2BE2，背景颜色 #FF000000，不显示网格\n" + text
        + "</desc>") << "svg" << QString();
    QTest::newRow("attribute of 4 MiB") << Svg("<g id=\"" + text + "\"/>") << "svg" << NotOurs;
    QTest::newRow("comment of 4 MiB") << Svg("<!--" + text + "-->") << "svg" << NotOurs;
    QTest::newRow("name of 4 MiB") << Svg('<' + text + "/>") << "svg" << FileDamaged;
    QByteArray attributes;
    for (int i = 0; i < 20000; ++i)
        attributes += " a" + QByteArray::number(i) + "=\"\"";
    QTest::newRow("20000 attributes") << Svg("<g" + attributes + "/>") << "svg" << FileDamaged;
    // Cutting before " a128=" leaves a0 to a127, so 128 attributes per element, repeated 2796
    // times. The file is foreign but not damaged, so 128 is allowed, while the 20000 of the row
    // before are not. Checks for duplicate names are what makes many attributes costly.
    QTest::newRow("elements of 128 attributes")
        << Svg(("<g" + attributes.left(attributes.indexOf(" a128=")) + "/>").repeated(big / 1500)) << "svg" << NotOurs;
    QByteArray namespaces;
    for (int i = 0; i < 1000; ++i)
        namespaces += " xmlns:p" + QByteArray::number(i) + "=\"urn:" + QByteArray::number(i) + '"';
    QTest::newRow("1000 namespaces") << Svg("<g" + namespaces + "><p0:g/></g>") << "svg" << FileDamaged;
    QTest::newRow("document type of editors") << SvgWithRecord(record).replace("?>\n",
        "?>\n<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
        "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n")
                                              << "svg" << QString();

    const QByteArray bomb = Deflated({}, 300 << 20);
    QTest::newRow("zTXt inflating to 300 MB")
        << Png({Chunk("zTXt", QByteArray("epitrochoid\0\0", 13) + bomb)}) << "png" << textTooLarge;
    QTest::newRow("iTXt inflating to 300 MB")
        << Png({Chunk("iTXt", QByteArray("Description\0\1\0\0\0", 16) + bomb)}) << "png" << textTooLarge;
    // 100 bytes short of a megabyte fits the limit on a picture's text, so the text is read and
    // then fails the record's own limit of 64 KiB. The two limits have different sentences, and
    // this row must get the second.
    QTest::newRow("record of almost a megabyte")
        << Png({Text("epitrochoid", QByteArray((1 << 20) - 100, ' '))}) << "png" << recordTooLarge;
    // 9990 chunks pass and 20000, two rows down, do not. The limit on chunks lies between them, so
    // moving it past either number changes these rows.
    QTest::newRow("9990 chunks before the record") << Png(QList<QByteArray>(9990, Chunk("tIME", QByteArray(7, '\0')))
        << Text("epitrochoid", record)) << "png" << QString();
    QTest::newRow("9990 chunks of 400 bytes")
        << Png(QList<QByteArray>(9990, Text("Comment", QByteArray(400, 'c')))) << "png" << NotOurs;
    QTest::newRow("20000 chunks") << Png(QList<QByteArray>(20000, Chunk("tIME", QByteArray(7, '\0')))) << "png"
                                  << FileDamaged;

    QTest::newRow("9990 segments before the record")
        << Jpeg(QList<QByteArray>(9990, Segment(0xE1, {})) << Comment("epitrochoid", record)) << "jpeg" << QString();
    QTest::newRow("9990 comments of 400 bytes")
        << Jpeg(QList<QByteArray>(9990, Comment("Comment", QByteArray(400, 'c')))) << "jpeg" << NotOurs;
    // 65533 bytes of data and the 2 of the length make 65535, the most a segment's length can
    // state. The reader has to get past about 4 MiB of them.
    QTest::newRow("64 segments of 64 KiB before the record")
        << Jpeg(QList<QByteArray>(64, Segment(0xE2, QByteArray(65533, 'x'))) << Comment("epitrochoid", record))
        << "jpeg" << QString();
    QTest::newRow("4 MiB of fill bytes") << Jpeg({QByteArray(big, '\xFF')}) << "jpeg" << FileDamaged;

    // The sample adds two entries for width and height, which makes 65535, the largest count a
    // 16-bit field can hold. The row with the record drops one entry to make room for the packet.
    QList<TTiffEntry> entries(65533, TiffShort(269, 0));
    QTest::newRow("TIFF of 65535 entries") << Tiff(entries) << "tiff" << NotOurs;
    QTest::newRow("TIFF of 65535 entries, the record last")
        << Tiff(entries.mid(1) << TiffXmp(Xmp(record))) << "tiff" << QString();
    QTest::newRow("TIFF, a packet of 4 MiB") << Tiff({TiffXmp(Xmp(record) + text)}) << "tiff" << textTooLarge;
    QTest::newRow("TIFF, a record of almost a megabyte")
        << Tiff({TiffXmp(Xmp(QByteArray((1 << 20) - 1000, ' ')))}) << "tiff" << recordTooLarge;
    // 1047576 bytes divide evenly by 6, so the cut leaves 174596 whole references. The packet
    // stays under a megabyte, and its record must be found despite them.
    QTest::newRow("TIFF, character references in the packet")
        << Tiff({TiffXmp(Xmp(record).replace("<x:xmpmeta", "<x:xmpmeta a=\"" + references.left((1 << 20) - 1000) + '"'))})
        << "tiff" << QString();
    QTest::newRow("TIFF, a billion laughs in the packet") << Tiff({TiffXmp(BillionLaughs())}) << "tiff" << NotOurs;

    // A megabyte of TIFF: 400 entries of unknown tags and 400 of XMP packets, each declaring a
    // megabyte at the one offset.
    QList<TTiffEntry> declared;
    // Pairs an unknown tag with a packet tag 400 times, both declaring a million bytes. The
    // unknown ones should cost nothing, the packets no more than the file holds.
    for (quint16 tag = 0; tag < 400; ++tag)
        declared << TTiffEntry {quint16(1000 + tag), 1, 1000000, {}} << TTiffEntry {700, 1, 1000000, {}};
    QByteArray megabyte = Tiff(declared);
    const quint32 valuesAt = quint32(megabyte.size());
    // Starts after the header (8), the count (2) and the entries for width and height (24), at
    // byte 8 of an entry, where its offset stands. Steps of 12 visit the 800 declared entries and
    // point them at the same place, so a reader that copied each would handle 800 MB from a file
    // of one.
    for (qsizetype at = 8 + 2 + 12 * 2 + 8; at < 8 + 2 + 12 * 802; at += 12)
        megabyte.replace(at, 4, Little(valuesAt));
    megabyte += QByteArray(1000000, ' ');
    QTest::newRow("TIFF, 800 entries declaring a megabyte each") << megabyte << "tiff" << FileDamaged;

    const QByteArray packet = Xmp(record);
    QTest::newRow("WebP, 9990 chunks of 400 bytes, the record last")
        << Webp(QList<QByteArray>(9990, RiffChunk("JUNK", QByteArray(400, 'j'))) << RiffChunk("XMP ", packet)) << "webp"
        << QString();
    QTest::newRow("WebP, 20000 chunks") << Webp(QList<QByteArray>(20000, RiffChunk("JUNK", {}))) << "webp"
                                        << FileDamaged;
    QTest::newRow("WebP, a packet of 4 MiB") << Webp({RiffChunk("XMP ", packet + text)}) << "webp" << textTooLarge;
    // The size claims almost 4 GiB where 4 MiB follow. It has to be compared with the bytes that
    // are left before any memory is reserved.
    QTest::newRow("WebP, a packet declaring 4 GiB")
        << Webp({"XMP " + Little(0xFFFFFFF0) + text}) << "webp" << FileDamaged;
    QTest::newRow("WebP, a record of almost a megabyte")
        << Webp({RiffChunk("XMP ", Xmp(QByteArray((1 << 20) - 1000, ' ')))}) << "webp" << recordTooLarge;
    QTest::newRow("WebP, a billion laughs in the packet")
        << Webp({RiffChunk("XMP ", BillionLaughs())}) << "webp" << NotOurs;

    QTest::newRow("PDF, 8000 packets, the record's last")
        << Pdf(QList<QByteArray>(8000, Xmp("{}")) << packet) << "pdf" << QString();
    // 279620 starts without an end. Searching the rest of the file for an end from every start
    // would take time that grows with the square of the size.
    QTest::newRow("PDF, 4 MiB of wrappers begun")
        << Pdf({}, QByteArray("<?xpacket begin").repeated(big / 15)) << "pdf" << FileDamaged;
    QTest::newRow("PDF, 4 MiB of wrappers ended")
        << Pdf({}, QByteArray("<?xpacket end").repeated(big / 13)) << "pdf" << NotOurs;
    // Each piece matches the start wrapper up to its last two letters, the most work a search can
    // be put to before it fails.
    QTest::newRow("PDF, 4 MiB of near wrappers")
        << Pdf({}, QByteArray("<?xpacket beg").repeated(big / 13)) << "pdf" << NotOurs;
    QTest::newRow("PDF, a packet of 4 MiB")
        << Pdf({packet.left(200) + text + packet.sliced(200)}) << "pdf" << textTooLarge;
    QTest::newRow("PDF, a stream of 4 MiB before the packet") << Pdf({text, packet}) << "pdf" << QString();

    // 60000 brackets stay below the record's 64 KiB, so the limit on size does not help and the
    // JSON parser must cope with the depth. The next two rows keep below it in the same way, with
    // many numbers and with many equal keys of 6 bytes.
    QTest::newRow("record of nested arrays") << "{\"a\":" + QByteArray(60000, '[') << "record"
                                             << "图片中的设置记录已损坏：不是有效的 JSON 对象";
    QTest::newRow("record of 30000 numbers") << "{\"a\":[" + QByteArray("0,").repeated(30000) + "0]}"
                                             << "record" << NotOurs;
    QTest::newRow("record of 10000 keys") << "{" + QByteArray("\"k\":0,").repeated(10000) + "\"k\":0}"
                                          << "record"
                                          << "图片中的设置记录已损坏：有重复的键";
}

// Whatever a reader is handed, it takes no longer than reading a harmless document of the same
// size, and its heap rises by at most 16 MiB and four times the input's size (measured in the
// plain build: the sanitizers keep their own heap).
void TestSettingsRecord::costFollowsInput()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, type);
    QFETCH(QString, error);
    // At least 1 KiB, so that small inputs have a sensible document to be measured against. The
    // yardstick is taken anew for each row, on the machine and in the build at hand, so no fixed
    // speed is assumed.
    const QByteArray harmless = Samples::HarmlessSvg(std::max<qsizetype>(input.size(), 1024));
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!ReadSvgSettings(harmless).Settings);
    const qint64 yardstick = timer.elapsed();
#ifndef SANITIZE
    // The constant covers small inputs, whose yardstick comes out as 0 ms: they are still given 50
    // ms. For a yardstick of 100 ms the limit is 250 ms.
    const qint64 allowed = 2 * yardstick + 50;
#else
    const qint64 allowed = 3 * yardstick + 500;
#endif
    // An input of 4 MiB may raise the heap by 16 + 4 * 4 = 32 MiB. That is far below the 300 MiB
    // the compressed rows would inflate to.
    const long long bound = (16LL << 20) + 4 * input.size();

    QMimeData clipboard;
    clipboard.setData(type == "pdf" ? "application/pdf" : "image/" + (type == "svg" ? "svg+xml" : type), input);
    // Picks the reader by the row's type. TIFF, WebP and PDF go through ReadPictureBytes, which
    // tells them by their content, and what is left after PNG is the bare record.
    const auto direct = [&] {
        if (type == "svg")
            return ReadSvgSettings(input);
        if (type == "jpeg")
            return ReadJpeg(input);
        if (type == "tiff" || type == "webp" || type == "pdf")
            return ReadPictureBytes(input);
        return type == "png" ? ReadPng(input) : ParseSettingsRecord(input);
    };
    QList<std::pair<const char *, std::function<TReadResult()>>> ways {{"read", direct}};
    // A record has no picture type to be offered under, so it is read directly and not pasted.
    if (type != "record")
        ways.append({"pasted", [&] { return ReadPictureData(clipboard); }});
    for (const auto &[way, read] : ways) {
        TReadResult result;
        timer.start();
        // The result is declared outside the measured call, so it lives on past it and the checks
        // below can use it. The time is taken right after, before anything is printed.
        const long long growth = HeapPeak::Growth([&] { result = read(); });
        const qint64 elapsed = timer.elapsed();
        qInfo().noquote() << way << input.size() / 1024 << "KiB:" << elapsed << "ms (harmless" << yardstick << "ms),"
                          << growth / 1024 << "KiB peak (bound" << bound / 1024 << "KiB)";
        if (error.isEmpty())
            QVERIFY2(result.Settings && result.Settings->X == 3.5f, qPrintable(WindowText(result.Failure)));
        else
            QCOMPARE(WindowText(result.Failure), error);
        QVERIFY2(elapsed <= allowed, qPrintable(QString::number(elapsed)));
        // A negative growth is not held against the bound; the time and the result are checked
        // regardless.
        if (growth >= 0)
            QVERIFY2(growth <= bound, qPrintable(QString::number(growth)));
    }
}

// Version 1.0.0 wrote X as a, Y divided by 100 as b and the distance divided by 10 as c. So b =
// 0.2 is a Y of 20 and c = 5 is a distance of 50. Rows that expect an error hold zeros in the last
// columns, which are not compared.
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
    // b = 0.123000001907349 times 100 is 12.3000001907349, whose nearest float is the same as that
    // of 12.3. The tail left by the old division has to disappear, so that the value reads as
    // typed.
    QTest::newRow("dragged and typed, grid")
        << "a = 15.3330001831055，b = 0.123000001907349，c = 2.55，网格颜色 #FFF8F8FF，绘图颜色 #FF8A2BE2，"
           "背景颜色 #80102030，显示网格"
        << QString() << 15.333f << 12.3f << 25.5f << true;
    // The value is judged by today's range, and the sentence uses today's name for a.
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
            QCOMPARE(WindowText(read.Failure), error);
            // continue and not return, so that the SVG is checked after the PNG in rows with an
            // error too.
            continue;
        }
        QVERIFY2(read.Settings, qPrintable(WindowText(read.Failure)));
        QTEST(read.Settings->X, "x");
        QTEST(read.Settings->Y, "y");
        QTEST(read.Settings->Distance, "distance");
        QTEST(read.Settings->Grid, "grid");
        // The background has no column of its own. It is expected from the description's text: the
        // one row with #80102030 must keep its alpha of 0x80, the others are opaque black.
        QCOMPARE(read.Settings->BackgroundColor, description.contains("#80102030") ? 0x80102030u : 0xFF000000u);
    }
}

// Random settings, written as PNG at every size, as JPEG, TIFF, WebP, PDF, both SVGs, the record
// alone and to the clipboard, read back identical to the bit, with the drawing area the record states; ctest
// runs this under C and de_DE.UTF-8.
void TestSettingsRecord::everyWayOfWritingReadsBackBitForBit()
{
    QTemporaryDir dir;
    const QString jpegFile = dir.filePath("star.jpg");
    const QSize drawingSize(31, 21);
    // As read back: the settings to the bit, and the drawing area the record states.
    const auto same = [&](const TReadResult &Read, const TSettings &Settings) {
        // Comparing an optional with a size is false when the optional is empty, so a lost drawing
        // area fails here without a separate check.
        return Read.Settings && Identical(*Read.Settings, Settings) && Read.DrawingSize == drawingSize;
    };
    // The fixed seed gives the same hundred settings on every run, so a failure can be repeated.
    QRandomGenerator random(23);
    for (int i = 0; i < 100; ++i) {
        // The values follow the order of TSettings' members, and a braced list is evaluated from
        // left to right, so the sequence of draws is settled. The colours take any 32 bits,
        // transparent ones included.
        TSettings settings {RandomIn(random, XRange), RandomIn(random, YRange), RandomIn(random, DistanceRange),
            random.bounded(2) == 1, random.generate(), random.generate(), random.generate()};
        // The picture itself hardly matters: a cleared area for the rasters and one line for the
        // plotter. The record is made with the drawing size, which same expects back from each
        // format.
        const TPictureSource source {[](TCanvas &Canvas) {
                                         Canvas.BeginScene();
                                         Canvas.ClearRect({0, 0, 31, 21}, TAlphaColors::Black);
                                         Canvas.EndScene();
                                     },
            drawingSize, "title", "description", SettingsRecord(settings, drawingSize),
            [](QSize Area) {
                return TPlotterDrawing {
                    float(Area.width()), float(Area.height()), false, {}, {0xFF000000, {{{1, 1}, {29, 19}}}}};
            }};
        // The record goes into the failure messages, since the settings are random and the row has
        // no name to tell them by.
        const QString what = QString::fromUtf8(source.Settings);
        for (const qreal ratio : {1, 2, 4}) {
            const TReadResult png = ReadPng(PicturePng(source, ratio));
            QVERIFY2(same(png, settings), qPrintable(what + WindowText(png.Failure)));
        }
        // Both kinds of SVG have to carry the record, the one for viewing and the one for a
        // plotter.
        for (const QByteArray &document : {PictureSvg(source), PlotterSvg(source)}) {
            const TReadResult svg = ReadSvgSettings(document);
            QVERIFY2(same(svg, settings), qPrintable(what + WindowText(svg.Failure)));
        }
        // A JPEG and a TIFF, from their files and from their bytes; the record alone, as text.
        QVERIFY(SavePictureFile(jpegFile, TPictureFormat::Jpeg, source, 1).Ok());
        QFile jpeg(jpegFile);
        QVERIFY(jpeg.open(QIODevice::ReadOnly));
        const QByteArray jpegBytes = jpeg.readAll();
        for (const TReadResult &read :
            {ReadPictureFile(jpegFile), ReadPictureBytes(jpegBytes), ReadPictureBytes(source.Settings + '\n')})
            QVERIFY2(same(read, settings), qPrintable(what + WindowText(read.Failure)));
        // TIFF, WebP and PDF, from their files and their bytes; BMP, which carries nothing.
        for (const auto &[format, name] : {std::pair {TPictureFormat::Tiff, "star.tiff"},
                 {TPictureFormat::Webp, "star.webp"}, {TPictureFormat::Pdf, "star.pdf"}}) {
            // These formats are tried in ten of the hundred rounds, those where i is a multiple of
            // 10. JPEG, PNG and SVG are tried in all of them.
            if (i % 10 != 0)
                continue;
            const QString path = dir.filePath(name);
            QVERIFY(SavePictureFile(path, format, source, 1).Ok());
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            for (const TReadResult &read : {ReadPictureFile(path), ReadPictureBytes(file.readAll())})
                QVERIFY2(same(read, settings), qPrintable(name + (": " + what) + WindowText(read.Failure)));
        }
        // Once is enough for BMP: it carries no record, so the settings make no difference to the
        // refusal.
        if (i == 0) {
            QVERIFY(SavePictureFile(dir.filePath("star.bmp"), TPictureFormat::Bmp, source, 1).Ok());
            const TReadResult bmp = ReadPictureFile(dir.filePath("star.bmp"));
            QVERIFY(!bmp.Settings);
            QCOMPARE(WindowText(bmp.Failure),
                "BMP 图片不带设置记录，请打开同一图片的 PNG、JPEG、WebP、TIFF、PDF 或 SVG 文件");
        }
        if (i % 10 == 0) {
            CopyPictureToClipboard(source, 1);
            // The data belongs to the clipboard and holds until its content is replaced. The
            // checks that use this reference therefore come before CopySettingsToClipboard, after
            // which the data is fetched anew.
            const QMimeData &data = *QGuiApplication::clipboard()->mimeData();
            const TReadResult copied = ReadPictureData(data);
            QVERIFY2(same(copied, settings), qPrintable(what + WindowText(copied.Failure)));
            // Its PNG alone carries the record as well.
            QMimeData png;
            png.setData("image/png", data.data("image/png"));
            QVERIFY(same(ReadPictureData(png), settings));
            // A JPEG another program offers.
            QMimeData offered;
            offered.setData("image/jpeg", jpegBytes);
            QVERIFY(same(ReadPictureData(offered), settings));
            // The record as text.
            CopySettingsToClipboard(settings, drawingSize);
            const QMimeData &text = *QGuiApplication::clipboard()->mimeData();
            // Nothing but plain text may be offered. A picture type next to it would be tried
            // first by ReadPictureData, and the text would go untested.
            QCOMPARE(text.formats(), QStringList {"text/plain"});
            const TReadResult pasted = ReadPictureData(text);
            QVERIFY2(same(pasted, settings), qPrintable(what + WindowText(pasted.Failure)));
        }
    }
}

APPLICATION_TEST_MAIN(TestSettingsRecord)
#include "test_settings_record.moc"
