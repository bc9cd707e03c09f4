// Typing an exact value into a value label, on Qt's offscreen platform: the editor opens in the
// label's place, Enter applies the number as a slider move does, Esc and the focus leaving change
// nothing, text that is no number within the slider's range is kept, marked, with the range, and
// the editor goes, with what was typed, when its slider's value changes under it.
#include "FormFixture.h"
#include "OpenCommands.h"
#include "PictureSamples.h"
#include "SettingsRecord.h"
#include "TestMain.h"
#include "ValueText.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <array>

namespace {
// The form shown and active, and the value editors' parts while one is open.
struct TEditorFixture : TFixture {
    explicit TEditorFixture(TPictures Pictures = TPictures::Recorded)
        : TFixture(Pictures)
    {
        Show();
    }
    QLineEdit *Editor() const { return Form.GroupBox1->findChild<QLineEdit *>(); }
    QLabel *Note() const
    {
        for (QLabel *label : Form.GroupBox1->findChildren<QLabel *>())
            if (label->objectName().endsWith("Range"))
                return label;
        return nullptr;
    }
    // Opens the editor of a value label with a double click on it.
    QLineEdit *Open(int Index)
    {
        TLabel *label = ValueLabel(Form, Index);
        QTest::mouseDClick(label, Qt::LeftButton, {}, label->rect().center());
        return Editor();
    }
};

// The editor is deleted once the event loop is back.
bool IsClosed(const TEditorFixture &Fixture)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return !Fixture.Editor() && !Fixture.Note();
}
}   // namespace

class TestValueEditor : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void opensInPlaceOfTheLabel_data();
    void opensInPlaceOfTheLabel();
    void enterAppliesTheNumberTyped_data();
    void enterAppliesTheNumberTyped();
    void wrongTextIsMarkedUntilEdited();
    void escapeChangesNothing();
    void focusLeavingChangesNothing();
    void sliderKeysStayAsTheyAre();
    void labelsSayHowToEditThem();
    void showsTheValueFromItsStart_data();
    void showsTheValueFromItsStart();
    void typingKeepsThePanelsFontAndWidens();
    void pressElsewhereClosesAsEscape_data();
    void pressElsewhereClosesAsEscape();
    void anotherWindowLeavesItOpen();
    void tabGoesOnFromTheSlider_data();
    void tabGoesOnFromTheSlider();
    void menuKeysOpenTheEditorsOwnMenu_data();
    void menuKeysOpenTheEditorsOwnMenu();
    void noteSaysWhyTheTextIsRefused_data();
    void noteSaysWhyTheTextIsRefused();
    void closesWhenItsValueChangesUnderIt_data();
    void closesWhenItsValueChangesUnderIt();
};

void TestValueEditor::init()
{
    QLocale::setDefault(QLocale::c());
}

void TestValueEditor::cleanup()
{
    QLocale::setDefault(QLocale::c());
}

void TestValueEditor::opensInPlaceOfTheLabel_data()
{
    QTest::addColumn<int>("slider");
    QTest::addColumn<int>("key");   // on the slider; 0 for a double click on the label
    QTest::addColumn<QString>("name");
    QTest::newRow("double click on Label4") << 1 << 0 << "X值";
    QTest::newRow("Enter on TrackBar2") << 2 << int(Qt::Key_Return) << "Y值";
    QTest::newRow("keypad Enter on TrackBar3") << 3 << int(Qt::Key_Enter) << "视距";
    QTest::newRow("F2 on TrackBar1") << 1 << int(Qt::Key_F2) << "X值";
}

