// Undo and redo of what the user sets, on Qt's offscreen platform: one step per action of the
// user's, undone through the controls themselves (label, parameter and redraw follow).
#include "FormFixture.h"
#include "PictureCommands.h"
#include "PrintCommands.h"
#include "TestMain.h"
#include "ValueEditor.h"

#include <QAccessible>
#include <QAction>
#include <QColorDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>

namespace {
// The form shown and active, so that the window's shortcuts reach it.
struct TShownFixture : TFixture {
    TShownFixture() { Show(); }
    QUndoStack &Stack() { return Form.History->Stack(); }
    // What undo must bring back exactly: the slider's value, its label, its parameter.
    QString State(int Index)
    {
        return QStringLiteral("%1 %2 %3")
            .arg(Slider(Form, Index)->Value())
            .arg(ValueLabel(Form, Index)->Text())
            .arg(Parameter(Form, Index));
    }
    int LastSceneLines() const
    {
        const auto scene = LastScene();
        return int(std::count_if(scene.begin(), scene.end(), [](const auto &e) { return e.Call == TCall::DrawLine; }));
    }
};

// A key pressed and released on a widget at a time of the window system's clock, in ms.
void PressKey(QWidget *Widget, Qt::Key Key, quint64 Timestamp)
{
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent event(type, Key, Qt::NoModifier);
        event.setTimestamp(Timestamp);
        QApplication::sendEvent(Widget, &event);
    }
}

// A point on a slider's track, X from its left edge.
QPoint Track(TTrackBar *Bar, int X)
{
    return {X, Bar->height() / 2};
}
} // namespace

class TestUndo : public QObject {
    Q_OBJECT
private slots:
    void dragIsOneStep_data();
    void dragIsOneStep();
    void undoAndRedoWaitForTheEndOfADrag();
    void keyPressesMergeWithinThePause_data();
    void keyPressesMergeWithinThePause();
    void keyPressesAcrossThePauseAreSteps();
    void pauseIsMeasuredByTheEventsTimestamps_data();
    void pauseIsMeasuredByTheEventsTimestamps();
    void valueSetByCodeIsOneStepEach();
    void typedValueIsOneStep();
    void chosenColourIsOneStepCancelledNone();
    void checkBoxToggleIsOneStep();
    void nothingToUndoChangesNothing();
    void newChangeAfterUndoDropsRedo();
    void shortcutsWorkAnywhereButInATextEditor();
    void contextMenuNamesTheSteps();
    void ctrlYRedoesToo();
    void shortcutsWorkAgainOnceADialogCloses_data();
    void shortcutsWorkAgainOnceADialogCloses();
};

void TestUndo::dragIsOneStep_data()
{
    QTest::addColumn<int>("slider");
    QTest::addColumn<QString>("name");
    QTest::newRow("TrackBar1: a") << 1 << "X值";
    QTest::newRow("TrackBar2: b") << 2 << "Y值";
    QTest::newRow("TrackBar3: c") << 3 << "视距";
}

void TestUndo::dragIsOneStep()
{
    QFETCH(int, slider);
    QFETCH(QString, name);
    TShownFixture f;
    TTrackBar *bar = Slider(f.Form, slider);
    const QString before = f.State(slider);
    const int scenes = f.Scenes();

    QTest::mousePress(bar, Qt::LeftButton, {}, Track(bar, 10));
    for (int x = 12; x <= 120; x += 4)
        QTest::mouseMove(bar, Track(bar, x));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, Track(bar, 120));
    const QString after = f.State(slider);
    const int dragged = f.Scenes();
    QVERIFY(dragged - scenes > 20);   // a redraw per move
    QVERIFY(after != before);
    QCOMPARE(f.Stack().count(), 1);
    QCOMPARE(f.Stack().undoText(), name);

    // Each undo or redo is one move of the slider: one change, one redraw.
    f.Stack().undo();
    QCOMPARE(f.State(slider), before);
    QCOMPARE(f.Scenes(), dragged + 1);
    f.Stack().redo();
    QCOMPARE(f.State(slider), after);
    QCOMPARE(f.Scenes(), dragged + 2);
    f.Stack().undo();
    QCOMPARE(f.State(slider), before);
    QCOMPARE(f.Stack().count(), 1);   // undo and redo record nothing themselves
}

