// The real program on Wayland: Qt's Wayland platform under Debian's weston (headless). Weston
// places the window (the program leaves that to it and says nothing about it), the first
// picture is exactly the one the redraw routine draws, and SIGTERM, with which a session that
// ends asks its programs to end, ends it cleanly.
#include "ProgramSession.h"
#include "ScreenPicture.h"
#include "WaylandSession.h"

#include <QTest>

class TestWayland : public QObject {
    Q_OBJECT
private slots:
    void opensDrawsAndEndsCleanly_data();
    void opensDrawsAndEndsCleanly();
};

void TestWayland::opensDrawsAndEndsCleanly_data()
{
    // How Qt comes to choose Wayland: as in a Wayland desktop session, or as the user asks for it.
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("value");
    QTest::newRow("a Wayland session") << "XDG_SESSION_TYPE" << "wayland";
    QTest::newRow("QT_QPA_PLATFORM=wayland") << "QT_QPA_PLATFORM" << "wayland";
}

void TestWayland::opensDrawsAndEndsCleanly()
{
    QFETCH(QString, variable);
    QFETCH(QString, value);
    TWaylandSession session;
    QProcessEnvironment extra;
    extra.insert(variable, value);
    session.Launch(extra);
    QVERIFY(session.Program.waitForStarted(5000));

    // Inside the window's decoration, wherever weston put the window.
    const QImage picture = ExpectedPicture({});
    QImage screen;
    const bool shown = waitUntil(
        [&] {
            screen = session.Screenshot();
            return FindPicture(screen, picture).x() >= 0;
        },
        20000);
    if (!shown) {
        screen.save(QDir::currentPath() + "/wayland-seen.png");
        picture.save(QDir::currentPath() + "/wayland-expected.png");
    }
    QVERIFY2(shown, "the first picture is not on the screen; see wayland-seen.png");
    QCOMPARE(session.Program.state(), QProcess::Running);

    session.Program.terminate();
    QVERIFY(EndsCleanly(session.Program));
}

QTEST_GUILESS_MAIN(TestWayland)
#include "test_wayland.moc"