void TestValueEditor::opensInPlaceOfTheLabel()
{
    QFETCH(int, slider);
    QFETCH(int, key);
    QFETCH(QString, name);
    TEditorFixture f;
    QVERIFY(QTest::qWaitForWindowActive(&f.Form));
    QVERIFY(!f.Editor());   // none at rest
    Slider(f.Form, slider)->SetValue(15.333f);
    const int scenes = f.Scenes();
    TLabel *label = ValueLabel(f.Form, slider);
    QLineEdit *editor = nullptr;
    if (key) {
        Slider(f.Form, slider)->setFocus();
        QTest::keyClick(Slider(f.Form, slider), Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        editor = f.Editor();
    } else {
        editor = f.Open(slider);
    }
    QVERIFY(editor);
    QVERIFY(editor->isVisible());
    QVERIFY(!label->isVisible());
    // In the label's place, widened to the left for this long value, in the panel's own font.
    QVERIFY(editor->geometry().contains(label->geometry()));
    QCOMPARE(editor->geometry().right(), label->geometry().right());
    QCOMPARE(editor->font(), f.Form.GroupBox1->font());
    QCOMPARE(editor->text(), QString("15.3330001831055"));
    QCOMPARE(editor->selectedText(), editor->text());
    QVERIFY(editor->hasFocus());
    QCOMPARE(Slider(f.Form, slider)->Value(), 15.333f);   // the key opened the editor, nothing else
    QCOMPARE(f.Scenes(), scenes);

    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(editor);
    QCOMPARE(accessible->role(), QAccessible::EditableText);
    QCOMPARE(accessible->text(QAccessible::Name), name);
    QVERIFY(accessible->state().editable);
}

void TestValueEditor::enterAppliesTheNumberTyped_data()
{
    QTest::addColumn<int>("slider");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("applied");   // otherwise the value, label and parameter stay as they were
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("label");
    QTest::addColumn<double>("parameter");
    QTest::addColumn<int>("redraws");
    const auto kept = [](const char *Name, int Slider, const char *Locale, const char *Input) {
        const float value = std::array {15.f, 20.f, 50.f}[Slider - 1];
        QTest::newRow(Name) << Slider << Locale << Input << false << value << QString::number(value)
                            << std::array {15.0, 0.2, 5.0}[Slider - 1] << 0;
    };
    // Applied: the slider's single-precision value by the value-to-text rule, the parameter from it.
    QTest::newRow("whole") << 1 << "C"
                           << "12" << true << 12.f << "12" << 12.0 << 1;
    QTest::newRow("fractional") << 1 << "C"
                                << "15.333" << true << 15.333f << "15.3330001831055" << double(15.333f) << 1;
    QTest::newRow("15 significant digits")
        << 1 << "C"
        << "15.3330001831055" << true << 15.333f << "15.3330001831055" << double(15.333f) << 1;
    QTest::newRow("locale comma under de_DE") << 1 << "de_DE"
                                              << "12,5" << true << 12.5f << "12,5" << 12.5 << 1;
    QTest::newRow("locale point under en_US") << 1 << "en_US"
                                              << "12.5" << true << 12.5f << "12.5" << 12.5 << 1;
    QTest::newRow("exponent") << 1 << "C"
                              << "1.25e1" << true << 12.5f << "12.5" << 12.5 << 1;
    QTest::newRow("exponent under de_DE") << 1 << "de_DE"
                                          << "2,5E-1" << true << 0.25f << "0,25" << 0.25 << 1;
    QTest::newRow("plus sign") << 1 << "C"
                               << "+7" << true << 7.f << "7" << 7.0 << 1;
    QTest::newRow("minus zero is Min") << 1 << "C"
                                       << "-0" << true << 0.f << "0" << 0.0 << 1;
    QTest::newRow("surrounding spaces") << 1 << "C"
                                        << "  25 " << true << 25.f << "25" << 25.0 << 1;
    QTest::newRow("at Min: b = 0.01") << 2 << "C"
                                      << "1" << true << 1.f << "1" << 0.01 << 1;
    QTest::newRow("at Max: c = 10") << 3 << "C"
                                    << "100" << true << 100.f << "100" << 10.0 << 1;
    QTest::newRow("Y值 25: b = 0.25") << 2 << "C"
                                      << "25" << true << 25.f << "25" << 0.25 << 1;
    QTest::newRow("视距 fractional, divided in double") << 3 << "C"
                                                        << "12.5" << true << 12.5f << "12.5" << 1.25 << 1;
    QTest::newRow("zero with an exponent beyond double's") << 1 << "C"
                                                           << "0e-400" << true << 0.f << "0" << 0.0 << 1;
    QTest::newRow("1e-30: 46 characters")
        << 1 << "C"
        << "1e-30" << true << 1e-30f << "0.00000000000000000000000000000100000000317108" << double(1e-30f) << 1;
    QTest::newRow("the smallest normal single-precision number, about")
        << 1 << "C"
        << "1.2e-38" << true << 1.2e-38f << "0.0000000000000000000000000000000000000119999997810671" << double(1.2e-38f)
        << 1;
    // Too small for single precision, though not zero: 0, as every setting's number rounds.
    QTest::newRow("1e-400: zero even in double precision") << 1 << "C"
                                                          << "1e-400" << true << 0.f << "0" << 0.0 << 1;
    QTest::newRow("-1e-400") << 1 << "C"
                             << "-1e-400" << true << 0.f << "0" << 0.0 << 1;
    QTest::newRow("1,5E-400 under de_DE") << 1 << "de_DE"
                                          << "1,5E-400" << true << 0.f << "0" << 0.0 << 1;
    QTest::newRow("1e-50: zero in single precision") << 1 << "C"
                                                     << "1e-50" << true << 0.f << "0" << 0.0 << 1;
    QTest::newRow("1e-40: subnormal in single precision") << 1 << "C"
                                                          << "1e-40" << true << 0.f << "0" << 0.0 << 1;
    QTest::newRow("1e-38: just below the smallest normal") << 1 << "C"
                                                           << "1e-38" << true << 0.f << "0" << 0.0 << 1;
    // The editor closes, but a value equal to the current one changes nothing.
    QTest::newRow("equal to the current value") << 1 << "C"
                                                << "15.0" << true << 15.f << "15" << 15.0 << 0;
    // Not applied: the editor stays open.
    kept("empty", 1, "C", "");
    kept("only spaces", 1, "C", "   ");
    kept("letters", 1, "C", "abc");
    kept("number then letters", 1, "C", "12abc");
    kept("comma under en_US", 1, "en_US", "12,5");
    kept("point under de_DE", 1, "de_DE", "12.5");
    kept("group separator", 3, "en_US", "1,000");
    kept("minus: below Min", 1, "C", "-3");
    kept("below Min", 2, "C", "0.5");
    kept("above Max", 1, "C", "30.0001");
    kept("above Max by far", 3, "C", "1e400");
    kept("infinity", 3, "C", "inf");
    kept("not a number", 3, "C", "nan");
}

void TestValueEditor::enterAppliesTheNumberTyped()
{
    QFETCH(int, slider);
    QFETCH(QString, locale);
    QFETCH(QString, input);
    QFETCH(bool, applied);
    QFETCH(float, value);
    QFETCH(QString, label);
    QFETCH(double, parameter);
    QFETCH(int, redraws);
    QLocale::setDefault(QLocale(locale));
    TEditorFixture f;
    QVERIFY(QTest::qWaitForWindowActive(&f.Form));
    int changes = 0;
    const TNotifyEvent handler = Slider(f.Form, slider)->OnChange;
    Slider(f.Form, slider)->OnChange = [&](TObject *Sender) {
        ++changes;
        handler(Sender);
    };
    const QString before = ValueLabel(f.Form, slider)->Text();
    QLineEdit *editor = f.Open(slider);
    QVERIFY(editor);
    if (input.isEmpty())
        QTest::keyClick(editor, Qt::Key_Backspace);
    else
        QTest::keyClicks(editor, input);   // replaces the selected text
    QTest::keyClick(editor, Qt::Key_Return);

    QCOMPARE(Slider(f.Form, slider)->Value(), value);
    QCOMPARE(ValueLabel(f.Form, slider)->Text(), applied ? label : before);
    QCOMPARE(Parameter(f.Form, slider), parameter);   // exact
    QCOMPARE(f.Scenes(), redraws);
    QCOMPARE(changes, redraws);   // OnChange once, as after a drag
    if (applied) {
        QVERIFY(IsClosed(f));
        QVERIFY(ValueLabel(f.Form, slider)->isVisible());
        QVERIFY(Slider(f.Form, slider)->hasFocus());
    } else {
        QCOMPARE(f.Editor(), editor);
        QVERIFY(editor->hasFocus());
        QCOMPARE(editor->text(), input);
        QVERIFY(f.Note());
        QVERIFY(f.Note()->isVisible());
        // The range first; why, where the range does not tell it (noteSaysWhyTheTextIsRefused).
        const QString range = slider == 1 ? "0 – 30" : "1 – 100";
        QVERIFY2(f.Note()->text().startsWith(range), qPrintable(f.Note()->text()));
    }
}

void TestValueEditor::wrongTextIsMarkedUntilEdited()
{
    TEditorFixture f;
    QVERIFY(QTest::qWaitForWindowActive(&f.Form));
    QLineEdit *editor = f.Open(1);
    const QColor normal = editor->palette().color(QPalette::Text);
    QTest::keyClicks(editor, "31");
    QTest::keyClick(editor, Qt::Key_Return);
    QVERIFY(f.Note());
    QVERIFY(editor->palette().color(QPalette::Text) != normal);
    // Beside the editor, inside the panel, not over it.
    QVERIFY(!f.Note()->geometry().intersects(editor->geometry()));
    QVERIFY(f.Form.GroupBox1->rect().contains(f.Note()->geometry()));
    // The next edit takes the mark away; a number within range then applies.
    QTest::keyClick(editor, Qt::Key_Backspace);
    QVERIFY(!f.Note());
    QCOMPARE(editor->palette().color(QPalette::Text), normal);
    QTest::keyClick(editor, Qt::Key_Return);
    QVERIFY(IsClosed(f));
    QCOMPARE(f.Form.TrackBar1->Value(), 3.f);
    QCOMPARE(f.Form.a, 3.0);
}

void TestValueEditor::escapeChangesNothing()
{
    TEditorFixture f;
    QVERIFY(QTest::qWaitForWindowActive(&f.Form));
    QLineEdit *editor = f.Open(2);
    QTest::keyClicks(editor, "99");
    QTest::keyClick(editor, Qt::Key_Escape);
    QVERIFY(IsClosed(f));
    QVERIFY(f.Form.Label5->isVisible());
    QCOMPARE(f.Form.Label5->Text(), QString("20"));
    QCOMPARE(f.Form.TrackBar2->Value(), 20.f);
    QCOMPARE(f.Form.b, 0.2);
    QCOMPARE(f.Scenes(), 0);
    QVERIFY(f.Form.TrackBar2->hasFocus());
    // A wrong text is dropped as well, note and all.
    editor = f.Open(2);
    QTest::keyClicks(editor, "x");
    QTest::keyClick(editor, Qt::Key_Return);
    QVERIFY(f.Note());
    QTest::keyClick(editor, Qt::Key_Escape);
    QVERIFY(IsClosed(f));
    QCOMPARE(f.Form.TrackBar2->Value(), 20.f);
}

void TestValueEditor::focusLeavingChangesNothing()
{
    TEditorFixture f;
    QVERIFY(QTest::qWaitForWindowActive(&f.Form));
    QLineEdit *editor = f.Open(1);
    QTest::keyClicks(editor, "7");
    f.Form.CheckBox1->setFocus(Qt::TabFocusReason);
    QVERIFY(IsClosed(f));
    QVERIFY(f.Form.CheckBox1->hasFocus());   // the focus stays where it went
    QVERIFY(f.Form.Label4->isVisible());
    QCOMPARE(f.Form.TrackBar1->Value(), 15.f);
    QCOMPARE(f.Form.a, 15.0);
    QCOMPARE(f.Scenes(), 0);
    // Tab leaves it too.
    editor = f.Open(3);
    QTest::keyClicks(editor, "70");
    QTest::keyClick(editor, Qt::Key_Tab);
    QVERIFY(IsClosed(f));
    QCOMPARE(f.Form.TrackBar3->Value(), 50.f);
    QCOMPARE(f.Scenes(), 0);
}

void TestValueEditor::sliderKeysStayAsTheyAre()
{
    TEditorFixture f;
    QVERIFY(QTest::qWaitForWindowActive(&f.Form));
    TTrackBar *bar = f.Form.TrackBar2;
    bar->setFocus();
    const std::pair<Qt::Key, float> steps[]
        = {{Qt::Key_Right, 21}, {Qt::Key_Left, 20}, {Qt::Key_PageUp, 29.9f}, {Qt::Key_Home, 1}, {Qt::Key_End, 100}};
    for (const auto &[key, value] : steps) {
        QTest::keyClick(bar, key);
        QCOMPARE(bar->Value(), value);
    }
    QVERIFY(!f.Editor());
    QCOMPARE(f.Form.Label5->Text(), QString("100"));
}

void TestValueEditor::labelsSayHowToEditThem()
{
    TEditorFixture f;
    for (TLabel *label : {f.Form.Label4, f.Form.Label5, f.Form.Label6}) {
        QCOMPARE(label->toolTip(), QString("双击输入数值，或在滑块上按回车键或 F2"));
        QCOMPARE(QAccessible::queryAccessibleInterface(label)->text(QAccessible::Description), label->toolTip());
    }
}

void TestValueEditor::showsTheValueFromItsStart_data()
{
    QTest::addColumn<int>("slider");
    QTest::addColumn<float>("value");   // as a drag or a typed value leaves it
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("wide");   // from the slider's left edge, over the caption
    QTest::addColumn<bool>("whole");   // all of it in view; else its start, and it scrolls
    QTest::newRow("a whole number, in the label's place") << 1 << 20.f << "20" << false << true;
    QTest::newRow("a dragged value") << 1 << 15.333f << "15.3330001831055" << true << true;
    QTest::newRow("a dragged value whose last digit was cut")
        << 1 << 24.8360652923584f << "24.8360652923584" << true << true;
    QTest::newRow("视距, the longest caption") << 3 << 99.9999f << "99.9999008178711" << true << true;
    QTest::newRow("1e-30 typed: 46 characters")
        << 1 << 1e-30f << "0.00000000000000000000000000000100000000317108" << true << false;
}

void TestValueEditor::showsTheValueFromItsStart()
{
    QFETCH(int, slider);
    QFETCH(float, value);
    QFETCH(QString, text);
    QFETCH(bool, wide);
    QFETCH(bool, whole);
    TEditorFixture f;
    QVERIFY(QTest::qWaitForWindowActive(&f.Form));
    Slider(f.Form, slider)->SetValue(value);
    const QRect label = ValueLabel(f.Form, slider)->geometry();
    QLineEdit *editor = f.Open(slider);
    QVERIFY(editor);
    QCOMPARE(editor->text(), text);
    QCOMPARE(editor->selectedText(), text);
    QCOMPARE(editor->font(), f.Form.GroupBox1->font());
    QCOMPARE(editor->geometry(), wide ? QRect(QPoint(Slider(f.Form, slider)->x(), label.top()), label.bottomRight()) : label);
    // Painted as the screen shows it, the editor has scrolled to its cursor: at the start.
    editor->grab();
    const int middle = editor->height() / 2;
    QCOMPARE(editor->cursorPositionAt({0, middle}), 0);
    QCOMPARE(editor->cursorPositionAt({editor->width() - 1, middle}) == text.size(), whole);
    QVERIFY(f.Form.GroupBox1->rect().contains(editor->geometry()));
}

void TestValueEditor::typingKeepsThePanelsFontAndWidens()
{
    TEditorFixture f;
    QVERIFY(QTest::qWaitForWindowActive(&f.Form));
    const QFont font = f.Form.GroupBox1->font();
    // After a long value the label shows in a smaller font; what is typed shows in the panel's.
    f.Form.TrackBar1->SetValue(15.333f);
    QVERIFY(f.Form.Label4->font().pointSizeF() < font.pointSizeF());
    QLineEdit *editor = f.Open(1);
    QTest::keyClicks(editor, "abc");
    QCOMPARE(editor->font(), font);
    QTest::keyClick(editor, Qt::Key_Escape);
    QVERIFY(IsClosed(f));

    // A short value opens in the label's place, and widens once the text typed needs it, but
    // does not narrow again while open.
    f.Form.TrackBar1->SetValue(15);
    editor = f.Open(1);
    QCOMPARE(editor->geometry(), f.Form.Label4->geometry());
    QTest::keyClicks(editor, "12.34567890123");
    QCOMPARE(editor->geometry().left(), f.Form.TrackBar1->x());
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_Backspace);
    QCOMPARE(editor->geometry().left(), f.Form.TrackBar1->x());
    QCOMPARE(editor->font(), font);
}

