// The platform's controls on Qt's offscreen platform: what handlers rely on.
#include "ComboColorBox.h"
#include "Controls.h"
#include "Form.h"
#include "TestMain.h"
#include "Timer.h"
#include "TrackBar.h"
#include "ValueText.h"

#include <QColorDialog>
#include <QMenu>
#include <QElapsedTimer>

#include <cmath>
#include <memory>
#include <limits>

namespace {
// Counts the events a control raises and remembers the value at each.
struct TChanges {
    // The handler captures this recorder and the bar by reference, so the recorder must stay in
    // place while the bar can still change. It takes over the bar's OnChange; the tests create it
    // after setting the range and start value, so that setup is not recorded.
    explicit TChanges(TTrackBar &Bar)
    {
        Bar.OnChange = [this, &Bar](TObject *Sender) {
            // On a mismatch QCOMPARE returns from this lambda only: the test is marked failed and
            // goes on, without the value in the list.
            QCOMPARE(Sender, &Bar);
            Values << Bar.Value();
        };
    }
    QList<float> Values;
};

// A form with one control of each kind the loader must reject or accept.
class TProbeForm : public TForm {
public:
    // Null until LoadWith() has run; the loader fills it through the member pointer given in
    // BarDef().
    TTrackBar *Bar = nullptr;
    TTimer *Ticker = nullptr;
    int Changes = 0;
    void BarChange(TObject *) { ++Changes; }
    // HandlerName is the name under which BarChange is offered to the loader. Passing another name
    // than the one a component's event asks for makes the lookup fail, which is how the misspelt
    // handler is tested.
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
    // Last, because SetValue() clamps to the range in force at the time of the call.
    bar->SetValue(Value);
    bar->show();
    return bar;
}

// A move to x with these buttons held, as the window system delivers it.
void MoveWith(TTrackBar &Bar, int X, Qt::MouseButtons Buttons)
{
    const QPointF at(X, 10);
    // The event's own button is NoButton, as for every move; what counts is the set of buttons
    // held. Stating it here lets a test send a move that contradicts the press before it.
    QMouseEvent move(QEvent::MouseMove, at, Bar.mapToGlobal(at), Qt::NoButton, Buttons, Qt::NoModifier);
    QApplication::sendEvent(&Bar, &move);
}

// How a drag can lose its release.
enum class TInterruption { MoveWithoutButton, MoveWithRightButton, Popup, Hidden };
} // namespace
// The macro specialises a Qt template and so has to stand at global scope, which is why the
// unnamed namespace is closed before it and opened again after. Without it the enum could not be a
// column of test data.
Q_DECLARE_METATYPE(TInterruption)
namespace {

// The names are bare pointers, so a caller that builds them at run time must keep their storage
// alive until the form has loaded.
TComponentDef BarDef(QList<std::pair<const char *, QVariant>> Properties,
                     QList<std::pair<const char *, const char *>> Events)
{
    return {TForm::Field("Bar", &TProbeForm::Bar), "Probe", {0, 0, 137, 20}, TAlignLayout::None, 0, true,
            Properties, Events};
}
} // namespace

// Qt Test runs the private slots in order. A slot ending in _data fills a table, and the slot of
// the same name without the ending then runs once per row. The class is defined in a .cpp file, so
// the .moc include at the end is needed for Q_OBJECT.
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
    void trackBarDragEndsWithoutItsRelease_data();
    void trackBarDragEndsWithoutItsRelease();
    void trackBarWheel_data();
    void trackBarWheel();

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
    // NaN compares false with everything, so clamping by comparison alone need not catch it. The
    // expected 20 is the value the test sets just before, and is neither end of the range.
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
    // Five calls leave three entries. The comparison covers their order too, and each entry is the
    // clamped value as read inside the handler.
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
    // A tenth of the range is (100 - 1) / 10 = 9.9, so 20.5 becomes 30.4 here and 10.6 for
    // PageDown.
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
    // Max is not set: the expected values for End and the page keys rely on the bar's default of
    // 100.
    bar.SetMin(1);
    bar.SetValue(20.5f);
    TChanges changes(bar);
    QTest::keyClick(&bar, Qt::Key(key));
    QCOMPARE(bar.Value(), value);
    // A click is a press and a release; together they may raise OnChange only once.
    QCOMPARE(changes.Values.size(), 1);
}

