// The main window on Qt's offscreen platform: layout, start-up, timer, redraws and failures.
#include "RecordingCanvas.h"
#include "TestMain.h"
#include "Unit1.h"

#include <QElapsedTimer>
#include <QMessageBox>
#include <QScreen>

#include <memory>

using TCall = TRecordingCanvas::TCall;

namespace {
// A redraw opens one scene, so this number tells how many redraws have begun, including one that
// later fails with an exception.
int Scenes(const TRecordingCanvas &Canvas)
{
    return int(std::count_if(Canvas.Entries.begin(), Canvas.Entries.end(),
                             [](const auto &e) { return e.Call == TCall::BeginScene; }));
}

// Searches from the newest entry backwards, so after several redraws it finds the latest clear.
// The pointer leads into Canvas.Entries and holds only until the canvas records more; it is null
// if nothing was cleared.
const TRecordingCanvas::TEntry *LastClear(const TRecordingCanvas &Canvas)
{
    for (auto it = Canvas.Entries.rbegin(); it != Canvas.Entries.rend(); ++it)
        if (it->Call == TCall::ClearRect)
            return &*it;
    return nullptr;
}
} // namespace

// Each slot builds its own TForm1, so window state does not carry over from one test to the next;
// the global Application is shared. Tests that count or inspect drawing calls put a
// TRecordingCanvas behind PaintBox1, while the others look at the picture's pixels.
class TestForm : public QObject {
    Q_OBJECT
private slots:
    void layout_data();
    void layout();
    void tabOrder();
    void referencesCarryTheirNames();
    void windowCaptionSizeAndCentre();
    void formCreateSetsDefaultsAndArmsTimer();
    void firstPictureComesOnceAfter200ms();
    void redrawReadsControlsAndPanel();
    void pictureIsRetainedAcrossHideAndShow();
    void resizeRedrawsOnlyOnceAPictureExists();
    void zeroSizedWindowBreaksNothing();
    void valueLabelsShowALongValueWhole();
    void exceptionFromHandlerReachesApplication();
    void defaultExceptionHandlerMergesRepeats();
};

void TestForm::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("bounds");
    QTest::addColumn<QVariant>("text");   // Text, or a slider's Value, or a picker's Color
    QTest::addColumn<bool>("visible");

    // The name serves twice, as the row's tag in the test report and as the object name that
    // layout() looks up.
    const auto row = [](const char *name, const char *className, const char *parent, QRect bounds,
                        QVariant text, bool visible = true) {
        QTest::newRow(name) << QString::fromUtf8(name) << className << parent << bounds << text << visible;
    };
    // The panel takes the right-hand 168 of the window's 714 pixels, and 546 + 168 = 714 leaves
    // PaintBox1 the rest.
    row("GroupBox1", "TGroupBox", "Form1", {546, 0, 168, 514}, QString("设置"));
    // The two buttons exist but stay hidden; their click handlers are still callable, and other
    // tests use them to force a redraw.
    row("Button3", "TButton", "GroupBox1", {0, 22, 80, 22}, QString("Button3"), false);
    row("Button2", "TButton", "GroupBox1", {24, 22, 80, 27}, QString("Button2"), false);
    row("TrackBar1", "TTrackBar", "GroupBox1", {16, 40, 137, 20}, 15.f);
    row("TrackBar2", "TTrackBar", "GroupBox1", {16, 88, 137, 20}, 20.f);
    row("TrackBar3", "TTrackBar", "GroupBox1", {16, 136, 137, 20}, 50.f);
    row("Label1", "TLabel", "GroupBox1", {32, 24, 25, 17}, QString("X值:"));
    row("Label2", "TLabel", "GroupBox1", {32, 72, 25, 17}, QString("Y值:"));
    row("Label3", "TLabel", "GroupBox1", {32, 120, 41, 17}, QString("视距:"));
    // The value labels reach to the panel's inner edge (wider than 80) so that no value is cut.
    row("Label4", "TLabel", "GroupBox1", {64, 24, 100, 17}, QString("15"));
    row("Label5", "TLabel", "GroupBox1", {64, 72, 100, 17}, QString("20"));
    row("Label6", "TLabel", "GroupBox1", {64, 120, 100, 17}, QString("50"));
    row("ComboColorBox1", "TComboColorBox", "GroupBox1", {16, 192, 137, 22}, 0xFFF8F8FFu);
    row("ComboColorBox2", "TComboColorBox", "GroupBox1", {16, 256, 137, 22}, 0xFF8A2BE2u);
    row("ComboColorBox3", "TComboColorBox", "GroupBox1", {16, 320, 137, 22}, 0xFF000000u);
    row("网格颜色", "TLabel", "GroupBox1", {24, 168, 120, 17}, QString("网格颜色"));
    row("绘图颜色", "TLabel", "GroupBox1", {24, 232, 120, 17}, QString("绘图颜色"));
    row("背景颜色", "TLabel", "GroupBox1", {24, 296, 120, 17}, QString("背景颜色"));
    row("CheckBox1", "TCheckBox", "GroupBox1", {16, 360, 120, 19}, QString("是否显示网格"));
    // The invalid QVariant marks a control without a text, and layout() then skips the property
    // comparison.
    row("PaintBox1", "TPaintBox", "Form1", {0, 0, 546, 514}, QVariant());
}