void TestValueEditor::pressElsewhereClosesAsEscape_data()
{
    QTest::addColumn<QString>("pressed");   // the control, by name
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("focus");   // who has the focus then
    QTest::addColumn<bool>("menu");   // the drawing area's context menu opened
    QTest::addColumn<bool>("grid");   // the check box was toggled
    QTest::addColumn<bool>("moved");   // Y值's slider moved
    QTest::newRow("the drawing area") << "PaintBox1" << QPoint(200, 200) << int(Qt::LeftButton) << "TrackBar1" << false
                                      << false << false;
    QTest::newRow("the drawing area, right button: its menu")
        << "PaintBox1" << QPoint(200, 200) << int(Qt::RightButton) << "TrackBar1" << true << false << false;
    QTest::newRow("the panel's background")
        << "GroupBox1" << QPoint(100, 450) << int(Qt::LeftButton) << "TrackBar1" << false << false << false;
    QTest::newRow("a caption") << "Label2" << QPoint(5, 8) << int(Qt::LeftButton) << "TrackBar1" << false << false
                               << false;
    QTest::newRow("the check box: it toggles")
        << "CheckBox1" << QPoint(8, 9) << int(Qt::LeftButton) << "CheckBox1" << false << true << false;
    QTest::newRow("another slider: it moves")
        << "TrackBar2" << QPoint(120, 10) << int(Qt::LeftButton) << "TrackBar2" << false << false << true;
}

