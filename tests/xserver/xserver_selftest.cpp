// Checks the X test helpers against a small window program (probe_window.cpp) running in
// a private Xvfb.

#include "XServer.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

#include <memory>
#include <stdexcept>

namespace {

// One private server and one Xlib connection serve the whole run, while each test that needs a
// window starts its own probe process under a title no other test uses. Input goes in through
// XClient and is checked from the far side: the lines the probe prints tell what reached it, and
// pixels read back from the screen tell what it drew. Both come from another process at its own
// pace, so those checks poll with waitUntil, whereas state held by the X server is compared
// straight after the call that changed it.
const QColor probeColour(0x33, 0x66, 0xcc);

// probe_window running on a given server; collects the lines it prints.
class Probe
{
public:
    // Returns without waiting for the program to come up; a test synchronises by calling
    // waitForWindow with the same title. The colour travels as text such as "#3366cc", which the
    // probe turns back into a QColor.
    Probe(const XServer &server, const QString &title, const QRect &geometry, const QColor &colour = probeColour)
    {
        QProcessEnvironment environment = server.environment();
        // environment() has removed this variable, so the platform is named here; otherwise Qt
        // would pick one itself, and the window must be an X window.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_process.setProcessEnvironment(environment);
        // Errors go to the test's own stderr, which leaves only the probe's report lines to be
        // read from the process.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(PROBE_WINDOW_PATH),
                        {title, QString::number(geometry.x()), QString::number(geometry.y()),
                         QString::number(geometry.width()), QString::number(geometry.height()), colour.name()});
    }

    // A probe runs until its window is closed, so one still alive is killed. Waiting afterwards
    // keeps QProcess from being destroyed while its program runs.
    ~Probe()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    // Returns every complete line since the start, not just the new ones.
    QStringList lines()
    {
        // No event loop runs during a test, so QProcess sees new output only when asked; the
        // timeout of 0 takes what is there without blocking.
        m_process.waitForReadyRead(0);
        m_output += m_process.readAllStandardOutput();
        // An unfinished last line stays back until its newline arrives: for "press 1 2 1\nmov" the
        // newline is at 11 and the first 12 bytes are used. With no newline, -1 + 1 gives 0 bytes
        // and thus no lines.
        const QByteArray complete = m_output.left(m_output.lastIndexOf('\n') + 1);
        return QString::fromUtf8(complete).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Matches a whole line anywhere in the output so far, so a line printed earlier satisfies it
    // at once; it cannot wait for a second identical line.
    bool waitForLine(const QString &line, int timeoutMs = 5000)
    {
        return waitUntil([&] { return lines().contains(line); }, timeoutMs);
    }

    QProcess &process() { return m_process; }

private:
    QProcess m_process;
    QByteArray m_output;
};

bool filledWith(const QImage &image, const QColor &colour)
{
    // A failed grab counts as not filled, so a polling caller simply tries again.
    if (image.isNull())
        return false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != colour.rgb())
                return false;
    return true;
}

} // namespace