void TestForm::layout()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, parent);
    QFETCH(QRect, bounds);
    QFETCH(QVariant, text);
    QFETCH(bool, visible);

    TForm1 form;
    // The search goes through all levels below the form, so the parent needs its own check further
    // down. A misspelt name gives null, and QVERIFY leaves the test before the pointer is used.
    auto *widget = form.findChild<QWidget *>(name);
    QVERIFY(widget);
    QCOMPARE(widget->metaObject()->className(), className);
    QCOMPARE(widget->parent()->objectName(), parent);
    QCOMPARE(widget->geometry(), bounds);
    // The form is never shown here, so isVisible() would be false for every child. isHidden()
    // reports only what was set on the control itself.
    QCOMPARE(!widget->isHidden(), visible);
    // The class decides where the row's value is found: TrackBar2 has its 20 in "Value",
    // ComboColorBox1 its colour in "Color", and the rest use "Text".
    const char *property = className == "TTrackBar" ? "Value" : className == "TComboColorBox" ? "Color" : "Text";
    if (text.isValid())
        QCOMPARE(widget->property(property), text);
}

// Follows Qt's focus chain from Button3 and keeps the panel's own children that accept focus.
// Hidden widgets stay in the chain, which is why both buttons are expected.
void TestForm::tabOrder()
{
    TForm1 form;
    // The controls that take focus, in the layout's tab order (labels take none).
    const QStringList expected{"Button3", "Button2", "TrackBar1", "TrackBar2", "TrackBar3",
                               "ComboColorBox3", "ComboColorBox2", "ComboColorBox1", "CheckBox1"};
    QStringList chain;
    // The chain is a ring. If one of the nine controls stopped taking focus, the walk would come
    // round to Button3 again and the ninth name would be a repeat, so the comparison fails.
    for (QWidget *w = form.Button3; chain.size() < expected.size(); w = w->nextInFocusChain())
        if (w->parent() == form.GroupBox1 && w->focusPolicy() != Qt::NoFocus)
            chain << w->objectName();
    QCOMPARE(chain, expected);
    QCOMPARE(form.TrackBar1->focusPolicy(), Qt::StrongFocus);
    QCOMPARE(form.CheckBox1->property("IsChecked"), QVariant(false));
}

void TestForm::referencesCarryTheirNames()
{
    TForm1 form;
    const std::vector<std::pair<QObject *, QString>> references{
        {form.Button2, "Button2"}, {form.Button3, "Button3"}, {form.GroupBox1, "GroupBox1"},
        {form.TrackBar1, "TrackBar1"}, {form.TrackBar2, "TrackBar2"}, {form.TrackBar3, "TrackBar3"},
        {form.Label1, "Label1"}, {form.Label2, "Label2"}, {form.Label3, "Label3"}, {form.Label4, "Label4"},
        {form.Label5, "Label5"}, {form.Label6, "Label6"}, {form.PaintBox1, "PaintBox1"},
        {form.ComboColorBox1, "ComboColorBox1"}, {form.ComboColorBox2, "ComboColorBox2"},
        {form.ComboColorBox3, "ComboColorBox3"}, {form.网格颜色, "网格颜色"}, {form.绘图颜色, "绘图颜色"},
        {form.背景颜色, "背景颜色"}, {form.Timer1, "Timer1"}, {form.CheckBox1, "CheckBox1"}};
    // The name is compared as well as the pointer, because two members bound to each other's
    // controls would both be non-null.
    for (const auto &[object, name] : references) {
        QVERIFY2(object, qPrintable(name));
        QCOMPARE(object->objectName(), name);
    }
}

void TestForm::windowCaptionSizeAndCentre()
{
    TForm1 form;
    QCOMPARE(form.windowTitle(), QString("Form1"));
    QCOMPARE(form.size(), QSize(714, 514));
    QVERIFY(form.isWindow());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The available geometry leaves out task bars and the like, so the window is centred in the
    // usable part of the screen.
    const QRect screen = form.screen()->availableGeometry();
    QCOMPARE(form.geometry().center(), screen.center());
}