void TestControls::trackBarPressOnTrackJumpsThereAndDrags()
{
    const auto shown = ShownBar(0, 30, 15);
    TTrackBar &bar = *shown;
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    TChanges changes(bar);
    QTest::mousePress(&bar, Qt::LeftButton, {}, {130, 10});   // far right of the track
    // A loose bound, so that the test does not depend on the exact mapping from pixels to values.
    QVERIFY(bar.Value() > 27);
    QTest::mouseMove(&bar, {2, 10});
    QCOMPARE(bar.Value(), 0.f);   // dragged past the left end: clamped to Min
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, {2, 10});
    // One change for the jump at the press and one for the drag; the release itself adds none.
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
    // The bar is 137 wide, so its last pixel is 136; the final move goes one beyond it to reach
    // Max for certain.
    for (int x = 0; x <= 137; ++x)
        QTest::mouseMove(&bar, {x, 10});
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, {137, 10});
    QCOMPARE(bar.Value(), 100.f);
    // Every pixel is a step of its own, most of them between whole numbers.
    QVERIFY(changes.Values.size() > 100);
    // A slider that moved in whole numbers could change at most 99 times on the way from 1 to 100,
    // so it would fail the count above as well as this one.
    QVERIFY(std::count_if(changes.Values.begin(), changes.Values.end(),
                          [](float v) { return v != std::round(v); }) > 90);
    QVERIFY(std::is_sorted(changes.Values.begin(), changes.Values.end()));
}

void TestControls::trackBarDragEndsWithoutItsRelease_data()
{
    QTest::addColumn<TInterruption>("interruption");
    QTest::newRow("a move without any button") << TInterruption::MoveWithoutButton;
    // Some button is still held here, so testing for "no button at all" would not be enough to end
    // the drag.
    QTest::newRow("a move with only the right button") << TInterruption::MoveWithRightButton;
    QTest::newRow("a popup opens") << TInterruption::Popup;
    QTest::newRow("hidden and shown again") << TInterruption::Hidden;
}

// The release went elsewhere: later moves, with the left button or without, leave the slider
// where the drag left it, and a new press starts a new drag.
void TestControls::trackBarDragEndsWithoutItsRelease()
{
    QFETCH(TInterruption, interruption);
    const auto shown = ShownBar(0, 30, 15);
    TTrackBar &bar = *shown;
    // Active, not merely exposed: the focus check after the press needs an active window.
    QVERIFY(QTest::qWaitForWindowActive(&bar));
    QTest::mousePress(&bar, Qt::LeftButton, {}, {130, 10});
    QVERIFY(bar.hasFocus());
    const float dragged = bar.Value();
    QVERIFY(dragged > 27);

    switch (interruption) {
    case TInterruption::MoveWithoutButton: MoveWith(bar, 2, Qt::NoButton); break;
    case TInterruption::MoveWithRightButton: MoveWith(bar, 2, Qt::RightButton); break;
    // The braces give the menu a scope of its own, as the later case label may not jump past its
    // initialisation. The wait makes sure that the popup has really been on screen before it
    // closes.
    case TInterruption::Popup: {
        QMenu menu;
        menu.addAction(QStringLiteral("item"));
        menu.popup(bar.mapToGlobal(QPoint(10, 10)));
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        menu.close();
        break;
    }
    case TInterruption::Hidden:
        bar.hide();
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        break;
    }
    QCOMPARE(bar.Value(), dragged);
    // The left button counts as held, but no new press came before it: the button state alone must
    // not resume the old drag.
    MoveWith(bar, 2, Qt::LeftButton);
    QCOMPARE(bar.Value(), dragged);
    MoveWith(bar, 60, Qt::NoButton);
    QCOMPARE(bar.Value(), dragged);

    QTest::mousePress(&bar, Qt::LeftButton, {}, {2, 10});
    MoveWith(bar, 0, Qt::LeftButton);
    QCOMPARE(bar.Value(), 0.f);
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, {0, 10});
}

