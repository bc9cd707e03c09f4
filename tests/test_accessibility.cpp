// The window as assistive technologies see it, on Qt's offscreen platform: a window holding the
// panel, every control named after its caption, sliders reporting their continuous values, pickers
// their colours, the drawing area describing its picture, and the hidden buttons hidden.
#include "TestMain.h"
#include "Unit1.h"

#include <QAccessible>
#include <QAccessibleValueInterface>

namespace {
QAccessibleInterface *Accessible(QObject *Object)
{
    return QAccessible::queryAccessibleInterface(Object);
}

// A slider and its caption, the caption naming the control it belongs to.
class TCaptionForm : public TForm {
public:
    TTrackBar *Bar = nullptr;
    TLabel *Caption = nullptr;
    void LoadWith(const QString &Control)
    {
        Load(TFormDef{"Probe", "Probe", {200, 100}, TFormPosition::Default, {}},
             {{TForm::Field("Bar", &TCaptionForm::Bar), "Probe", {0, 20, 137, 20}, TAlignLayout::None, 0, true, {}, {}},
              {TForm::Field("Caption", &TCaptionForm::Caption), "Probe", {0, 0, 100, 17}, TAlignLayout::None, -1, true,
               {{"Text", QString("X值:")}, {"FocusControl", Control}}, {}}},
             THandlerTable<TCaptionForm>{});
    }
};
} // namespace

class TestAccessibility : public QObject {
    Q_OBJECT
private slots:
    void formIsAWindowHoldingThePanel();
    void neverVisibleButtonsAreNotPresented();
    void controlsAreNamedAfterTheirCaptions_data();
    void controlsAreNamedAfterTheirCaptions();
    void captionMustNameASibling();
    void sliderReportsItsContinuousValue_data();
    void sliderReportsItsContinuousValue();
    void sliderValueSetThroughTheInterfaceRedraws();
    void pickerReportsItsColour();
    void drawingAreaDescribesItsPicture();
};

void TestAccessibility::formIsAWindowHoldingThePanel()
{
    TForm1 form;
    form.show();
    QAccessibleInterface *window = Accessible(&form);
    QCOMPARE(window->role(), QAccessible::Window);   // a frame to AT-SPI, announced as a window
    QCOMPARE(window->text(QAccessible::Name), QString("Form1"));
    QAccessibleInterface *panel = Accessible(form.GroupBox1);
    QCOMPARE(panel->parent()->object(), &form);
    QVERIFY(window->indexOfChild(panel) >= 0);
    QCOMPARE(panel->text(QAccessible::Name), QString("设置"));
}

void TestAccessibility::neverVisibleButtonsAreNotPresented()
{
    TForm1 form;
    form.show();
    // Invisible: AT-SPI presents them neither as showing nor as visible.
    QVERIFY(Accessible(form.Button2)->state().invisible);
    QVERIFY(Accessible(form.Button3)->state().invisible);
}

void TestAccessibility::controlsAreNamedAfterTheirCaptions_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("caption");   // the label that names it, if it is not its own text

    const auto row = [](const char *control, const char *name, QAccessible::Role role, const char *caption) {
        QTest::newRow(control) << QString::fromUtf8(control) << QString::fromUtf8(name) << int(role)
                               << QString::fromUtf8(caption);
    };
    row("TrackBar1", "X值:", QAccessible::Slider, "Label1");
    row("TrackBar2", "Y值:", QAccessible::Slider, "Label2");
    row("TrackBar3", "视距:", QAccessible::Slider, "Label3");
    row("ComboColorBox1", "网格颜色", QAccessible::Button, "网格颜色");
    row("ComboColorBox2", "绘图颜色", QAccessible::Button, "绘图颜色");
    row("ComboColorBox3", "背景颜色", QAccessible::Button, "背景颜色");
    row("CheckBox1", "是否显示网格", QAccessible::CheckBox, "");
    row("PaintBox1", "绘图区", QAccessible::Client, "");
}