void TestForm::formCreateSetsDefaultsAndArmsTimer()
{
    TForm1 form;
    // These match the sliders' starting values: 15 is taken as it is, 20 / 100 gives 0.2 and 50 /
    // 10 gives 5.
    QCOMPARE(form.a, 15.0);
    QCOMPARE(form.b, 0.2);
    QCOMPARE(form.c, 5.0);
    QCOMPARE(form.Timer1->Interval(), 200);
    QVERIFY(form.Timer1->IsActive());
    // The layout loaded without raising any slider's OnChange: labels and fields untouched.
    QCOMPARE(form.Label4->Text(), QString("15"));
    // A slider's change handler redraws, so the absence of a picture shows that none ran while the
    // layout loaded.
    QVERIFY(!form.PaintBox1->HasPicture());
}

void TestForm::firstPictureComesOnceAfter200ms()
{
    TRecordingCanvas canvas(714, 514);
    qint64 tickedAt = -1;
    QElapsedTimer sinceCreation;
    TForm1 form;
    // The constructor has already armed the timer when this clock starts, so the tick can be
    // measured slightly early. The lower bound below is therefore 195 and not 200.
    sinceCreation.start();
    form.PaintBox1->SetCanvas(&canvas);
    canvas.OnBeginScene = [&] { tickedAt = sinceCreation.elapsed(); };
    form.show();

    QTest::qWait(150);
    QCOMPARE(Scenes(canvas), 0);   // nothing is drawn before the tick
    QVERIFY(QTest::qWaitFor([&] { return Scenes(canvas) > 0; }, 2000));
    QVERIFY2(tickedAt >= 195 && tickedAt < 1000, qPrintable(QString::number(tickedAt)));
    // The tick switches its own timer off, which makes the first picture a single event.
    QCOMPARE(form.Timer1->Interval(), 0);
    QVERIFY(!form.Timer1->IsActive());
    // Half a second would hold two more ticks of 200 ms if the timer were still running.
    QTest::qWait(500);
    QCOMPARE(Scenes(canvas), 1);   // exactly one tick
    // The samples run from 0 to 628, which is 629 points joined by 628 chords, each drawn as one
    // line.
    QCOMPARE(canvas.Lines().size(), size_t(628));   // the default picture has no grid
}

void TestForm::redrawReadsControlsAndPanel()
{
    TForm1 form;
    form.resize(800, 600);
    TRecordingCanvas canvas(800, 600);
    form.PaintBox1->SetCanvas(&canvas);
    // The three pickers supply the grid, the curve and the background, in that order. Three
    // different colours make a mix-up visible.
    form.ComboColorBox1->SetColor(0xFF010203);
    form.ComboColorBox2->SetColor(0xFF040506);
    form.ComboColorBox3->SetColor(0x7F070809);
    QCOMPARE(Scenes(canvas), 0);   // a new colour alone does not redraw
    form.CheckBox1->SetIsChecked(true);   // redraws
    QCOMPARE(Scenes(canvas), 1);
    const auto *clear = LastClear(canvas);
    // The panel keeps its width of 168 when the window grows, so the drawing area is 800 - 168 =
    // 632 wide.
    QCOMPARE(clear->Rect.Right, 632.f);
    QCOMPARE(clear->Rect.Bottom, 600.f);
    QCOMPARE(clear->Color, 0x7F070809u);
    const auto lines = canvas.Lines();
    // Verticals stand at 0, 20, ... 620, which is 32, and horizontals at 0, 20, ... 600, which is
    // 31; the curve adds its 628 chords.
    QCOMPARE(int(lines.size()), 32 + 31 + 628);
    // The grid is drawn before the curve, so the first line has the grid's colour and the last one
    // the curve's.
    QCOMPARE(lines.front().Stroke.Color, 0xFF010203u);
    QCOMPARE(lines.back().Stroke.Color, 0xFF040506u);
    QCOMPARE(lines.back().Stroke.Dash, TStrokeDash::Dot);
}

void TestForm::pictureIsRetainedAcrossHideAndShow()
{
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Calling the handler directly gives the picture at once, without waiting for the timer.
    form.Timer1Timer(form.Timer1);
    // The grab is taken from the widget, so it covers painting the kept picture as well as making
    // it.
    const QImage before = form.PaintBox1->grab().toImage();
    // The curve's first point, (274, 257), is on the picture.
    QCOMPARE(QColor(before.pixel(274, 257)).rgb() & 0xFFFFFF, 0x8A2BE2u);
    QCOMPARE(QColor(before.pixel(10, 10)).rgb() & 0xFFFFFF, 0x000000u);
    form.hide();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.PaintBox1->grab().toImage(), before);
}

