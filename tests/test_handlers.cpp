// The panel's handlers on Qt's offscreen platform, observed through a recording canvas.
#include "FormFixture.h"
#include "TestMain.h"

#include <memory>

using TCall = TRecordingCanvas::TCall;

// The tests change a control through TFixture's form and read the result from its canvas. A
// recorded scene holds BeginScene, ClearRect, the grid's lines if it is on, the curve's lines and
// EndScene, and the fixed positions and counts below rest on that order.
class TestHandlers : public QObject {
    Q_OBJECT
private slots:
    void sliderSetsLabelAndParameter_data();
    void sliderSetsLabelAndParameter();
    void labelFollowsTheLocale();
    void labelAndParameterAreSetBeforeTheRedraw();
    void tickAfterASliderMoveResetsParametersOnly();
    void colourShowsAtTheNextRedraw();
    void checkBoxTogglesTheGrid();
    void aZeroDrawsACircle();
};

void TestHandlers::sliderSetsLabelAndParameter_data()
{
    QTest::addColumn<int>("slider");
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("label");
    QTest::addColumn<double>("parameter");
    QTest::newRow("TrackBar1 at 0: a = 0") << 1 << 0.f << "0" << 0.0;
    QTest::newRow("TrackBar1 at 30") << 1 << 30.f << "30" << 30.0;
    // The parameter is the float widened to double, not 15.333 itself, so the expected value takes
    // the same route.
    QTest::newRow("TrackBar1 fractional") << 1 << 15.333f << "15.3330001831055" << double(15.333f);
    // The slider's value is divided by 100: 20 gives exactly the 0.2 that the form starts with.
    QTest::newRow("TrackBar2 at 20: the default b exactly") << 2 << 20.f << "20" << 0.2;
    QTest::newRow("TrackBar2 at 1: the smallest b") << 2 << 1.f << "1" << 0.01;
    QTest::newRow("TrackBar2 at 100") << 2 << 100.f << "100" << 1.0;
    // The slider limits the value before its handler uses it, so the label shows 1 too, and b
    // cannot become 0 this way.
    QTest::newRow("TrackBar2 below Min is held at 1") << 2 << 0.f << "1" << 0.01;
    QTest::newRow("TrackBar3 at 50: c = 5 exactly") << 3 << 50.f << "50" << 5.0;
    QTest::newRow("TrackBar3 at 1") << 3 << 1.f << "1" << 0.1;
    QTest::newRow("TrackBar3 at 100") << 3 << 100.f << "100" << 10.0;
    // Dividing as float and widening afterwards would round differently and fail the exact
    // comparison.
    QTest::newRow("TrackBar3 fractional, divided in double") << 3 << 15.333f << "15.3330001831055"
                                                            << double(15.333f) / 10;
}

void TestHandlers::sliderSetsLabelAndParameter()
{
    QFETCH(int, slider);
    QFETCH(float, value);
    QFETCH(QString, label);
    QFETCH(double, parameter);
    TFixture fixture;
    // Some rows set the value a slider starts with, which would be no change. No row for slider 1
    // uses 1, and none for the others uses 99, so the second call is a real move each time.
    Slider(fixture.Form, slider)->SetValue(slider == 1 ? 1.f : 99.f);   // away from the value first
    Slider(fixture.Form, slider)->SetValue(value);
    QCOMPARE(ValueLabel(fixture.Form, slider)->Text(), label);
    QCOMPARE(Parameter(fixture.Form, slider), parameter);   // exact, not fuzzy
    // One redraw for each of the two moves.
    QCOMPARE(fixture.Scenes(), 2);
}

void TestHandlers::labelFollowsTheLocale()
{
    // The default locale is global to the process. It is put back before the comparison, because a
    // failing QCOMPARE leaves the function at once and later tests expect a decimal point.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    TFixture fixture;
    fixture.Form.TrackBar1->SetValue(15.333f);
    QLocale::setDefault(QLocale::c());
    QCOMPARE(fixture.Form.Label4->Text(), QString("15,3330001831055"));
}

void TestHandlers::labelAndParameterAreSetBeforeTheRedraw()
{
    TFixture fixture;
    TForm1 &form = fixture.Form;
    QStringList seen;
    // The hook runs as a scene opens, so it catches the labels and fields as the redraw finds
    // them. A handler that redrew first would record the old values.
    fixture.Canvas.OnBeginScene = [&] {
        seen << QStringLiteral("%1 %2 %3 | %4 %5 %6")
                    .arg(form.Label4->Text(), form.Label5->Text(), form.Label6->Text())
                    .arg(form.a).arg(form.b).arg(form.c);
    };
    form.TrackBar1->SetValue(3);
    form.TrackBar2->SetValue(40);
    form.TrackBar3->SetValue(70);
    // Each move adds one entry and leaves the other two sliders' values alone: 40 / 100 = 0.4,
    // then 70 / 10 = 7.
    QCOMPARE(seen, (QStringList{"3 20 50 | 3 0.2 5", "3 40 50 | 3 0.4 5", "3 40 70 | 3 0.4 7"}));
}

