// One rule for a setting's range wherever a number comes in: an option of the command line, the
// settings record of a picture, and a value typed in the panel. Each takes the number as written,
// before it is rounded to a slider's single precision, and each draws the line at the same place.
#include "CommandLine.h"
#include "FormFixture.h"
#include "SettingsRecord.h"
#include "TestMain.h"
#include "ValueEditor.h"

#include <QLineEdit>

class TestSettingRanges : public QObject {
    Q_OBJECT
private slots:
    void sameRuleEverywhere_data();
    void sameRuleEverywhere();
};

void TestSettingRanges::sameRuleEverywhere_data()
{
    QTest::addColumn<int>("setting");   // 0 X值, 1 Y值, 2 视距
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("X值 at its top") << 0 << "30" << true;
    QTest::newRow("X值 a hair above its top") << 0 << "30.0000001" << false;
    QTest::newRow("X值 below its top, rounding to it") << 0 << "29.99999999" << true;
    QTest::newRow("X值 at its bottom") << 0 << "0" << true;
    QTest::newRow("X值 a hair below") << 0 << "-0.000001" << false;
    QTest::newRow("Y值 a hair below its bottom") << 1 << "0.99999999" << false;
    QTest::newRow("Y值 at its top, with an exponent") << 1 << "1e2" << true;
    QTest::newRow("Y值 a hair above its top") << 1 << "100.00001" << false;
    QTest::newRow("视距 at its bottom") << 2 << "1" << true;
    QTest::newRow("视距 far above") << 2 << "1000" << false;
}

void TestSettingRanges::sameRuleEverywhere()
{
    QFETCH(int, setting);
    QFETCH(QString, number);
    QFETCH(bool, accepted);

    const char *option[] = {"-x", "-y", "-d"};
    const TCommandLine line = ParseCommandLine({"epitrochoid", option[setting], number, "-o", "a.png"});
    QCOMPARE(line.Error.isEmpty(), accepted);

    TSettings values;
    QByteArray record = SettingsRecord(values);
    const QByteArray key[] = {"\"x\":15", "\"y\":20", "\"distance\":50"};
    record.replace(key[setting], key[setting].left(key[setting].indexOf(':') + 1) + number.toLatin1());
    QCOMPARE(bool(ParseSettingsRecord(record).Settings), accepted);

    TFixture fixture;
    fixture.Show();
    auto *editor = ValueLabel(fixture.Form, setting + 1)->findChild<TValueEditor *>();
    QVERIFY(editor);
    editor->Open();
    editor->Editor()->setText(number);
    QCOMPARE(editor->Apply(), accepted);
}

APPLICATION_TEST_MAIN(TestSettingRanges)
#include "test_setting_ranges.moc"
