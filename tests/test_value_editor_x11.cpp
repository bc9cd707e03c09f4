// Typing an exact value into a value label of the real program, in a real X server: a double
// click on the label, keys through XTest, and the picture the program then shows.
#include "PictureSamples.h"
#include "ProgramSession.h"
#include "ScreenPicture.h"
#include "SettingsRecord.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {
constexpr QSize DrawingArea {546, 514};
// The value labels' places in the panel: X值's at the top, Y值's 48 below.
constexpr QRect Label4 {64, 24, 100, 17};
constexpr QRect Label5 {64, 72, 100, 17};
constexpr QRect Label6 {64, 120, 100, 17};
}   // namespace

class TestValueEditorX11 : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void typedValueSetsTheCurve();
    void typedValueUsesTheLocalesComma();
    void clickElsewhereClosesTheEditor_data();
    void clickElsewhereClosesTheEditor();
    void ctrlYRedoes_data();
    void ctrlYRedoes();
    void menuKeysOpenTheEditorsOwnMenu_data();
    void menuKeysOpenTheEditorsOwnMenu();
    void openingClosesTheEditor_data();
    void openingClosesTheEditor();

private:
    // Starts the program under LC_ALL=Locale, under openbox if asked, and waits for its first picture.
    void Start(const QString &Locale, bool WindowManager = false);
    bool Shows(const TPicture &Picture, const char *Name);
    // Double-clicks the middle of a value label, types the keys (X keysym names) and presses Enter.
    void Type(const QRect &Label, const QStringList &Keys);
    // Double-clicks the middle of a value label and waits until its editor shows there: false if it
    // does not. Rest: the label's row of text as it was, to see it come back.
    bool OpenEditor(const QRect &Label, QImage &Rest);
    // The label's row of text, above the slider's focus frame (drawn on the label's bottom row).
    QImage LabelText(const QRect &Label) { return PanelPixels(Label.adjusted(0, 0, 0, -1)); }
    QPoint PanelPoint(QPoint Point) const { return F->WindowRect.topLeft() + QPoint(546, 0) + Point; }
    QImage PanelPixels(const QRect &Area) { return F->Client.grab(Area.translated(PanelPoint({0, 0}))); }

    std::unique_ptr<QTemporaryDir> Home;   // the programs' home, where the open dialog starts
    std::unique_ptr<TProgramSession> F;
};

