// The platform's controls on Qt's offscreen platform: what handlers rely on.
#include "ComboColorBox.h"
#include "Controls.h"
#include "Form.h"
#include "TestMain.h"
#include "Timer.h"
#include "TrackBar.h"

#include <QColorDialog>
#include <QElapsedTimer>

#include <cmath>
#include <memory>
#include <limits>

namespace {
// Counts the events a control raises and remembers the value at each.
struct TChanges {
    explicit TChanges(TTrackBar &Bar)
    {
        Bar.OnChange = [this, &Bar](TObject *Sender) {
            QCOMPARE(Sender, &Bar);
            Values << Bar.Value();
        };
    }
    QList<float> Values;
};

// A form with one control of each kind the loader must reject or accept.
class TProbeForm : public TForm {
public:
    TTrackBar *Bar = nullptr;
    TTimer *Ticker = nullptr;
    int Changes = 0;
    void BarChange(TObject *) { ++Changes; }
    void LoadWith(QList<TComponentDef> Components, const char *HandlerName = "BarChange")
    {
        const THandlerTable<TProbeForm> handlers{{HandlerName, &TProbeForm::BarChange}};
        Load(TFormDef{"Probe", "Probe", {200, 100}, TFormPosition::Default, {}}, Components, handlers);
    }
};

// A slider of the panel's size on screen, with its range and value set.
std::unique_ptr<TTrackBar> ShownBar(float Min, float Max, float Value)
{
    auto bar = std::make_unique<TTrackBar>(nullptr);
    bar->resize(137, 20);
    bar->SetMin(Min);
    bar->SetMax(Max);
    bar->SetValue(Value);
    bar->show();
    return bar;
}

TComponentDef BarDef(QList<std::pair<const char *, QVariant>> Properties,
                     QList<std::pair<const char *, const char *>> Events)
{
    return {TForm::Field("Bar", &TProbeForm::Bar), "Probe", {0, 0, 137, 20}, TAlignLayout::None, 0, true,
            Properties, Events};
}
} // namespace

class TestControls : public QObject {
    Q_OBJECT
private slots:
    void trackBarKeepsValueWithinRange_data();
    void trackBarKeepsValueWithinRange();
    void trackBarRaisesOnChangeOnlyOnRealChange();
    void trackBarKeys_data();
    void trackBarKeys();
    void trackBarPressOnTrackJumpsThereAndDrags();
    void trackBarDragIsContinuous();

    void colorBoxChooseAndCancel();
    void checkBoxRaisesOnChange();

    void timerIntervalRules();

    void loaderBindsEventsAfterProperties();
    void loaderRejectsWrongNames_data();
    void loaderRejectsWrongNames();
};

void TestControls::trackBarKeepsValueWithinRange_data()
{
    QTest::addColumn<float>("input");
    QTest::addColumn<float>("value");
    QTest::newRow("inside, fractional") << 15.333f << 15.333f;
    QTest::newRow("below Min") << -3.f << 1.f;
    QTest::newRow("above Max") << 1e9f << 100.f;
    QTest::newRow("-infinity") << -std::numeric_limits<float>::infinity() << 1.f;
    QTest::newRow("NaN is ignored") << std::numeric_limits<float>::quiet_NaN() << 20.f;
}

void TestControls::trackBarKeepsValueWithinRange()
{
    QFETCH(float, input);
    QFETCH(float, value);
    TTrackBar bar(nullptr);
    bar.SetMin(1);
    bar.SetMax(100);
    bar.SetValue(20);
    bar.SetValue(input);
    QCOMPARE(bar.Value(), value);
}

void TestControls::trackBarRaisesOnChangeOnlyOnRealChange()
{
    TTrackBar bar(nullptr);
    bar.SetMax(30);
    TChanges changes(bar);
    bar.SetValue(15);
    bar.SetValue(15);
    bar.SetValue(40);   // clamped to 30
    bar.SetValue(31);   // still 30: no change
    bar.SetMax(10);     // narrowing the range moves the value
    QCOMPARE(changes.Values, (QList<float>{15, 30, 10}));
}

void TestControls::trackBarKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<float>("value");
    // Min 1, Max 100, from 20.5: arrows by one, pages by a tenth of the range, Home/End to the ends.
    QTest::newRow("Right") << int(Qt::Key_Right) << 21.5f;
    QTest::newRow("Up") << int(Qt::Key_Up) << 21.5f;
    QTest::newRow("Left") << int(Qt::Key_Left) << 19.5f;
    QTest::newRow("Down") << int(Qt::Key_Down) << 19.5f;
    QTest::newRow("PageUp") << int(Qt::Key_PageUp) << 30.4f;
    QTest::newRow("PageDown") << int(Qt::Key_PageDown) << 10.6f;
    QTest::newRow("Home") << int(Qt::Key_Home) << 1.f;
    QTest::newRow("End") << int(Qt::Key_End) << 100.f;
}

void TestControls::trackBarKeys()
{
    QFETCH(int, key);
    QFETCH(float, value);
    TTrackBar bar(nullptr);
    bar.SetMin(1);
    bar.SetValue(20.5f);
    TChanges changes(bar);
    QTest::keyClick(&bar, Qt::Key(key));
    QCOMPARE(bar.Value(), value);
    QCOMPARE(changes.Values.size(), 1);
}