void TestHandlers::tickAfterASliderMoveResetsParametersOnly()
{
    TFixture fixture;
    TForm1 &form = fixture.Form;
    form.TrackBar1->SetValue(7);
    form.TrackBar3->SetValue(90);
    QCOMPARE(form.a, 7.0);
    QCOMPARE(form.c, 9.0);
    form.Timer1Timer(form.Timer1);
    QCOMPARE(form.a, 15.0);
    QCOMPARE(form.b, 0.2);
    QCOMPARE(form.c, 5.0);
    // The sliders and their labels keep what the user set.
    QCOMPARE(form.TrackBar1->Value(), 7.f);
    QCOMPARE(form.Label4->Text(), QString("7"));
    QCOMPARE(form.Label6->Text(), QString("90"));
    // And the tick drew the default picture: the curve starts at (274, 257).
    const auto scene = fixture.LastScene();
    // The grid is off, so the first line in the scene is the curve's first chord.
    const auto firstLine = std::find_if(scene.begin(), scene.end(), [](const auto &e) { return e.Call == TCall::DrawLine; });
    QCOMPARE(firstLine->Pt1.X, 274.f);
    QCOMPARE(firstLine->Pt1.Y, 257.f);
}

void TestHandlers::colourShowsAtTheNextRedraw()
{
    TFixture fixture;
    TForm1 &form = fixture.Form;
    form.CheckBox1->SetIsChecked(true);
    // Checking the box has already caused a redraw, so later counts are compared with this one.
    const int scenes = fixture.Scenes();
    form.ComboColorBox1->SetColor(0xFF00FF00);
    form.ComboColorBox2->SetColor(0x00000000);   // fully transparent curve
    form.ComboColorBox3->SetColor(0xFFFFFFFF);
    QCOMPARE(fixture.Scenes(), scenes);   // picking a colour draws nothing

    form.TrackBar2->SetValue(30);
    const auto scene = fixture.LastScene();
    // Entry 0 is BeginScene and the last is EndScene, so the clear is at 1, the first line at 2
    // and the last line at size - 2.
    QCOMPARE(scene[1].Call, TCall::ClearRect);
    QCOMPARE(scene[1].Color, 0xFFFFFFFFu);
    QCOMPARE(scene[2].Stroke.Color, 0xFF00FF00u);   // first grid line
    QCOMPARE(scene[scene.size() - 2].Stroke.Color, 0x00000000u);   // last curve segment

    form.CheckBox1->SetIsChecked(false);   // grid off: the curve still takes its colour, dotted
    const auto plain = fixture.LastScene();
    QCOMPARE(int(plain.size()), 1 + 1 + 628 + 1);
    QCOMPARE(plain[2].Stroke.Color, 0x00000000u);
    QCOMPARE(plain[2].Stroke.Dash, TStrokeDash::Dot);
}

void TestHandlers::checkBoxTogglesTheGrid()
{
    TFixture fixture;
    TForm1 &form = fixture.Form;
    form.show();
    // A real mouse event at a point near the box's left end, so the path from click to handler is
    // tested too.
    QTest::mouseClick(form.CheckBox1, Qt::LeftButton, {}, {8, 9});
    QCOMPARE(fixture.Scenes(), 1);
    // The 3 are the scene's begin, clear and end. With 28 verticals, 26 horizontals and 628 chords
    // the scene has 685 entries.
    QCOMPARE(int(fixture.LastScene().size()), 3 + 28 + 26 + 628);
    QTest::mouseClick(form.CheckBox1, Qt::LeftButton, {}, {8, 9});
    QCOMPARE(fixture.Scenes(), 2);
    // Without the grid, and the clear wipes the old one first.
    const auto scene = fixture.LastScene();
    QCOMPARE(int(scene.size()), 3 + 628);
    QCOMPARE(scene[1].Call, TCall::ClearRect);
}

void TestHandlers::aZeroDrawsACircle()
{
    TFixture fixture;
    // With b = 0.2 and c = 5 untouched, only a changes. The grid is off, so the lines checked
    // below all belong to the curve.
    fixture.Form.TrackBar1->SetValue(0);
    // Radius b * c = 1 about (273, 257).
    for (const auto &line : fixture.Canvas.Lines())
        QVERIFY(std::abs(std::hypot(line.Pt2.X - 273.0, line.Pt2.Y - 257.0) - 1.0) < 1e-4);   // float ends: ulp 3e-5 at 273
}

APPLICATION_TEST_MAIN(TestHandlers)
#include "test_handlers.moc"