void TestValueEditorX11::initTestCase()
{
    Home = std::make_unique<QTemporaryDir>();
    QVERIFY(Home->isValid());
    qputenv("HOME", Home->path().toLocal8Bit());
    qunsetenv("XDG_CONFIG_HOME");
    // A picture saved with X值 25 and Y值 30.
    TSettings saved;
    saved.X = 25;
    saved.Y = 30;
    QFile file(Home->filePath("star.svg"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(Samples::SvgWithRecord(SettingsRecord(saved))) > 0);
}

void TestValueEditorX11::cleanupTestCase()
{
    F.reset();
    Home.reset();
}

void TestValueEditorX11::cleanup()
{
    F.reset();
}

void TestValueEditorX11::Start(const QString &Locale, bool WindowManager)
{
    F = std::make_unique<TProgramSession>();
    F->Locale = Locale;
    if (WindowManager)
        F->StartWindowManager();
    QVERIFY(F->Start());
    if (WindowManager) {
        // Framed and centred again, the window stays there, with the keyboard.
        QVERIFY(F->AwaitFramed());
        QVERIFY(waitUntil([&] { return F->Client.hasFocus(F->Window); }, 3000));
    }
    QVERIFY(Shows(TPicture(), "first-picture"));
}

bool TestValueEditorX11::Shows(const TPicture &Picture, const char *Name)
{
    return WaitUntilShown(
        [this] {
            return F->Client.grab({F->WindowRect.topLeft(), DrawingArea});
        },
        ExpectedPicture(Picture), Name);
}

void TestValueEditorX11::Type(const QRect &Label, const QStringList &Keys)
{
    const QPoint centre = F->WindowRect.topLeft() + QPoint(546, 0) + Label.center();
    F->Client.click(centre);
    F->Client.click(centre);
    for (const QString &key : Keys)
        F->Client.key(key);
    F->Client.key("Return");
}

bool TestValueEditorX11::OpenEditor(const QRect &Label, QImage &Rest)
{
    Rest = LabelText(Label);
    F->Client.click(PanelPoint(Label.center()));
    F->Client.click(PanelPoint(Label.center()));
    return waitUntil([&] { return LabelText(Label) != Rest; }, 3000);
}

void TestValueEditorX11::typedValueSetsTheCurve()
{
    Start("C.UTF-8");
    const QImage label = F->Client.grab(Label5.translated(F->WindowRect.topLeft() + QPoint(546, 0)));
    Type(Label5, {"2", "5"});
    TPicture typed;
    typed.b = 0.25;   // Y值 25
    QVERIFY(Shows(typed, "typed-25"));
    // The label shows the new value in its place.
    QVERIFY(waitUntil(
        [&] { return F->Client.grab(Label5.translated(F->WindowRect.topLeft() + QPoint(546, 0))) != label; }, 3000));

    // Letters are not applied: the editor stays open and the picture as it was.
    Type(Label5, {"a", "b", "c"});
    QTest::qWait(500);
    QVERIFY(Shows(typed, "typed-abc"));
    F->Client.key("Escape");
    QVERIFY(F->ClosesCleanly());
}

void TestValueEditorX11::typedValueUsesTheLocalesComma()
{
    Start("de_DE.UTF-8");
    Type(Label4, {"1", "2", "comma", "5"});
    TPicture typed;
    typed.a = 12.5;   // X值 12,5
    QVERIFY(Shows(typed, "typed-12,5"));
    QVERIFY(F->ClosesCleanly());   // nothing on stderr: the locale is there
}

void TestValueEditorX11::clickElsewhereClosesTheEditor_data()
{
    QTest::addColumn<bool>("windowManager");
    QTest::addColumn<QPoint>("click");   // in the window
    QTest::addColumn<bool>("grid");   // the click toggles the grid
    for (const bool openbox : {false, true}) {
        const char *under = openbox ? ", openbox" : ", no window manager";
        QTest::newRow(qPrintable(QString("the drawing area") + under)) << openbox << QPoint(270, 400) << false;
        QTest::newRow(qPrintable(QString("the panel's background") + under))
            << openbox << QPoint(546 + 90, 450) << false;
        QTest::newRow(qPrintable(QString("the grid's check box") + under)) << openbox << QPoint(546 + 24, 369) << true;
    }
}

void TestValueEditorX11::clickElsewhereClosesTheEditor()
{
    QFETCH(bool, windowManager);
    QFETCH(QPoint, click);
    QFETCH(bool, grid);
    Start("C.UTF-8", windowManager);
    QImage rest;
    QVERIFY(OpenEditor(Label4, rest));
    F->Client.key("5");
    F->Client.key("5");
    F->Client.click(F->WindowRect.topLeft() + click);
    // The label is back with its value, the picture as it was; the click did what it does.
    QVERIFY(waitUntil([&] { return LabelText(Label4) == rest; }, 3000));
    TPicture picture;
    picture.ShowGrid = grid;
    QVERIFY(Shows(picture, "after-click"));
    QVERIFY(F->ClosesCleanly());
}

void TestValueEditorX11::ctrlYRedoes_data()
{
    QTest::addColumn<bool>("windowManager");
    QTest::newRow("no window manager") << false;
    QTest::newRow("openbox") << true;
}

// As the README and the manual page promise: Ctrl+Shift+Z or Ctrl+Y, here where X11's own redo is
// only the first. In the value editor Ctrl+Y is the editor's.
void TestValueEditorX11::ctrlYRedoes()
{
    QFETCH(bool, windowManager);
    Start("C.UTF-8", windowManager);
    Type(Label6, {"1", "0", "0"});
    TPicture typed;
    typed.c = 10;   // 视距 100
    QVERIFY(Shows(typed, "typed-100"));
    F->Client.key("Control_L+z");
    QVERIFY(Shows(TPicture(), "undone"));
    F->Client.key("Control_L+y");
    QVERIFY(Shows(typed, "redone-ctrl-y"));
    F->Client.key("Control_L+z");
    QVERIFY(Shows(TPicture(), "undone-again"));
    F->Client.key("Control_L+Shift_L+z");
    QVERIFY(Shows(typed, "redone-ctrl-shift-z"));

    // In the editor: 7 typed, undone there (back to 50) and redone there, not in the panel (which
    // would redo 视距 100 and leave the editor's 50 to apply); Enter applies the 7.
    F->Client.key("Control_L+z");
    QVERIFY(Shows(TPicture(), "undone-before-editing"));
    F->Client.click(PanelPoint(Label6.center()));
    F->Client.click(PanelPoint(Label6.center()));
    F->Client.key("7");
    F->Client.key("Control_L+z");
    F->Client.key("Control_L+y");
    F->Client.key("Return");
    typed.c = 0.7;
    QVERIFY(Shows(typed, "typed-7"));
    QVERIFY(F->ClosesCleanly());
}

void TestValueEditorX11::menuKeysOpenTheEditorsOwnMenu_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("Menu") << "Menu";
    QTest::newRow("Shift+F10") << "Shift_L+F10";
}