void TestValueEditor::pressElsewhereClosesAsEscape()
{
    QFETCH(QString, pressed);
    QFETCH(QPoint, at);
    QFETCH(int, button);
    QFETCH(QString, focus);
    QFETCH(bool, menu);
    QFETCH(bool, grid);
    QFETCH(bool, moved);
    TEditorFixture f;
    QVERIFY(QTest::qWaitForWindowActive(&f.Form));
    QLineEdit *editor = f.Open(1);
    QTest::keyClicks(editor, "55");
    auto *target = f.Form.findChild<QWidget *>(pressed);
    QVERIFY(target);
    // Through the window, as the window system delivers it: a right press opens a context menu.
    QTest::mouseClick(f.Form.windowHandle(), Qt::MouseButton(button), {}, target->mapTo(&f.Form, at));
    // Nothing applied, the label back, as after Esc.
    QVERIFY(IsClosed(f));
    QVERIFY(f.Form.Label4->isVisible());
    QCOMPARE(f.Form.Label4->Text(), QString("15"));
    QCOMPARE(f.Form.TrackBar1->Value(), 15.f);
    QCOMPARE(f.Form.a, 15.0);
    // The press did what it does.
    QCOMPARE(QApplication::focusWidget()->objectName(), focus);
    QCOMPARE(f.Form.PaintBox1->Menu()->isVisible(), menu);
    QCOMPARE(f.Form.CheckBox1->IsChecked(), grid);
    QCOMPARE(f.Form.TrackBar2->Value() != 20.f, moved);
    f.Form.PaintBox1->Menu()->close();
}