void TestUndo::undoAndRedoWaitForTheEndOfADrag()
{
    TShownFixture f;
    TTrackBar *bar = f.Form.TrackBar1;
    bar->SetValue(3);
    QVERIFY(f.Form.History->UndoAction()->isEnabled());
    QTest::mousePress(bar, Qt::LeftButton, {}, Track(bar, 100));
    QVERIFY(!f.Form.History->UndoAction()->isEnabled());
    QTest::keyClick(bar, Qt::Key_Left);   // a key during the drag belongs to the drag
    QTest::mouseMove(bar, Track(bar, 60));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, Track(bar, 60));
    QVERIFY(f.Form.History->UndoAction()->isEnabled());
    QCOMPARE(f.Stack().count(), 2);
    f.Stack().undo();
    QCOMPARE(bar->Value(), 3.f);
    f.Stack().undo();
    QCOMPARE(bar->Value(), 15.f);
}

void TestUndo::keyPressesMergeWithinThePause_data()
{
    QTest::addColumn<QList<int>>("keys");   // on TrackBar1, at 15 of 0..30, quickly one after the other
    QTest::addColumn<int>("steps");
    QTest::addColumn<float>("value");
    QTest::newRow("one press") << QList<int>{Qt::Key_Right} << 1 << 16.f;
    QTest::newRow("repeats merge") << QList<int>{Qt::Key_Right, Qt::Key_Right, Qt::Key_Up, Qt::Key_PageUp} << 1
                                   << 21.f;
    QTest::newRow("there and back is no step") << QList<int>{Qt::Key_Right, Qt::Key_Left} << 0 << 15.f;
    QTest::newRow("past the end changes nothing more") << QList<int>{Qt::Key_End, Qt::Key_Right} << 1 << 30.f;
}

void TestUndo::keyPressesMergeWithinThePause()
{
    QFETCH(QList<int>, keys);
    QFETCH(int, steps);
    QFETCH(float, value);
    TShownFixture f;
    TTrackBar *bar = f.Form.TrackBar1;
    bar->setFocus();
    for (const int key : keys)
        QTest::keyClick(bar, Qt::Key(key));
    QCOMPARE(bar->Value(), value);
    QCOMPARE(f.Stack().count(), steps);
    f.Stack().undo();
    QCOMPARE(f.State(1), QString("15 15 15"));
}

void TestUndo::keyPressesAcrossThePauseAreSteps()
{
    TShownFixture f;
    TTrackBar *bar = f.Form.TrackBar1;
    bar->setFocus();
    PressKey(bar, Qt::Key_Right, 10000);
    PressKey(f.Form.TrackBar2, Qt::Key_Right, 10100);   // another slider: a step of its own
    PressKey(bar, Qt::Key_Right, 10200);
    PressKey(bar, Qt::Key_Right, 10200 + TUndoHistory::MergePauseMs + 200);
    QCOMPARE(f.Stack().count(), 4);
    f.Stack().undo();
    QCOMPARE(bar->Value(), 17.f);
    // Undone and redone, a step takes no more key presses.
    f.Stack().redo();
    PressKey(bar, Qt::Key_Right, 11500);
    QCOMPARE(f.Stack().count(), 5);
    f.Stack().undo();
    QCOMPARE(bar->Value(), 18.f);
}

