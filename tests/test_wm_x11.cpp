// The real program under a window manager (Debian's openbox) in a real X server, as a desktop
// user and a pager see it: the window with its frame is centred, it carries its caption, icon
// and class, the window manager maximises, minimises and restores it and the picture follows,
// and closing it through the window manager ends the program cleanly.
#include "ProgramSession.h"
#include "ScreenPicture.h"

#include <QTest>

#include <memory>

namespace {
constexpr QSize Screen{1280, 1024};
constexpr QSize ClientSize{714, 514};
constexpr int PanelWidth = 168;
} // namespace

class TestWmX11 : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void opensCentredWithItsFrame();
    void carriesCaptionIconAndClass();
    void maximisingAndRestoringRedrawCentred_data();
    void maximisingAndRestoringRedrawCentred();
    void minimisingAndRestoringKeepsThePicture();
    void closingThroughTheWindowManagerEndsCleanly_data();
    void closingThroughTheWindowManagerEndsCleanly();

private:
    QRect Client() { return F->Client.geometry(F->Window); }
    QRect Frame() { return Client().marginsAdded(F->Client.frameExtents(F->Window)); }
    // Waits for the drawing area of a client area of Size to show the first picture, redrawn for it.
    bool ShowsFirstPicture(QSize Size, const char *Name);
    // A double click in the middle of the title bar.
    void DoubleClickTitleBar();

    std::unique_ptr<TProgramSession> F;
};

void TestWmX11::init()
{
    F = std::make_unique<TProgramSession>(1, Screen);
    F->StartWindowManager();
    QVERIFY(F->Start());
    QVERIFY(ShowsFirstPicture(ClientSize, "first"));
}

void TestWmX11::cleanup()
{
    F.reset();
}

bool TestWmX11::ShowsFirstPicture(QSize Size, const char *Name)
{
    const QImage picture = ExpectedPicture({}, 1, Size);
    return WaitUntilShown([&] { return F->Client.grab({Client().topLeft(), picture.size()}); }, picture, Name);
}

void TestWmX11::DoubleClickTitleBar()
{
    const QRect client = Client();
    const QPoint title(client.center().x(), client.top() - F->Client.frameExtents(F->Window).top() / 2);
    F->Client.click(title);
    F->Client.click(title);
}

void TestWmX11::opensCentredWithItsFrame()
{
    // The window manager reports its frame once it has taken the window on; the program then
    // centres the window as the user sees it, title bar included.
    QVERIFY(waitUntil([&] { return F->Client.frameExtents(F->Window).top() > 0; }, 3000));
    const QPoint centre = QRect(QPoint(0, 0), Screen).center();
    const auto centred = [&] { return (Frame().center() - centre).manhattanLength() <= 2; };
    QVERIFY2(waitUntil(centred, 3000), qPrintable(QStringLiteral("frame at %1,%2 %3x%4")
                                                      .arg(Frame().x()).arg(Frame().y())
                                                      .arg(Frame().width()).arg(Frame().height())));
    QCOMPARE(Client().size(), ClientSize);
    QVERIFY(ShowsFirstPicture(ClientSize, "centred"));
}

void TestWmX11::carriesCaptionIconAndClass()
{
    QCOMPARE(F->Client.windowTitle(F->Window), QString("Form1"));
    QCOMPARE(F->Client.windowClass(F->Window), (QStringList{"epitrochoid", "epitrochoid"}));
    const QList<QSize> icons = F->Client.iconSizes(F->Window);
    for (int size : {16, 32, 48, 128})
        QVERIFY2(icons.contains(QSize(size, size)), qPrintable(QString::number(size)));
}

void TestWmX11::maximisingAndRestoringRedrawCentred_data()
{
    QTest::addColumn<bool>("byTitleBar");
    QTest::newRow("a pager's _NET_WM_STATE") << false;
    QTest::newRow("a double click on the title bar") << true;
}

void TestWmX11::maximisingAndRestoringRedrawCentred()
{
    QFETCH(bool, byTitleBar);
    const QStringList maximised{"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"};
    const auto isMaximised = [&] {
        const QStringList state = F->Client.netWmState(F->Window);
        return state.contains(maximised[0]) && state.contains(maximised[1]);
    };
    QVERIFY(waitUntil([&] { return F->Client.hasFocus(F->Window); }, 3000));
    if (byTitleBar)
        DoubleClickTitleBar();
    else
        F->Client.maximize(F->Window);
    QVERIFY(waitUntil(isMaximised, 3000));
    // The window fills the screen but for the frame; the picture is drawn again, centred in the
    // larger drawing area.
    QVERIFY(waitUntil([&] { return Frame().size() == Screen; }, 3000));
    const QSize large = Client().size();
    QVERIFY2(large.width() > ClientSize.width() + PanelWidth && large.height() > ClientSize.height(),
             qPrintable(QStringLiteral("%1x%2").arg(large.width()).arg(large.height())));
    QVERIFY(ShowsFirstPicture(large, "maximised"));

    if (byTitleBar)
        DoubleClickTitleBar();
    else
        F->Client.maximize(F->Window, false);
    QVERIFY(waitUntil([&] { return !isMaximised() && Client().size() == ClientSize; }, 3000));
    QVERIFY(ShowsFirstPicture(ClientSize, "restored"));
    QVERIFY(F->ClosesCleanly());
}

void TestWmX11::minimisingAndRestoringKeepsThePicture()
{
    F->Client.iconify(F->Window);
    QVERIFY(waitUntil([&] { return F->Client.isIconic(F->Window) && !F->Client.isViewable(F->Window); }, 3000));
    // What a task bar does when the user picks the window.
    F->Client.activate(F->Window);
    QVERIFY(waitUntil([&] { return !F->Client.isIconic(F->Window) && F->Client.isViewable(F->Window); }, 3000));
    QCOMPARE(Client().size(), ClientSize);
    QVERIFY(ShowsFirstPicture(ClientSize, "restored"));
    QVERIFY(F->ClosesCleanly());
}

void TestWmX11::closingThroughTheWindowManagerEndsCleanly_data()
{
    QTest::addColumn<bool>("byKey");
    QTest::newRow("Alt+F4") << true;
    QTest::newRow("a pager's _NET_CLOSE_WINDOW") << false;
}

void TestWmX11::closingThroughTheWindowManagerEndsCleanly()
{
    QFETCH(bool, byKey);
    if (byKey) {
        // The window manager gives a new window the keyboard; Alt+F4 closes the window that has it.
        QVERIFY(waitUntil([&] { return F->Client.hasFocus(F->Window); }, 3000));
        F->Client.key("Alt_L+F4");
    } else {
        F->Client.closeThroughWindowManager(F->Window);
    }
    QVERIFY(EndsCleanly(F->Program));
}

QTEST_GUILESS_MAIN(TestWmX11)
#include "test_wm_x11.moc"