// The user comes back to it: another window taking the focus does not end the editing.
void TestValueEditor::anotherWindowLeavesItOpen()
{
    TEditorFixture f;
    QVERIFY(QTest::qWaitForWindowActive(&f.Form));
    QLineEdit *editor = f.Open(2);
    QTest::keyClicks(editor, "55");
    QWidget other;
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QTest::mouseClick(&other, Qt::LeftButton);   // a press in another window is none in this one
    QCOMPARE(f.Editor(), editor);
    QVERIFY(editor->isVisible());
    QCOMPARE(editor->text(), QString("55"));
    f.Form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.Form));
    QVERIFY(editor->hasFocus());
    QTest::keyClick(editor, Qt::Key_Return);
    QVERIFY(IsClosed(f));
    QCOMPARE(f.Form.TrackBar2->Value(), 55.f);
    QCOMPARE(f.Form.b, 0.55);
}

void TestValueEditor::tabGoesOnFromTheSlider_data()
{
    QTest::addColumn<int>("slider");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("focus");   // the control after (or before) the slider in the tab order
    QTest::newRow("Y值, Tab: 视距") << 2 << int(Qt::Key_Tab) << int(Qt::NoModifier) << "TrackBar3";
    QTest::newRow("Y值, Shift+Tab: X值") << 2 << int(Qt::Key_Tab) << int(Qt::ShiftModifier) << "TrackBar1";
    QTest::newRow("Y值, Backtab: X值") << 2 << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << "TrackBar1";
    QTest::newRow("视距, Tab: the first colour picker")
        << 3 << int(Qt::Key_Tab) << int(Qt::NoModifier) << "ComboColorBox3";
    QTest::newRow("X值, Tab: Y值") << 1 << int(Qt::Key_Tab) << int(Qt::NoModifier) << "TrackBar2";
}