// Two key presses on TrackBar1 at times of the window system's clock (0: the event carries
// none, and the pause is measured by when the steps were recorded, here at once).
void TestUndo::pauseIsMeasuredByTheEventsTimestamps_data()
{
    QTest::addColumn<quint64>("first");
    QTest::addColumn<quint64>("second");
    QTest::addColumn<int>("steps");
    const quint64 pause = TUndoHistory::MergePauseMs;
    QTest::newRow("within the pause") << quint64(5000) << 5000 + pause - 1 << 1;
    QTest::newRow("the whole pause") << quint64(5000) << 5000 + pause << 1;
    QTest::newRow("past the pause") << quint64(5000) << 5000 + pause + 1 << 2;
    QTest::newRow("no timestamp on the second") << quint64(5000) << quint64(0) << 1;
    QTest::newRow("no timestamp on the first") << quint64(0) << 5000 + pause * 10 << 1;
}

void TestUndo::pauseIsMeasuredByTheEventsTimestamps()
{
    QFETCH(quint64, first);
    QFETCH(quint64, second);
    QFETCH(int, steps);
    TShownFixture f;
    TTrackBar *bar = f.Form.TrackBar1;
    bar->setFocus();
    PressKey(bar, Qt::Key_Right, first);
    PressKey(bar, Qt::Key_Right, second);
    QCOMPARE(f.Stack().count(), steps);
    QCOMPARE(bar->Value(), 17.f);
}

// A value typed into an editor is set with one SetValue: a step of its own each time, never
// merged with key presses before or after it.
void TestUndo::valueSetByCodeIsOneStepEach()
{
    TShownFixture f;
    TTrackBar *bar = f.Form.TrackBar2;
    QTest::keyClick(bar, Qt::Key_Right);
    bar->SetValue(42.5f);
    bar->SetValue(42.5f);   // the same again: no step
    bar->SetValue(7);
    QTest::keyClick(bar, Qt::Key_Right);
    QCOMPARE(f.Stack().count(), 4);
    const QStringList expected {"7 7 0.07", "42.5 42.5 0.425", "21 21 0.21", "20 20 0.2"};
    for (const QString &state : expected) {
        f.Stack().undo();
        QCOMPARE(f.State(2), state);
    }
}

// Through the value label's editor: the typed value is one step named after its slider, not
// merged with the key press just before it, and undone through the slider.
void TestUndo::typedValueIsOneStep()
{
    TShownFixture f;
    TTrackBar *bar = f.Form.TrackBar1;
    bar->setFocus();
    QTest::keyClick(bar, Qt::Key_Right);
    QTest::keyClick(bar, Qt::Key_F2);
    QLineEdit *editor = f.Form.Label4->findChild<TValueEditor *>()->Editor();
    QVERIFY(editor && editor->hasFocus());
    QTest::keyClicks(editor, "12.5");
    QTest::keyClick(editor, Qt::Key_Return);
    QCOMPARE(f.State(1), QString("12.5 12.5 12.5"));
    QCOMPARE(f.Stack().count(), 2);
    QCOMPARE(f.Form.History->UndoAction()->text(), QString("撤销 X值"));
    const int scenes = f.Scenes();
    f.Stack().undo();
    QCOMPARE(f.State(1), QString("16 16 16"));
    QCOMPARE(f.Scenes(), scenes + 1);
    f.Stack().undo();
    QCOMPARE(f.State(1), QString("15 15 15"));
}