void TestControls::trackBarWheel_data()
{
    QTest::addColumn<float>("start");             // Min 0, Max 30
    QTest::addColumn<QList<QPoint>>("deltas");    // angleDelta of each event, in turn
    QTest::addColumn<bool>("inverted");           // natural scrolling
    QTest::addColumn<float>("value");
    // Whether the last event of the row was accepted; the results of earlier ones are not looked
    // at.
    QTest::addColumn<bool>("lastAccepted");
    // A wheel notch is 120 units of angleDelta, so eight deltas of 15 make exactly one step.
    const QList<QPoint> touchpadUp(8, QPoint(0, 15));
    QTest::newRow("one notch up is one step") << 15.f << QList<QPoint>{{0, 120}} << false << 16.f << true;
    QTest::newRow("one notch down") << 15.f << QList<QPoint>{{0, -120}} << false << 14.f << true;
    // 240 / 120 = 2 steps, and the fraction of the start value is kept: 15.5 becomes 17.5.
    QTest::newRow("two notches in one event") << 15.5f << QList<QPoint>{{0, 240}} << false << 17.5f << true;
    QTest::newRow("eight touchpad deltas of 15 are one step") << 15.f << touchpadUp << false << 16.f << true;
    // 7 * 15 = 105, short of 120. The value stays, yet the event is accepted because its delta has
    // been gathered.
    QTest::newRow("seven of them are not yet a step") << 15.f << touchpadUp.mid(1) << false << 15.f << true;
    QTest::newRow("high-resolution wheel, 30 per event") << 15.f << QList<QPoint>(4, QPoint(0, 30)) << false << 16.f << true;
    // Four deltas up gather 60, then eight down make -120. Were the 60 kept, the sum would be only
    // -60 and the value would stay at 15; dropping it at the turn gives the full step to 14.
    QTest::newRow("turning back drops what was gathered")
        << 15.f << QList<QPoint>(4, QPoint(0, 15)) + QList<QPoint>(8, QPoint(0, -15)) << false << 14.f << true;
    QTest::newRow("natural scrolling follows the wheel") << 15.f << QList<QPoint>{{0, -120}} << true << 16.f << true;
    // The horizontal sign runs against the vertical one: a positive x means left and lowers the
    // value, while a positive y raises it.
    QTest::newRow("scrolling left moves left") << 15.f << QList<QPoint>{{120, 0}} << false << 14.f << true;
    QTest::newRow("scrolling right moves right") << 15.f << QList<QPoint>{{-120, 0}} << false << 16.f << true;
    QTest::newRow("a touchpad scrolling right") << 15.f << QList<QPoint>(8, QPoint(-15, 0)) << false << 16.f << true;
    // 29.5 + 1 is clamped to 30. The value still moved, so the event is accepted, unlike in the
    // next row, which starts at the end already.
    QTest::newRow("up to the end") << 29.5f << QList<QPoint>{{0, 120}} << false << 30.f << true;
    QTest::newRow("past the end is passed on") << 30.f << QList<QPoint>{{0, 120}} << false << 30.f << false;
    QTest::newRow("a part of a step past the end is passed on") << 30.f << QList<QPoint>{{0, 15}} << false << 30.f << false;
    QTest::newRow("past the start is passed on") << 0.f << QList<QPoint>{{0, -15}} << false << 0.f << false;
    QTest::newRow("no delta is passed on") << 15.f << QList<QPoint>{{0, 0}} << false << 15.f << false;
}

void TestControls::trackBarWheel()
{
    QFETCH(float, start);
    QFETCH(QList<QPoint>, deltas);
    QFETCH(bool, inverted);
    QFETCH(float, value);
    QFETCH(bool, lastAccepted);
    const auto shown = ShownBar(0, 30, start);
    TTrackBar &bar = *shown;
    bool accepted = false;
    for (const QPoint delta : deltas) {
        const QPointF at(60, 10);
        // The pixel delta is left empty, so only the angle delta can move the bar. Each delta
        // comes in a new event, so parts of a step have to be gathered in the bar between events.
        QWheelEvent wheel(at, bar.mapToGlobal(at), {}, delta, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, inverted);
        QApplication::sendEvent(&bar, &wheel);
        accepted = wheel.isAccepted();
    }
    QCOMPARE(bar.Value(), value);
    QCOMPARE(accepted, lastAccepted);
}