void TestValueEditor::tabGoesOnFromTheSlider()
{
    QFETCH(int, slider);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, focus);
    TEditorFixture f;
    QVERIFY(QTest::qWaitForWindowActive(&f.Form));
    // Where Tab goes from the slider itself.
    Slider(f.Form, slider)->setFocus();
    QTest::keyClick(Slider(f.Form, slider), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(QApplication::focusWidget()->objectName(), focus);

    QLineEdit *editor = f.Open(slider);
    QTest::keyClicks(editor, "7");
    QTest::keyClick(editor, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QVERIFY(IsClosed(f));
    QCOMPARE(QApplication::focusWidget()->objectName(), focus);
    QCOMPARE(Slider(f.Form, slider)->Value(), (std::array {15.f, 20.f, 50.f}[slider - 1]));
    QCOMPARE(f.Scenes(), 0);
}

void TestValueEditor::menuKeysOpenTheEditorsOwnMenu_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("editing");   // else the slider has the focus
    QTest::newRow("Menu key in the editor") << int(Qt::Key_Menu) << int(Qt::NoModifier) << true;
    QTest::newRow("Shift+F10 in the editor") << int(Qt::Key_F10) << int(Qt::ShiftModifier) << true;
    QTest::newRow("Menu key on the slider") << int(Qt::Key_Menu) << int(Qt::NoModifier) << false;
    QTest::newRow("Shift+F10 on the slider") << int(Qt::Key_F10) << int(Qt::ShiftModifier) << false;
}

// A text field's menu (cut, copy, paste ...) for the field; the drawing area's elsewhere.
void TestValueEditor::menuKeysOpenTheEditorsOwnMenu()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, editing);
    TEditorFixture f;
    QVERIFY(QTest::qWaitForWindowActive(&f.Form));
    f.Form.TrackBar2->setFocus();
    QLineEdit *editor = editing ? f.Open(2) : nullptr;
    QWidget *focus = QApplication::focusWidget();
    QTest::keyClick(focus, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    QVERIFY(menu);
    QCOMPARE(menu == f.Form.PaintBox1->Menu(), !editing);
    if (editing)
        QCOMPARE(menu->parentWidget(), editor);   // the line edit's standard menu
    menu->close();
    // The editor's own menu does not end the editing.
    QCOMPARE(f.Editor(), editor);
    QCOMPARE(QApplication::focusWidget(), focus);
}