void TestControls::trackBarPressOnTrackJumpsThereAndDrags()
{
    const auto shown = ShownBar(0, 30, 15);
    TTrackBar &bar = *shown;
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    TChanges changes(bar);
    QTest::mousePress(&bar, Qt::LeftButton, {}, {130, 10});   // far right of the track
    QVERIFY(bar.Value() > 27);
    QTest::mouseMove(&bar, {2, 10});
    QCOMPARE(bar.Value(), 0.f);   // dragged past the left end: clamped to Min
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, {2, 10});
    QCOMPARE(changes.Values.size(), 2);
    QTest::mouseMove(&bar, {100, 10});   // released: moving no longer drags
    QCOMPARE(bar.Value(), 0.f);
}

void TestControls::trackBarDragIsContinuous()
{
    const auto shown = ShownBar(1, 100, 1);
    TTrackBar &bar = *shown;
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    TChanges changes(bar);
    QTest::mousePress(&bar, Qt::LeftButton, {}, {0, 10});
    for (int x = 0; x <= 137; ++x)
        QTest::mouseMove(&bar, {x, 10});
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, {137, 10});
    QCOMPARE(bar.Value(), 100.f);
    // Every pixel is a step of its own, most of them between whole numbers.
    QVERIFY(changes.Values.size() > 100);
    QVERIFY(std::count_if(changes.Values.begin(), changes.Values.end(),
                          [](float v) { return v != std::round(v); }) > 90);
    QVERIFY(std::is_sorted(changes.Values.begin(), changes.Values.end()));
}

void TestControls::colorBoxChooseAndCancel()
{
    TComboColorBox box(nullptr);
    box.SetColor(0xFF8A2BE2);
    int changes = 0;
    box.OnChange = [&](TObject *) { ++changes; };
    box.show();
    QTest::mouseClick(&box, Qt::LeftButton);
    QColorDialog *dialog = box.Dialog();
    QVERIFY(dialog && dialog->isVisible());
    QVERIFY(dialog->testOption(QColorDialog::ShowAlphaChannel));
    QCOMPARE(dialog->currentColor().rgba(), 0xFF8A2BE2u);

    dialog->setCurrentColor(QColor::fromRgba(0x40102030));
    dialog->reject();
    QCOMPARE(box.Color(), 0xFF8A2BE2u);   // cancel changes nothing
    QCOMPARE(changes, 0);

    QTest::keyClick(&box, Qt::Key_Return);   // the keyboard opens it too
    QVERIFY(dialog->isVisible());
    dialog->setCurrentColor(QColor::fromRgba(0x40102030));
    dialog->accept();
    QCOMPARE(box.Color(), 0x40102030u);   // alpha included
    QCOMPARE(changes, 1);
    QCOMPARE(TComboColorBox::ColorText(box.Color()), QString("#40102030"));
}

void TestControls::checkBoxRaisesOnChange()
{
    TCheckBox box(nullptr);
    QList<bool> seen;
    box.OnChange = [&](TObject *) { seen << box.IsChecked(); };
    box.resize(120, 19);
    box.show();
    box.SetIsChecked(true);
    box.SetIsChecked(true);
    QTest::mouseClick(&box, Qt::LeftButton, {}, {8, 9});
    QCOMPARE(seen, (QList<bool>{true, false}));
}

void TestControls::timerIntervalRules()
{
    TTimer timer(nullptr);
    QList<qint64> ticks;
    QElapsedTimer clock;
    timer.OnTimer = [&](TObject *) { ticks << clock.elapsed(); };

    timer.SetInterval(0);
    QVERIFY(!timer.IsActive());
    clock.start();
    timer.SetInterval(60);   // periodic while enabled and non-zero
    QVERIFY(QTest::qWaitFor([&] { return ticks.size() >= 3; }, 2000));
    QVERIFY2(ticks[0] >= 57, qPrintable(QString::number(ticks[0])));
    timer.SetEnabled(false);
    const int seen = ticks.size();
    QTest::qWait(150);
    QCOMPARE(ticks.size(), seen);
    QVERIFY(!timer.IsActive());
    timer.SetEnabled(true);   // enabled again with its interval: runs again
    QVERIFY(timer.IsActive());
    timer.SetInterval(0);     // 0 stops it
    QVERIFY(!timer.IsActive());
    QTest::qWait(150);
    QCOMPARE(ticks.size(), seen);
}

void TestControls::loaderBindsEventsAfterProperties()
{
    TProbeForm form;
    form.LoadWith({BarDef({{"Min", 1}, {"Max", 30}, {"Value", 15}}, {{"OnChange", "BarChange"}})});
    QCOMPARE(form.Bar->Value(), 15.f);
    QCOMPARE(form.Changes, 0);   // no handler runs while the layout loads
    form.Bar->SetValue(16);
    QCOMPARE(form.Changes, 1);
}

void TestControls::loaderRejectsWrongNames_data()
{
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("handler");
    QTest::newRow("misspelt handler") << "Value" << "OnChange" << "BarChanged";
    QTest::newRow("event the class lacks") << "Value" << "OnClick" << "BarChange";
    QTest::newRow("property the class lacks") << "Text" << "OnChange" << "BarChange";
}

void TestControls::loaderRejectsWrongNames()
{
    QFETCH(QString, property);
    QFETCH(QString, event);
    QFETCH(QString, handler);
    const QByteArray p = property.toUtf8(), e = event.toUtf8(), h = handler.toUtf8();
    TProbeForm form;
    QVERIFY_THROWS_EXCEPTION(std::logic_error, form.LoadWith({BarDef({{p.constData(), 5}}, {{e.constData(), "BarChange"}})},
                                                             h.constData()));
}

APPLICATION_TEST_MAIN(TestControls)
#include "test_controls.moc"