void TestControls::colorBoxChooseAndCancel()
{
    TComboColorBox box(nullptr);
    box.SetColor(0xFF8A2BE2);
    int changes = 0;
    box.OnChange = [&](TObject *) { ++changes; };
    box.show();
    // The next lines run with the dialog open, so the click must return without waiting for it to
    // close.
    QTest::mouseClick(&box, Qt::LeftButton);
    QColorDialog *dialog = box.Dialog();
    QVERIFY(dialog && dialog->isVisible());
    QVERIFY(dialog->testOption(QColorDialog::ShowAlphaChannel));
    QCOMPARE(dialog->currentColor().rgba(), 0xFF8A2BE2u);

    // An alpha of 0x40 differs from the opaque start colour, so losing the alpha on the way back
    // would show after accept().
    dialog->setCurrentColor(QColor::fromRgba(0x40102030));
    dialog->reject();
    QCOMPARE(box.Color(), 0xFF8A2BE2u);   // cancel changes nothing
    QCOMPARE(changes, 0);

    QTest::keyClick(&box, Qt::Key_Return);   // the keyboard opens it too
    // The pointer is the one from the first opening: the box has to reuse its dialog, not create
    // another.
    QVERIFY(dialog->isVisible());
    dialog->setCurrentColor(QColor::fromRgba(0x40102030));
    dialog->accept();
    QCOMPARE(box.Color(), 0x40102030u);   // alpha included
    QCOMPARE(changes, 1);
    QCOMPARE(ColorText(box.Color()), QString("#40102030"));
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
    // The second SetIsChecked(true) changes nothing and raises nothing; the click then unchecks
    // the box. The handler reads the state itself, so it must already be updated when OnChange
    // runs.
    QCOMPARE(seen, (QList<bool>{true, false}));
}

void TestControls::timerIntervalRules()
{
    TTimer timer(nullptr);
    QList<qint64> ticks;
    QElapsedTimer clock;
    // Reads the clock, which is started only further down. No tick can come before that, as the
    // interval is 0 until then.
    timer.OnTimer = [&](TObject *) { ticks << clock.elapsed(); };

    timer.SetInterval(0);
    QVERIFY(!timer.IsActive());
    clock.start();
    timer.SetInterval(60);   // periodic while enabled and non-zero
    QVERIFY(QTest::qWaitFor([&] { return ticks.size() >= 3; }, 2000));
    // 57 is 5% below 60, the margin by which Qt's coarse timers may be early.
    QVERIFY2(ticks[0] >= 57, qPrintable(QString::number(ticks[0])));
    timer.SetEnabled(false);
    const int seen = ticks.size();
    // Two and a half intervals, long enough for a timer that was still running to tick again.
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
    // Were OnChange bound before the properties are set, setting Value to 15 would already count
    // as a change. The SetValue(16) below then shows that the handler did get bound.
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
    // Each row has one wrong name and two right ones. Here it is the handler table that holds
    // "BarChanged", while the layout always asks for "BarChange".
    QTest::newRow("misspelt handler") << "Value" << "OnChange" << "BarChanged";
    QTest::newRow("event the class lacks") << "Value" << "OnClick" << "BarChange";
    QTest::newRow("property the class lacks") << "Text" << "OnChange" << "BarChange";
}

void TestControls::loaderRejectsWrongNames()
{
    QFETCH(QString, property);
    QFETCH(QString, event);
    QFETCH(QString, handler);
    // These arrays own the characters that the definition points to, so they have to live until
    // LoadWith() has thrown.
    const QByteArray p = property.toUtf8(), e = event.toUtf8(), h = handler.toUtf8();
    TProbeForm form;
    QVERIFY_THROWS_EXCEPTION(std::logic_error, form.LoadWith({BarDef({{p.constData(), 5}}, {{e.constData(), "BarChange"}})},
                                                             h.constData()));
}

APPLICATION_TEST_MAIN(TestControls)
#include "test_controls.moc"