void TestValueEditor::noteSaysWhyTheTextIsRefused_data()
{
    QTest::addColumn<int>("slider");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("note");
    const auto row = [](const char *Name, int Slider, const char *Locale, const char *Input, const char *Note) {
        QTest::newRow(Name) << Slider << Locale << Input << QString::fromUtf8(Note);
    };
    // The range alone says it.
    row("above Max", 1, "C", "31", "0 – 30");
    row("below Min", 2, "C", "0.5", "1 – 100");
    row("letters", 1, "de_DE", "abc", "0 – 30");
    row("the locale's own separator twice", 1, "C", "1.2.3", "0 – 30");
    row("not a number", 3, "C", "nan", "1 – 100");
    // Another locale's decimal separator: this locale's is named.
    row("point under de_DE", 1, "de_DE", "12.5", "0 – 30，小数请用“,”");
    row("comma under en_US", 1, "en_US", "12,5", "0 – 30，小数请用“.”");
    row("comma under C", 1, "C", "0,5", "0 – 30，小数请用“.”");
    row("group separator under en_US", 3, "en_US", "1,000", "1 – 100，小数请用“.”");
    row("group separator under de_DE", 3, "de_DE", "1.000", "1 – 100，小数请用“,”");
    // Too small for single precision: 0, below Y值's range.
    row("below Min and too small", 2, "C", "1e-45", "1 – 100");
    // Too large for single precision.
    row("3.5e38", 1, "C", "3.5e38", "0 – 30，数值太大");
    row("-3.5e38", 1, "C", "-3.5e38", "0 – 30，数值太大");
    row("1e400: beyond double precision", 3, "C", "1e400", "1 – 100，数值太大");
    row("1e400 under de_DE", 3, "de_DE", "1e400", "1 – 100，数值太大");
    row("infinity", 3, "C", "inf", "1 – 100，数值太大");
}

void TestValueEditor::noteSaysWhyTheTextIsRefused()
{
    QFETCH(int, slider);
    QFETCH(QString, locale);
    QFETCH(QString, input);
    QFETCH(QString, note);
    QLocale::setDefault(QLocale(locale));
    TEditorFixture f;
    QVERIFY(QTest::qWaitForWindowActive(&f.Form));
    QLineEdit *editor = f.Open(slider);
    QTest::keyClicks(editor, input);
    QTest::keyClick(editor, Qt::Key_Return);
    QCOMPARE(f.Editor(), editor);
    QVERIFY(f.Note());
    QCOMPARE(f.Note()->text(), note);
    QCOMPARE(f.Note()->accessibleDescription(), note);
    // Whole, inside the panel's frame (the label's right edge is its inner edge), clear of the editor.
    QVERIFY(f.Form.GroupBox1->rect().contains(f.Note()->geometry()));
    QVERIFY(f.Note()->geometry().right() <= ValueLabel(f.Form, slider)->geometry().right());
    QVERIFY(!f.Note()->geometry().intersects(editor->geometry()));
    QVERIFY(f.Note()->width() >= f.Note()->sizeHint().width());
    QCOMPARE(f.Scenes(), 0);
}

void TestValueEditor::closesWhenItsValueChangesUnderIt_data()
{
    QTest::addColumn<QString>("change");   // of Y值, from 20 (X值 from 15 with it where a picture is opened)
    QTest::addColumn<float>("value");   // Y值 after it
    QTest::addColumn<int>("slider");   // whose editor is open: Y值's, or 视距's, which the change leaves alone
    QTest::addColumn<bool>("stays");
    // Commands that set the settings anew close every editor; a change of another slider alone
    // leaves 视距's.
    const std::tuple<const char *, float, bool> changes[] {{"open", 30, false}, {"drop", 30, false},
        {"paste", 30, false}, {"undo", 20, false}, {"redo", 30, false}, {"undo of an opening", 20, false},
        {"a screen reader", 30, true}, {"the wheel over the slider", 21, true}};
    for (const auto &[change, value, stays] : changes) {
        QTest::newRow(qPrintable(QString("%1: Y值's editor goes").arg(change))) << change << value << 2 << false;
        QTest::newRow(qPrintable(QString("%1: 视距's editor %2").arg(change, stays ? "stays" : "goes")))
            << change << value << 3 << stays;
    }
    // The first picture's tick resets the parameters, not the sliders: the editor shows its value still.
    QTest::newRow("the first tick: Y值's editor stays") << "tick" << 20.f << 2 << true;
}

