// One rule for a setting's number wherever it comes in: an option of the command line, the
// settings record of a picture, and a value typed in the panel. Each parses the text once, rounds
// it to the nearest single-precision value (-0 and an underflow to 0), then checks it against the
// range; each draws the line at the same place and keeps the same value, to the bit.
#include "CommandLine.h"
#include "FormFixture.h"
#include "SettingsRecord.h"
#include "TestMain.h"
#include "ValueEditor.h"
#include "ValueText.h"

#include <QLineEdit>

#include <bit>
#include <cmath>

class TestSettingRanges : public QObject {
    Q_OBJECT
private slots:
    void sameRuleEverywhere_data();
    void sameRuleEverywhere();
    void singleValue_data();
    void singleValue();
    void underflowBeyondDoublePrecision();
};

void TestSettingRanges::sameRuleEverywhere_data()
{
    QTest::addColumn<int>("setting");   // 0 X值, 1 Y值, 2 视距
    QTest::addColumn<QString>("number");
    QTest::addColumn<float>("value");   // as kept, to the bit; NaN: refused
    const float refused = std::nanf("");
    QTest::newRow("X值 at its top") << 0 << "30" << 30.f;
    QTest::newRow("X值 a hair above its top, rounding to it") << 0 << "30.0000001" << 30.f;
    QTest::newRow("X值 above its top by a single-precision step") << 0 << "30.000002" << refused;
    QTest::newRow("X值 below its top, rounding to it") << 0 << "29.99999999" << 30.f;
    QTest::newRow("X值 at its bottom") << 0 << "0" << 0.f;
    QTest::newRow("X值 -0 is 0") << 0 << "-0" << 0.f;
    QTest::newRow("X值 -0.0e5 is 0") << 0 << "-0.0e5" << 0.f;
    QTest::newRow("X值 1e-50 underflows to 0") << 0 << "1e-50" << 0.f;
    QTest::newRow("X值 -1e-50 underflows to 0") << 0 << "-1e-50" << 0.f;
    QTest::newRow("X值 1e-40, subnormal in single precision, is 0") << 0 << "1e-40" << 0.f;
    QTest::newRow("X值 1.2e-38, normal, is kept") << 0 << "1.2e-38" << 1.2e-38f;
    QTest::newRow("X值 1e-300, 0 in single precision") << 0 << "1e-300" << 0.f;
    QTest::newRow("X值 a hair below") << 0 << "-0.000001" << refused;
    QTest::newRow("Y值 a hair below its bottom, rounding to it") << 1 << "0.99999999" << 1.f;
    QTest::newRow("Y值 below its bottom by a single-precision step") << 1 << "0.99999994" << refused;
    QTest::newRow("Y值 1e-50 is 0, below its bottom") << 1 << "1e-50" << refused;
    QTest::newRow("Y值 at its top, with an exponent") << 1 << "1e2" << 100.f;
    QTest::newRow("Y值 a hair above its top") << 1 << "100.00001" << refused;
    QTest::newRow("视距 at its bottom") << 2 << "1" << 1.f;
    QTest::newRow("视距 typed 12.3") << 2 << "12.3" << 12.3f;
    QTest::newRow("视距 far above") << 2 << "1000" << refused;
    QTest::newRow("视距 beyond single precision") << 2 << "1e39" << refused;
}

void TestSettingRanges::sameRuleEverywhere()
{
    QFETCH(int, setting);
    QFETCH(QString, number);
    QFETCH(float, value);
    const bool accepted = !std::isnan(value);
    const auto same = [value](float Kept) { return std::bit_cast<quint32>(Kept) == std::bit_cast<quint32>(value); };

    const char *option[] = {"-x", "-y", "-d"};
    const TCommandLine line = ParseCommandLine({"epitrochoid", option[setting], number, "-o", "a.png"});
    QCOMPARE(line.Error.isEmpty(), accepted);
    const std::optional<float> given[] = {line.Settings.X, line.Settings.Y, line.Settings.Distance};
    if (accepted)
        QVERIFY(same(*given[setting]));

    TSettings values;
    QByteArray record = SettingsRecord(values);
    const QByteArray key[] = {"\"x\":15", "\"y\":20", "\"distance\":50"};
    record.replace(key[setting], key[setting].left(key[setting].indexOf(':') + 1) + number.toLatin1());
    const TReadResult read = ParseSettingsRecord(record);
    QCOMPARE(bool(read.Settings), accepted);
    if (accepted) {
        QVERIFY(same(std::array {read.Settings->X, read.Settings->Y, read.Settings->Distance}[setting]));
        // Written back as it is kept: "x":0, never "x":-0.
        QVERIFY(!SettingsRecord(*read.Settings).contains(":-0"));
    }

    TFixture fixture;
    fixture.Show();
    auto *editor = ValueLabel(fixture.Form, setting + 1)->findChild<TValueEditor *>();
    QVERIFY(editor);
    editor->Open();
    editor->Editor()->setText(number);
    QCOMPARE(editor->Apply(), accepted);
    if (accepted)
        QVERIFY(same(Slider(fixture.Form, setting + 1)->Value()));
}

void TestSettingRanges::singleValue_data()
{
    QTest::addColumn<double>("number");
    QTest::addColumn<float>("value");
    QTest::newRow("12.3") << 12.3 << 12.3f;
    QTest::newRow("-0") << -0.0 << 0.f;
    QTest::newRow("the smallest normal") << double(std::numeric_limits<float>::min())
                                         << std::numeric_limits<float>::min();
    QTest::newRow("a subnormal") << 1e-40 << 0.f;
    QTest::newRow("a negative subnormal") << -1e-40 << 0.f;
    QTest::newRow("below any subnormal") << 1e-300 << 0.f;
    QTest::newRow("the largest") << double(std::numeric_limits<float>::max()) << std::numeric_limits<float>::max();
    QTest::newRow("beyond single precision") << 1e300 << std::numeric_limits<float>::infinity();
    QTest::newRow("beyond it, negative") << -1e300 << -std::numeric_limits<float>::infinity();
}

// The rounding every setting's number goes through, to the bit.
void TestSettingRanges::singleValue()
{
    QFETCH(double, number);
    QFETCH(float, value);
    QCOMPARE(std::bit_cast<quint32>(SingleValue(number)), std::bit_cast<quint32>(value));
    QVERIFY(std::isnan(SingleValue(std::nan(""))));
}

// Beyond double precision a number is 0 all the same, as an option and typed in the panel (the
// record's JSON parser takes no such number, as it takes no 1e999).
void TestSettingRanges::underflowBeyondDoublePrecision()
{
    for (const char *beyond : {"1e-400", "-1e-400", "-0.0e-999"}) {
        const TCommandLine line = ParseCommandLine({"epitrochoid", "-x", beyond, "-o", "a.png"});
        QVERIFY2(line.Error.isEmpty(), qPrintable(line.Error));
        QCOMPARE(std::bit_cast<quint32>(*line.Settings.X), 0u);
        QCOMPARE(*ParseNumber(QString::fromLatin1(beyond), QLocale::c()), 0.0);
    }
}

APPLICATION_TEST_MAIN(TestSettingRanges)
#include "test_setting_ranges.moc"