void TestForm::resizeRedrawsOnlyOnceAPictureExists()
{
    TForm1 form;
    // An interval of 0 stops the timer; otherwise the first tick could draw a picture while the
    // window is still being exposed.
    form.Timer1->SetInterval(0);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.resize(600, 400);
    QVERIFY(!form.PaintBox1->HasPicture());   // before any redraw, nothing is drawn

    form.Button3Click(nullptr);
    QVERIFY(form.PaintBox1->HasPicture());
    form.resize(900, 650);
    // The width is 900 - 168 = 732, and the panel moves along with the right edge.
    QCOMPARE(form.PaintBox1->geometry(), QRect(0, 0, 732, 650));
    QCOMPARE(form.GroupBox1->geometry(), QRect(732, 0, 168, 650));
    const QImage picture = form.PaintBox1->Picture();
    QCOMPARE(picture.size(), QSize(732, 650));
    // Redrawn about the new centre: the first point is (366 + 1, 325).
    QCOMPARE(QColor(picture.pixel(367, 325)).rgb() & 0xFFFFFF, 0x8A2BE2u);
    // The far corner has the background colour, so the clear covered the enlarged area too.
    QCOMPARE(QColor(picture.pixel(731, 649)).rgb() & 0xFFFFFF, 0x000000u);
}

void TestForm::zeroSizedWindowBreaksNothing()
{
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.Button2Click(nullptr);
    // The first four sizes are narrower than the panel or have no height; a width of 100 leaves
    // 100 - 168 = -68 for drawing. The last size restores the default, where the picture must be
    // right again.
    for (QSize size : {QSize(0, 0), QSize(100, 0), QSize(120, 300), QSize(0, 300), QSize(714, 514)}) {
        form.resize(size);
        // Five toggles leave the grid on at the end. Its nearest lines, at x = 280 and y = 260,
        // miss the pixel checked below.
        form.CheckBox1->toggle();
        QCoreApplication::processEvents();
    }
    QCOMPARE(form.PaintBox1->Picture().size(), QSize(546, 514));
    QCOMPARE(QColor(form.PaintBox1->Picture().pixel(274, 257)).rgb() & 0xFFFFFF, 0x8A2BE2u);
}

void TestForm::valueLabelsShowALongValueWhole()
{
    TForm1 form;
    form.show();
    for (TLabel *label : {form.Label4, form.Label5, form.Label6}) {
        QCOMPARE(label->font(), form.GroupBox1->font());
        label->SetText("15.3330001831055");
        // The label's box does not grow with its text, so the long value has to fit the width that
        // is there.
        QVERIFY(label->fontMetrics().horizontalAdvance(label->Text()) <= label->contentsRect().width());
        // A child's geometry is in its parent's coordinates, so the two right edges can be
        // compared directly.
        QVERIFY(label->geometry().right() <= form.GroupBox1->contentsRect().right());
        label->SetText("15");   // a short text gets the panel's font back
        QCOMPARE(label->font(), form.GroupBox1->font());
    }
}

void TestForm::exceptionFromHandlerReachesApplication()
{
    QStringList reported;
    Application->OnException = [&](const QString &message) { reported << message; };
    TForm1 form;
    TRecordingCanvas canvas(714, 514);
    // The failure comes from the drawing of a line, after the scene was opened, which is the case
    // where EndScene could be missed.
    canvas.ThrowOnLine = 1;
    form.PaintBox1->SetCanvas(&canvas);
    form.show();
    form.CheckBox1->click();   // a real event into a handler that throws inside the redraw
    QCOMPARE(reported, QStringList{"canvas failure"});
    QCOMPARE(canvas.Entries.back().Call, TCall::EndScene);   // the scene was ended all the same
    // The loop goes on: the tick still comes and fails the same way, and the window stays.
    QVERIFY(QTest::qWaitFor([&] { return reported.size() == 2; }, 2000));
    QVERIFY(form.isVisible());
    // Application outlives this test, while the handler refers to the local list. The next test
    // also needs the default handling back.
    Application->OnException = nullptr;
}

void TestForm::defaultExceptionHandlerMergesRepeats()
{
    // Counts the message boxes on screen; hidden ones are passed over.
    const auto boxes = [] {
        int n = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            n += qobject_cast<QMessageBox *>(w) && w->isVisible();
        return n;
    };
    Application->HandleException("first failure");
    Application->HandleException("first failure");
    QCOMPARE(boxes(), 1);
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    QVERIFY(!box);   // not modal: the program goes on under it
    // A different message goes into the box that is already open, so the count stays at one and
    // only the text changes.
    Application->HandleException("second failure");
    QCOMPARE(boxes(), 1);
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *b = qobject_cast<QMessageBox *>(w); b && b->isVisible())
            QCOMPARE(b->text(), QString("second failure"));
}

// The class with Q_OBJECT is defined in this .cpp file, so moc's output has to be included after
// it.
APPLICATION_TEST_MAIN(TestForm)
#include "test_form.moc"