// Enter in an editor opened before the change would set the value it showed (or was typed) again,
// undoing part of what came: once its slider's value has changed, or a command has set the
// settings anew, the editor is gone, with what was typed, and the label shows the new value. An
// editor whose value another control's change left alone stays.
void TestValueEditor::closesWhenItsValueChangesUnderIt()
{
    QFETCH(QString, change);
    QFETCH(float, value);
    QFETCH(int, slider);
    QFETCH(bool, stays);
    TEditorFixture f(TFixture::TPictures::Painted);
    QVERIFY(QTest::qWaitForWindowActive(&f.Form));
    f.Form.Button2Click(nullptr);   // the first picture: opening waits for it
    TOpenCommands &open = *f.Form.OpenCommands;
    QAction *undo = f.Form.History->UndoAction();
    QAction *redo = f.Form.History->RedoAction();
    // A picture saved with X值 25 and Y值 30, 视距 as it is.
    TSettings saved;
    saved.X = 25;
    saved.Y = 30;
    QTemporaryDir dir;
    const QString file = dir.filePath("star.svg");
    QFile svg(file);
    QVERIFY(svg.open(QIODevice::WriteOnly) && svg.write(Samples::SvgWithRecord(SettingsRecord(saved))) > 0);
    svg.close();
    TTrackBar *y = f.Form.TrackBar2;
    if (change == "undo" || change == "redo") {
        y->SetValue(30);   // one step
        if (change == "redo")
            undo->trigger();
    } else if (change == "undo of an opening") {
        QVERIFY(open.OpenPicture(file));
    }
    const float before = Slider(f.Form, slider)->Value();

    QLineEdit *editor = f.Open(slider);
    QVERIFY(editor);
    QTest::keyClicks(editor, "7");
    if (change == "open") {
        QVERIFY(open.OpenPicture(file));
    } else if (change == "drop") {
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(file)});
        QDragEnterEvent enter({100, 100}, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&f.Form, &enter);
        QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&f.Form, &drop);
        QVERIFY(drop.isAccepted());
        QVERIFY(open.WaitForReading());
    } else if (change == "paste") {
        QGuiApplication::clipboard()->setText(QString::fromUtf8(SettingsRecord(saved)));
        QVERIFY(open.PastePicture());
    } else if (change == "undo" || change == "undo of an opening") {
        undo->trigger();
    } else if (change == "redo") {
        redo->trigger();
    } else if (change == "a screen reader") {
        QAccessible::queryAccessibleInterface(y)->valueInterface()->setCurrentValue(30.f);
    } else if (change == "the wheel over the slider") {
        const QPointF at = QRectF(y->rect()).center();
        QWheelEvent wheel(at, y->mapToGlobal(at), {}, {0, 120}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(y, &wheel);
    } else if (change == "tick") {
        f.Form.Timer1Timer(nullptr);
    }
    QCOMPARE(y->Value(), value);

    if (stays) {
        // Its value is what it was: the editor stays, and Enter applies what was typed, to its
        // slider alone.
        QCOMPARE(f.Editor(), editor);
        QVERIFY(editor->isVisible());
        QCOMPARE(editor->text(), "7");
        QCOMPARE(Slider(f.Form, slider)->Value(), before);
        QTest::keyClick(editor, Qt::Key_Return);
        QVERIFY(IsClosed(f));
        QCOMPARE(Slider(f.Form, slider)->Value(), 7.f);
        if (slider != 2)
            QCOMPARE(y->Value(), value);
        return;
    }
    QVERIFY(IsClosed(f));
    if (slider == 3) {
        // What was typed went with it.
        QVERIFY(f.Form.Label6->isVisible());
        QCOMPARE(Slider(f.Form, slider)->Value(), before);
        return;
    }
    QVERIFY(f.Form.Label5->isVisible());
    QCOMPARE(f.Form.Label5->Text(), FloatToStr(value));
    QVERIFY(y->hasFocus());
    // Enter on the slider opens an editor on the value it has now.
    QTest::keyClick(y, Qt::Key_Return);
    QVERIFY((editor = f.Editor()));
    QCOMPARE(editor->text(), FloatToStr(value));
    QTest::keyClick(editor, Qt::Key_Return);
    QVERIFY(IsClosed(f));
    QCOMPARE(y->Value(), value);
    QCOMPARE(f.Form.b, double(value) / 100);
}

APPLICATION_TEST_MAIN(TestValueEditor)
#include "test_value_editor.moc"