// The editor's menu opens once, beside the editor, and the drawing area's does not open over the
// picture. (X11 asks the focused control for its menu at the Menu key itself, before the key goes
// to the shortcuts; Shift+F10 is the shortcut's alone.)
void TestValueEditorX11::menuKeysOpenTheEditorsOwnMenu()
{
    QFETCH(QString, key);
    Start("C.UTF-8");
    QImage rest;
    QVERIFY(OpenEditor(Label4, rest));
    // The screen beyond the window's right edge, which the editor's menu reaches.
    const QRect beyond(F->WindowRect.topRight() + QPoint(1, 0), QSize(60, 200));
    const QImage empty = F->Client.grab(beyond);
    F->Client.key(key);
    QVERIFY(waitUntil([&] { return F->Client.grab(beyond) != empty; }, 3000));
    QTest::qWait(300);
    QVERIFY(Shows(TPicture(), "editor-menu"));
    // Esc closes the menu, then the editor.
    F->Client.key("Escape");
    QVERIFY(waitUntil([&] { return F->Client.grab(beyond) == empty; }, 3000));
    QVERIFY(LabelText(Label4) != rest);
    F->Client.key("Escape");
    QVERIFY(waitUntil([&] { return LabelText(Label4) == rest; }, 3000));
    QVERIFY(F->ClosesCleanly());
}

void TestValueEditorX11::openingClosesTheEditor_data()
{
    QTest::addColumn<QStringList>("keys");   // typed in Y值's editor before Ctrl+O
    QTest::newRow("the value it showed") << QStringList();
    QTest::newRow("a value typed") << QStringList {"4", "5"};
}

// Y值's editor open on 20 (or 45 typed), then Ctrl+O of a picture saved with X值 25 and Y值 30,
// then Enter: the editor went when the picture came, so Enter finds the slider (and opens an
// editor on 30); nothing of the picture just opened is undone. A click on the grid's check box
// after it shows what Enter left.
void TestValueEditorX11::openingClosesTheEditor()
{
    QFETCH(QStringList, keys);
    Start("C.UTF-8");
    QImage rest;
    QVERIFY(OpenEditor(Label5, rest));
    for (const QString &key : keys)
        F->Client.key(key);
    const unsigned long dialog = F->OpenThroughDialog("star.svg");
    QVERIFY(dialog);
    TPicture opened;
    opened.a = 25;
    opened.b = 0.3;
    QVERIFY(Shows(opened, "opened"));
    QVERIFY(waitUntil([&] { return !F->Client.isViewable(dialog); }, 3000));
    F->Client.key("Return");
    F->Client.click(F->WindowRect.topLeft() + QPoint(546 + 24, 369));
    opened.ShowGrid = true;
    QVERIFY(Shows(opened, "after-enter"));
    QVERIFY(F->ClosesCleanly());
}

QTEST_GUILESS_MAIN(TestValueEditorX11)
#include "test_value_editor_x11.moc"
