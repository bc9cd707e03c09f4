// Typing an exact value into a value label of the real program, in a real X server: a double
// click on the label, keys through XTest, and the picture the program then shows.
#include "ProgramSession.h"
#include "ScreenPicture.h"

#include <QTest>

#include <memory>

namespace {
constexpr QSize DrawingArea {546, 514};
// The value labels' places in the panel: X值's at the top, Y值's 48 below.
constexpr QRect Label4 {64, 24, 100, 17};
constexpr QRect Label5 {64, 72, 100, 17};
}   // namespace

class TestValueEditorX11 : public QObject {
    Q_OBJECT
private slots:
    void cleanup();

    void typedValueSetsTheCurve();
    void typedValueUsesTheLocalesComma();

private:
    void Start(const QString &Locale);
    bool Shows(const TPicture &Picture, const char *Name);
    // Double-clicks the middle of a value label, types the keys (X keysym names) and presses Enter.
    void Type(const QRect &Label, const QStringList &Keys);

    std::unique_ptr<TProgramSession> F;
};

void TestValueEditorX11::cleanup()
{
    F.reset();
}

void TestValueEditorX11::Start(const QString &Locale)
{
    F = std::make_unique<TProgramSession>();
    F->Locale = Locale;
    QVERIFY(F->Start());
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

QTEST_GUILESS_MAIN(TestValueEditorX11)
#include "test_value_editor_x11.moc"