// Qt Test runs initTestCase first and cleanupTestCase last. A failing QVERIFY or QCOMPARE returns
// from its slot, so probes are local objects whose destructors end them however the test ends.
class XServerSelfTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_server = std::make_unique<XServer>();
        m_client = std::make_unique<XClient>(m_server->display());
    }

    void cleanupTestCase()
    {
        // The client closes its connection while the server is still there to answer.
        m_client.reset();
        m_server.reset();
    }

    void environmentPointsAtTheServer()
    {
        QVERIFY(QRegularExpression(QStringLiteral("^:\\d+$")).match(m_server->display()).hasMatch());
        const QByteArray previous = qgetenv("QT_QPA_PLATFORM");
        // Setting a value first makes its removal observable even where the variable was not set.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        const QProcessEnvironment environment = m_server->environment();
        // A null result means the variable was unset, which differs from empty. It is restored
        // before the checks below, since a failing one would return and leave "offscreen" behind.
        if (previous.isNull())
            qunsetenv("QT_QPA_PLATFORM");
        else
            qputenv("QT_QPA_PLATFORM", previous);

        QCOMPARE(environment.value(QStringLiteral("DISPLAY")), m_server->display());
        QVERIFY(!environment.contains(QStringLiteral("QT_QPA_PLATFORM")));
        QCOMPARE(environment.value(QStringLiteral("PATH")), qEnvironmentVariable("PATH"));
    }

    void findsWindowsByTitle()
    {
        Probe first(*m_server, QStringLiteral("probe first"), QRect(100, 80, 200, 150));
        Probe second(*m_server, QStringLiteral("probe second"), QRect(400, 300, 120, 90), Qt::red);

        const unsigned long firstWindow = m_client->waitForWindow(QStringLiteral("probe first"));
        const unsigned long secondWindow = m_client->waitForWindow(QStringLiteral("probe second"));
        QVERIFY(firstWindow);
        QVERIFY(secondWindow);
        QVERIFY(firstWindow != secondWindow);
        // "probe" is a prefix of both titles, so this shows that titles must match in full. The
        // timeout is short because a search without a result uses all of it.
        QCOMPARE(m_client->waitForWindow(QStringLiteral("probe"), 200), 0ul);

        QVERIFY(m_client->isViewable(firstWindow));
        // No window manager runs on this server, so a window gets exactly the place and size it
        // asked for.
        QCOMPARE(m_client->geometry(firstWindow), QRect(100, 80, 200, 150));
        QCOMPARE(m_client->geometry(secondWindow), QRect(400, 300, 120, 90));

        QVERIFY(waitUntil([&] { return filledWith(m_client->grabWindow(firstWindow), probeColour); }, 3000));
        QVERIFY(waitUntil([&] { return filledWith(m_client->grabWindow(secondWindow), Qt::red); }, 3000));
        // Around the window lies the black root.
        const QImage around = m_client->grab(QRect(99, 79, 202, 152));
        QCOMPARE(around.size(), QSize(202, 152));
        QCOMPARE(around.format(), QImage::Format_RGB32);
        // The grab starts one pixel outside the window: image (0, 0) is screen (99, 79), the
        // window fills columns 1 to 200 and rows 1 to 150, and (201, 151) is just past its far
        // corner.
        QCOMPARE(around.pixel(0, 0), qRgb(0, 0, 0));
        QCOMPARE(around.pixel(201, 151), qRgb(0, 0, 0));
        QCOMPARE(around.pixel(1, 1), probeColour.rgb());
        QCOMPARE(around.pixel(200, 150), probeColour.rgb());
    }

    void unmapMapAndResize()
    {
        const QString title = QStringLiteral("probe map");
        Probe probe(*m_server, title, QRect(50, 60, 160, 120));
        const unsigned long window = m_client->waitForWindow(title);
        QVERIFY(window);

        m_client->unmap(window);
        // Checked without polling, so unmap must have taken effect in the server by the time it
        // returns; the same holds for map and resize below.
        QVERIFY(!m_client->isViewable(window));
        QCOMPARE(m_client->waitForWindow(title, 200), 0ul);

        m_client->map(window);
        QVERIFY(m_client->isViewable(window));
        QCOMPARE(m_client->waitForWindow(title, 200), window);
        QCOMPARE(m_client->geometry(window), QRect(50, 60, 160, 120));
        QVERIFY(waitUntil([&] { return filledWith(m_client->grabWindow(window), probeColour); }, 3000));

        m_client->resize(window, QSize(300, 200));
        QCOMPARE(m_client->geometry(window), QRect(50, 60, 300, 200));
        // The server knows the new size at once, but the probe learns of it and repaints later,
        // hence the waits.
        QVERIFY(probe.waitForLine(QStringLiteral("resize 300 200")));
        QVERIFY(waitUntil([&] { return filledWith(m_client->grabWindow(window), probeColour); }, 3000));
    }

    void mouseInput()
    {
        const QString title = QStringLiteral("probe mouse");
        Probe probe(*m_server, title, QRect(200, 100, 200, 150));
        const unsigned long window = m_client->waitForWindow(title);
        QVERIFY(window);
        const QPoint origin = m_client->geometry(window).topLeft();

        m_client->click(origin + QPoint(30, 40));
        QVERIFY(probe.waitForLine(QStringLiteral("press 30 40 %1").arg(int(Qt::LeftButton))));
        QVERIFY(probe.waitForLine(QStringLiteral("release 30 40 %1").arg(int(Qt::LeftButton))));

        // X counts the right button as 3, while the probe prints Qt's value for it, 2.
        m_client->click(origin + QPoint(70, 20), 3);
        QVERIFY(probe.waitForLine(QStringLiteral("press 70 20 %1").arg(int(Qt::RightButton))));
        QVERIFY(probe.waitForLine(QStringLiteral("release 70 20 %1").arg(int(Qt::RightButton))));

        // The last release has been seen, so whatever is printed beyond this count belongs to the
        // drag.
        const int before = probe.lines().size();
        m_client->drag(origin + QPoint(10, 10), origin + QPoint(150, 100), 10);
        QVERIFY(probe.waitForLine(QStringLiteral("release 150 100 %1").arg(int(Qt::LeftButton))));
        const QStringList dragLines = probe.lines().mid(before);
        QCOMPARE(dragLines.first(), QStringLiteral("press 10 10 %1").arg(int(Qt::LeftButton)));
        // Guards the index and the length computed below, which need a press, a last move and a
        // release.
        QVERIFY(dragLines.size() >= 3);
        QCOMPARE(dragLines.at(dragLines.size() - 2), QStringLiteral("move 150 100"));
        // The pointer passed through the points in between, not straight to the end.
        const QStringList between = {QStringLiteral("move 24 19"), QStringLiteral("move 38 28"),
                                     QStringLiteral("move 52 37"), QStringLiteral("move 66 46"),
                                     QStringLiteral("move 80 55"), QStringLiteral("move 94 64"),
                                     QStringLiteral("move 108 73"), QStringLiteral("move 122 82"),
                                     QStringLiteral("move 136 91")};
        // Each of the 10 steps adds (14, 9), from (24, 19) to (136, 91) before the end point. Qt
        // may merge queued moves, so any of these may be absent but no other may appear; the slice
        // leaves out the press, the last move and the release.
        for (const QString &line : dragLines.mid(1, dragLines.size() - 3))
            QVERIFY2(between.contains(line), qPrintable(line));
        QVERIFY(dragLines.size() >= 5);
    }

    void keyInput()
    {
        const QString title = QStringLiteral("probe keys");
        Probe probe(*m_server, title, QRect(300, 200, 150, 100));
        const unsigned long window = m_client->waitForWindow(title);
        QVERIFY(window);
        // Puts the pointer in the middle of the window; awaiting the release shows that the probe
        // is handling input before the first key is sent.
        m_client->click(m_client->geometry(window).topLeft() + QPoint(75, 50));
        QVERIFY(probe.waitForLine(QStringLiteral("release 75 50 %1").arg(int(Qt::LeftButton))));

        m_client->key(QStringLiteral("Tab"));
        m_client->key(QStringLiteral("Home"));
        m_client->key(QStringLiteral("space"));
        m_client->key(QStringLiteral("a"));
        m_client->key(QStringLiteral("A"));
        // This is the last key sent, so once it is reported the earlier ones are in the output
        // too.
        QVERIFY(probe.waitForLine(QStringLiteral("key %1 A").arg(int(Qt::Key_A))));
        const QStringList keys = probe.lines().filter(QRegularExpression(QStringLiteral("^key ")));
        // Only printable text that is not a space is reported, so Tab and Space show just their
        // codes. "a" and "A" share one code and differ in the text, and the Shift held for "A" is
        // a key press of its own.
        const QStringList expected = {
            QStringLiteral("key %1").arg(int(Qt::Key_Tab)),
            QStringLiteral("key %1").arg(int(Qt::Key_Home)),
            QStringLiteral("key %1").arg(int(Qt::Key_Space)),
            QStringLiteral("key %1 a").arg(int(Qt::Key_A)),
            QStringLiteral("key %1").arg(int(Qt::Key_Shift)),
            QStringLiteral("key %1 A").arg(int(Qt::Key_A)),
        };
        QCOMPARE(keys, expected);

        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, m_client->key(QStringLiteral("NoSuchKeysym")));
    }

    void closeWindowEndsTheProgram()
    {
        const QString title = QStringLiteral("probe close");
        Probe probe(*m_server, title, QRect(10, 10, 100, 100));
        const unsigned long window = m_client->waitForWindow(title);
        QVERIFY(window);

        m_client->closeWindow(window);
        QVERIFY(probe.waitForLine(QStringLiteral("close")));
        // Closing the last window makes QApplication quit, so the program must end by itself with
        // code 0, before the destructor would kill it.
        QVERIFY(probe.process().waitForFinished(5000));
        QCOMPARE(probe.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(probe.process().exitCode(), 0);

        // The id is stale now: every call fails softly and the connection stays usable.
        QVERIFY(!m_client->isViewable(window));
        QCOMPARE(m_client->geometry(window), QRect());
        QVERIFY(m_client->grabWindow(window).isNull());
        m_client->resize(window, QSize(10, 10));
        m_client->unmap(window);
        m_client->map(window);
        m_client->closeWindow(window);
        QCOMPARE(m_client->waitForWindow(title, 100), 0ul);
        // The calls above return nothing to check; this grab succeeding on the same connection
        // shows that they did no lasting harm.
        QCOMPARE(m_client->grab(QRect(0, 0, 4, 4)).pixel(0, 0), qRgb(0, 0, 0));
    }

    void screenSizeAndSeparateServers()
    {
        auto small = std::make_unique<XServer>(QSize(640, 480), 16);
        QVERIFY(small->display() != m_server->display());
        auto client = std::make_unique<XClient>(small->display());
        {
            // The inner block ends the probe before its server is stopped.
            const QString title = QStringLiteral("probe corner");
            // Magenta survives the 16-bit visual unchanged.
            Probe probe(*small, title, QRect(600, 440, 100, 100), Qt::magenta);
            const unsigned long window = client->waitForWindow(title);
            QVERIFY(window);
            QCOMPARE(m_client->waitForWindow(title, 200), 0ul);
            // Only the top-left 40x40 of the window lies on the 640x480 screen.
            QVERIFY(waitUntil([&] {
                        const QImage image = client->grabWindow(window);
                        // Copying from a null image gives a null image, so a failed grab is
                        // retried here as well. The other two rectangles are the strips right of
                        // and below the visible corner.
                        return filledWith(image.copy(0, 0, 40, 40), Qt::magenta)
                               && filledWith(image.copy(40, 0, 60, 100), Qt::black)
                               && filledWith(image.copy(0, 40, 100, 60), Qt::black);
                    },
                    3000));
        }

        // Stopping the server frees its display; a client still connected to it fails
        // softly instead of ending this process.
        const QString display = small->display();
        small.reset();
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, XClient{display});
        client->sync();
        // With the connection gone the id does not matter; any window must be reported as not
        // viewable.
        QVERIFY(!client->isViewable(1));
        QCOMPARE(client->waitForWindow(QStringLiteral("probe corner"), 100), 0ul);
        QVERIFY(client->grab(QRect(0, 0, 10, 10)).isNull());
        client->click(QPoint(5, 5));
        client.reset();
    }

    void waitUntilPolls()
    {
        int calls = 0;
        QVERIFY(waitUntil([&] { return ++calls == 3; }, 2000));
        // Polling stops at the first true result, without another call to confirm it.
        QCOMPARE(calls, 3);

        QElapsedTimer timer;
        timer.start();
        QVERIFY(!waitUntil([] { return false; }, 150));
        QVERIFY(timer.elapsed() >= 150);
        // The upper bound is loose, to allow for a busy machine.
        QVERIFY(timer.elapsed() < 1000);
    }

private:
    // Declared before the client, so that even without cleanupTestCase the client is destroyed
    // first.
    std::unique_ptr<XServer> m_server;
    std::unique_ptr<XClient> m_client;
};

// The test itself runs without a GUI application and so needs no display of its own; only the
// probes open windows through Qt.
QTEST_GUILESS_MAIN(XServerSelfTest)
#include "xserver_selftest.moc"
