// The built program where there is no display to open, as over ssh or from a service: one line
// on stderr says what is missing and what to do, and it exits with status 1; no abort, no core
// dump, no advice to reinstall.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {
// A display number no X server serves: no socket, no lock file.
QString FreeDisplay()
{
    for (int n = 1000;; ++n)
        if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) && !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
            return QStringLiteral(":%1").arg(n);
}

const QString NoDisplay = "epitrochoid: no display to open its window on (neither DISPLAY nor WAYLAND_DISPLAY is set). "
                          "Start it from a desktop session, or set DISPLAY.";
} // namespace

class TestNoDisplay : public QObject {
    Q_OBJECT
private slots:
    void saysWhatIsMissingAndExits_data();
    void saysWhatIsMissingAndExits();
};

void TestNoDisplay::saysWhatIsMissingAndExits_data()
{
    QTest::addColumn<QString>("display");            // DISPLAY, or unset
    QTest::addColumn<QString>("sessionType");        // XDG_SESSION_TYPE, or unset
    QTest::addColumn<QString>("platform");           // QT_QPA_PLATFORM, or unset
    QTest::addColumn<QString>("expected");
    const QString free = FreeDisplay();
    QTest::newRow("no DISPLAY, no WAYLAND_DISPLAY") << QString() << QString() << QString() << NoDisplay;
    // Qt then tries Wayland's default socket, which is not there.
    QTest::newRow("a Wayland session without its compositor") << QString() << "wayland" << QString() << NoDisplay;
    QTest::newRow("an X display nobody serves")
        << free << QString() << QString()
        << QStringLiteral("epitrochoid: cannot open its window on the display (DISPLAY=%1). Start it from a "
                          "desktop session, or set DISPLAY to a display that is running.")
               .arg(free);
    // Wayland asked for, and no compositor: DISPLAY is no help.
    QTest::newRow("Wayland asked for, no compositor")
        << free << QString() << "wayland"
        << QStringLiteral("epitrochoid: cannot open its window on the display (DISPLAY=%1, QT_QPA_PLATFORM=wayland). "
                          "Start it from a desktop session, or set WAYLAND_DISPLAY to a Wayland compositor that is "
                          "running.")
               .arg(free);
}

void TestNoDisplay::saysWhatIsMissingAndExits()
{
    QFETCH(QString, display);
    QFETCH(QString, sessionType);
    QFETCH(QString, platform);
    QFETCH(QString, expected);
    QTemporaryDir dir;   // its working directory and runtime directory: where a core would land
    QVERIFY(dir.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
        environment.remove(name);
    if (!display.isEmpty())
        environment.insert("DISPLAY", display);
    if (!sessionType.isEmpty())
        environment.insert("XDG_SESSION_TYPE", sessionType);
    if (!platform.isEmpty())
        environment.insert("QT_QPA_PLATFORM", platform);
    environment.insert("XDG_RUNTIME_DIR", dir.path());
    environment.insert("LC_ALL", "C.UTF-8");

    QProcess program;
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(dir.path());
    program.start(EPITROCHOID_PATH, {});
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);   // not ended by a signal (abort)
    QCOMPARE(program.exitCode(), 1);
    QCOMPARE(QString::fromUtf8(program.readAllStandardError()), expected + '\n');
    QCOMPARE(program.readAllStandardOutput(), QByteArray());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
}

QTEST_GUILESS_MAIN(TestNoDisplay)
#include "test_no_display.moc"