void TestUndo::chosenColourIsOneStepCancelledNone()
{
    TShownFixture f;
    TComboColorBox *picker = f.Form.ComboColorBox2;
    const int scenes = f.Scenes();
    QTest::mouseClick(picker, Qt::LeftButton);
    picker->Dialog()->setCurrentColor(QColor::fromRgba(0x80102030));
    picker->Dialog()->reject();
    QCOMPARE(f.Stack().count(), 0);

    QTest::mouseClick(picker, Qt::LeftButton);
    picker->Dialog()->setCurrentColor(QColor::fromRgba(0x80102030));
    picker->Dialog()->accept();
    QCOMPARE(picker->Color(), 0x80102030u);
    QCOMPARE(f.Stack().count(), 1);
    QCOMPARE(f.Stack().undoText(), QString("绘图颜色"));
    f.Stack().undo();
    QCOMPARE(picker->Color(), TAlphaColors::Blueviolet);
    QCOMPARE(picker->accessibleDescription(), QString("#FF8A2BE2"));   // the picker shows it itself
    QCOMPARE(f.Scenes(), scenes);   // and the picture takes it at the next redraw
    f.Stack().redo();
    QCOMPARE(picker->Color(), 0x80102030u);
    f.Form.CheckBox1->SetIsChecked(true);
    QCOMPARE(f.Canvas.Lines().back().Stroke.Color, 0x80102030u);
}

void TestUndo::checkBoxToggleIsOneStep()
{
    TShownFixture f;
    QTest::mouseClick(f.Form.CheckBox1, Qt::LeftButton, {}, {8, 9});
    QVERIFY(f.Form.CheckBox1->IsChecked());
    QCOMPARE(f.Stack().count(), 1);
    QCOMPARE(f.Stack().undoText(), QString("是否显示网格"));
    const int scenes = f.Scenes();
    f.Stack().undo();
    QVERIFY(!f.Form.CheckBox1->IsChecked());
    QCOMPARE(f.Scenes(), scenes + 1);   // its handler redraws, without the grid
    QCOMPARE(f.LastSceneLines(), 628);
    f.Stack().redo();
    QVERIFY(f.Form.CheckBox1->IsChecked());
    QCOMPARE(f.Scenes(), scenes + 2);
    QCOMPARE(f.LastSceneLines(), 28 + 26 + 628);
}

void TestUndo::nothingToUndoChangesNothing()
{
    TShownFixture f;
    f.Form.Timer1Timer(f.Form.Timer1);   // the first picture: no step
    QCOMPARE(f.Stack().count(), 0);
    QVERIFY(!f.Form.History->UndoAction()->isEnabled());
    QVERIFY(!f.Form.History->RedoAction()->isEnabled());
    const int scenes = f.Scenes();
    QTest::keyClick(&f.Form, Qt::Key_Z, Qt::ControlModifier);
    f.Stack().undo();
    f.Stack().redo();
    QCOMPARE(f.Scenes(), scenes);
    QCOMPARE(f.State(1), QString("15 15 15"));
}

void TestUndo::newChangeAfterUndoDropsRedo()
{
    TShownFixture f;
    f.Form.TrackBar1->SetValue(5);
    f.Form.TrackBar3->SetValue(80);
    f.Stack().undo();
    QVERIFY(f.Stack().canRedo());
    f.Form.CheckBox1->SetIsChecked(true);
    QVERIFY(!f.Stack().canRedo());
    QVERIFY(!f.Form.History->RedoAction()->isEnabled());
    QCOMPARE(f.Stack().count(), 2);
    f.Stack().undo();
    f.Stack().undo();
    QCOMPARE(f.State(1), QString("15 15 15"));
    QCOMPARE(f.State(3), QString("50 50 5"));
    QVERIFY(!f.Form.CheckBox1->IsChecked());
}