void TestAccessibility::controlsAreNamedAfterTheirCaptions()
{
    QFETCH(QString, control);
    QFETCH(QString, name);
    QFETCH(int, role);
    QFETCH(QString, caption);
    TForm1 form;
    form.show();
    QAccessibleInterface *accessible = Accessible(form.findChild<QWidget *>(control));
    QVERIFY(accessible && accessible->isValid());
    QCOMPARE(accessible->text(QAccessible::Name), name);
    QCOMPARE(int(accessible->role()), role);
    if (!caption.isEmpty()) {
        // The caption is linked as one of the control's labels (the group box "设置" is another),
        // so a screen reader can go from one to the other.
        QObjectList labels;
        for (const auto &[label, relation] : accessible->relations(QAccessible::Label))
            labels << label->object();
        QVERIFY(labels.contains(form.findChild<QObject *>(caption)));
    }
}

void TestAccessibility::captionMustNameASibling()
{
    TCaptionForm form;
    form.LoadWith("Bar");
    QCOMPARE(form.Caption->FocusControl(), QString("Bar"));
    QCOMPARE(Accessible(form.Bar)->text(QAccessible::Name), QString("X值:"));
    // A misspelt name fails the load, as any other misspelt name in a layout does.
    TCaptionForm misspelt;
    QVERIFY_THROWS_EXCEPTION(std::logic_error, misspelt.LoadWith("Bra"));
}

void TestAccessibility::sliderReportsItsContinuousValue_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<float>("value");
    QTest::addColumn<float>("min");
    QTest::addColumn<float>("max");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("label");   // the value label, which shows the same text
    QTest::newRow("X值 between whole numbers") << "TrackBar1" << 15.333f << 0.f << 30.f << "15.3330001831055" << "Label4";
    QTest::newRow("Y值 at its minimum") << "TrackBar2" << 1.f << 1.f << 100.f << "1" << "Label5";
    QTest::newRow("视距 near its maximum") << "TrackBar3" << 99.75f << 1.f << 100.f << "99.75" << "Label6";
}

void TestAccessibility::sliderReportsItsContinuousValue()
{
    QFETCH(QString, control);
    QFETCH(float, value);
    QFETCH(float, min);
    QFETCH(float, max);
    QFETCH(QString, text);
    QFETCH(QString, label);
    TForm1 form;
    auto *bar = form.findChild<TTrackBar *>(control);
    bar->SetValue(value);
    QAccessibleInterface *accessible = Accessible(bar);
    QAccessibleValueInterface *values = accessible->valueInterface();
    QVERIFY(values);
    QCOMPARE(values->currentValue().toFloat(), value);
    QCOMPARE(values->minimumValue().toFloat(), min);
    QCOMPARE(values->maximumValue().toFloat(), max);
    QCOMPARE(accessible->text(QAccessible::Value), text);
    QCOMPARE(form.findChild<TLabel *>(label)->Text(), text);
}

void TestAccessibility::sliderValueSetThroughTheInterfaceRedraws()
{
    TForm1 form;
    form.Button2Click(nullptr);
    QAccessibleValueInterface *values = Accessible(form.TrackBar3)->valueInterface();
    values->setCurrentValue(7.25);
    QCOMPARE(form.TrackBar3->Value(), 7.25f);
    QCOMPARE(form.c, 0.725);
    QCOMPARE(form.Label6->Text(), QString("7.25"));
    values->setCurrentValue(1000);   // kept within the range, as a drag would be
    QCOMPARE(values->currentValue().toFloat(), 100.f);
}

void TestAccessibility::pickerReportsItsColour()
{
    TForm1 form;
    QAccessibleInterface *grid = Accessible(form.ComboColorBox1);
    QCOMPARE(grid->text(QAccessible::Description), QString("#FFF8F8FF"));
    QCOMPARE(Accessible(form.ComboColorBox2)->text(QAccessible::Description), QString("#FF8A2BE2"));
    form.ComboColorBox1->SetColor(0x80102030);
    QCOMPARE(grid->text(QAccessible::Description), QString("#80102030"));
}

void TestAccessibility::drawingAreaDescribesItsPicture()
{
    TForm1 form;
    form.show();
    QAccessibleInterface *area = Accessible(form.PaintBox1);
    form.Timer1Timer(form.Timer1);   // the first picture
    QCOMPARE(area->text(QAccessible::Description), QString("外旋轮线星形，a = 15，b = 0.2，c = 5，不显示网格"));
    form.TrackBar1->SetValue(7.5f);
    form.TrackBar3->SetValue(12);
    form.CheckBox1->SetIsChecked(true);
    QCOMPARE(area->text(QAccessible::Description), QString("外旋轮线星形，a = 7.5，b = 0.2，c = 1.2，显示网格"));
}

APPLICATION_TEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"