void TestUndo::shortcutsWorkAnywhereButInATextEditor()
{
    TShownFixture f;
    TTrackBar *bar = f.Form.TrackBar3;
    bar->setFocus();
    QTest::keyClick(bar, Qt::Key_Home);
    QCOMPARE(bar->Value(), 1.f);
    // Wherever the focus is in the window, the platform's sequences undo and redo.
    for (QWidget *focus : std::initializer_list<QWidget *> {bar, f.Form.ComboColorBox1, f.Form.CheckBox1}) {
        focus->setFocus();
        for (const QKeySequence &undo : QKeySequence::keyBindings(QKeySequence::Undo)) {
            QTest::keySequence(&f.Form, undo);
            QCOMPARE(bar->Value(), 50.f);
            f.Stack().redo();
        }
        for (const QKeySequence &redo : QKeySequence::keyBindings(QKeySequence::Redo)) {
            f.Stack().undo();
            QTest::keySequence(&f.Form, redo);
            QCOMPARE(bar->Value(), 1.f);
        }
    }

    // A text editor keeps the keys for its own undo.
    QLineEdit editor(&f.Form);
    editor.show();
    editor.setFocus();
    QTest::keyClicks(&editor, "12");
    QTest::keySequence(&editor, QKeySequence::keyBindings(QKeySequence::Undo).first());
    QCOMPARE(editor.text(), QString());
    QCOMPARE(bar->Value(), 1.f);
    QTest::keySequence(&editor, QKeySequence::keyBindings(QKeySequence::Redo).first());
    QCOMPARE(editor.text(), QString("12"));
    QCOMPARE(f.Stack().index(), 1);
}

void TestUndo::contextMenuNamesTheSteps()
{
    TShownFixture f;
    const QList<QAction *> actions = f.Form.PaintBox1->actions();
    // Undo and redo first, a separator, then copying, saving and printing the picture.
    QCOMPARE(actions.size(), 8);
    QCOMPARE(actions[0], f.Form.History->UndoAction());
    QCOMPARE(actions[1], f.Form.History->RedoAction());
    QVERIFY(actions[2]->isSeparator());
    QCOMPARE(actions[3], f.Form.PictureCommands->CopyAction);
    QCOMPARE(actions[4], f.Form.PictureCommands->CopySettingsAction);
    QCOMPARE(actions[6], f.Form.PrintCommands->PrintAction);

    f.Form.TrackBar1->SetValue(20);
    f.Form.ComboColorBox3->SetColor(0xFF203040);
    f.Stack().undo();
    // The menu as the user and a screen reader see it: what each entry does and whether it can.
    QContextMenuEvent event(QContextMenuEvent::Keyboard, {100, 100}, f.Form.PaintBox1->mapToGlobal(QPoint(100, 100)));
    QApplication::sendEvent(f.Form.PaintBox1, &event);
    QMenu *menu = f.Form.PaintBox1->Menu();
    QVERIFY(menu->isVisible());
    QStringList seen;
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(menu);
    for (int i = 0; i < accessible->childCount(); ++i) {
        QAccessibleInterface *entry = accessible->child(i);
        if (entry->role() == QAccessible::MenuItem)
            seen << entry->text(QAccessible::Name) + (entry->state().disabled ? " (disabled)" : "");
    }
    menu->close();
    // The recording canvas keeps no picture: nothing to copy, save or print yet.
    QCOMPARE(seen,
        (QStringList {"撤销 X值", "重做 背景颜色", "复制图片 (disabled)", "复制设置 (disabled)",
            "图片另存为… (disabled)", "打印… (disabled)", "打印预览… (disabled)"}));

    f.Stack().undo();
    QCOMPARE(f.Form.History->UndoAction()->text(), QString("撤销"));
    QVERIFY(!f.Form.History->UndoAction()->isEnabled());

    // In a menu that already has entries, undo and redo come first, then a separator.
    QWidget area;
    QAction copy(QStringLiteral("复制图片"));
    area.addAction(&copy);
    f.Form.History->AddActions(&area);
    QCOMPARE(area.actions().size(), 4);
    QCOMPARE(area.actions()[0], f.Form.History->UndoAction());
    QVERIFY(area.actions()[2]->isSeparator());
    QCOMPARE(area.actions()[3], &copy);
}

// Ctrl+Y redoes whatever the platform's own sequences for redo are, wherever undo works; in the
// value editor it is the editor's own redo.
void TestUndo::ctrlYRedoesToo()
{
    TShownFixture f;
    const QKeySequence ctrlY(Qt::CTRL | Qt::Key_Y);
    const QList<QKeySequence> keys = f.Form.History->RedoAction()->shortcuts();
    for (const QKeySequence &redo : QKeySequence::keyBindings(QKeySequence::Redo))
        QVERIFY2(keys.contains(redo), qPrintable(redo.toString()));
    QVERIFY(keys.contains(ctrlY));
    TTrackBar *bar = f.Form.TrackBar3;
    bar->SetValue(100);
    for (QWidget *focus : std::initializer_list<QWidget *> {bar, f.Form.ComboColorBox1, f.Form.CheckBox1}) {
        focus->setFocus();
        f.Stack().undo();
        QCOMPARE(bar->Value(), 50.f);
        QTest::keySequence(&f.Form, ctrlY);
        QCOMPARE(bar->Value(), 100.f);
    }

    f.Stack().undo();
    bar->setFocus();
    QTest::keyClick(bar, Qt::Key_F2);
    QLineEdit *editor = f.Form.Label6->findChild<TValueEditor *>()->Editor();
    QVERIFY(editor && editor->hasFocus());
    QTest::keyClicks(editor, "7");
    QTest::keySequence(editor, QKeySequence::keyBindings(QKeySequence::Undo).first());
    QCOMPARE(editor->text(), QString("50"));
    QTest::keySequence(editor, ctrlY);
    QCOMPARE(editor->text(), QString("7"));
    QCOMPARE(bar->Value(), 50.f);
    QVERIFY(f.Stack().canRedo());
}

void TestUndo::shortcutsWorkAgainOnceADialogCloses_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("closed");
    QTest::newRow("colour chosen") << "colour"
                                   << "accept";
    QTest::newRow("colour cancelled") << "colour"
                                      << "reject";
    QTest::newRow("colour chooser closed as a window") << "colour"
                                                       << "close";
    QTest::newRow("message box of the window's") << "message"
                                                 << "accept";
    QTest::newRow("message box over the colour chooser") << "message over colour"
                                                         << "accept";
}

// When a dialog closes, the window it belongs to is active again (or the modal dialog still open),
// and the window's shortcuts work without a click into it. (The real-X tests show it without a
// window manager, where nothing else hands the activation back.)
void TestUndo::shortcutsWorkAgainOnceADialogCloses()
{
    QFETCH(QString, dialog);
    QFETCH(QString, closed);
    TShownFixture f;
    f.Form.TrackBar1->SetValue(3);
    TComboColorBox *picker = f.Form.ComboColorBox2;
    QDialog *open = nullptr;
    if (dialog.contains("colour")) {
        QTest::mouseClick(picker, Qt::LeftButton);
        picker->Dialog()->setCurrentColor(QColor::fromRgba(0xFF102030));
        open = picker->Dialog();
    }
    if (dialog.startsWith("message")) {
        QVERIFY(!open || QTest::qWaitForWindowActive(open));
        auto *box = new QMessageBox(
            QMessageBox::Warning, "Form1", "?", QMessageBox::Ok, open ? static_cast<QWidget *>(open) : &f.Form);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        open = box;
    }
    QVERIFY(QTest::qWaitForWindowActive(open));
    QMetaObject::invokeMethod(open, qPrintable(closed));
    if (dialog == "message over colour") {
        QVERIFY(QTest::qWaitForWindowActive(picker->Dialog()));
        picker->Dialog()->reject();
    }
    QVERIFY(QTest::qWaitForWindowActive(&f.Form));
    QTest::keySequence(&f.Form, QKeySequence::keyBindings(QKeySequence::Undo).first());
    const bool chosen = dialog == "colour" && closed == "accept";
    QCOMPARE(picker->Color(), TAlphaColors::Blueviolet);
    QCOMPARE(f.Form.TrackBar1->Value(), chosen ? 3.f : 15.f);
}

APPLICATION_TEST_MAIN(TestUndo)
#include "test_undo.moc"
