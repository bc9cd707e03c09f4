// How the program starts where its window system's plugin is missing, and how it ends when a
// window will not close or its error box is open, with a real X server there to open windows on.
#include "ProgramSession.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <csignal>

namespace {
// Qt's own words, which follow ours.
const QString QtFatalWords = "This application failed to start because no Qt platform plugin could be initialized.";

// A finished run of the program: its status and what it wrote on stderr.
struct TRun {
    bool Finished = false;
    QProcess::ExitStatus Status = QProcess::CrashExit;
    int Code = -1;
    QStringList ErrorLines;
};

TRun RunToEnd(const QString& Path, const QStringList& Arguments, const QProcessEnvironment& Environment,
    const QString& WorkingDir)
{
    QProcess program;
    program.setProcessEnvironment(Environment);
    program.setWorkingDirectory(WorkingDir);
    program.start(Path, Arguments);
    TRun run;
    run.Finished = program.waitForFinished(20000);
    run.Status = program.exitStatus();
    run.Code = program.exitCode();
    run.ErrorLines = QString::fromUtf8(program.readAllStandardError()).split('\n');
    return run;
}

// The application probe in the session, its window shown.
bool StartProbe(TProgramSession& Session, const QString& Mode)
{
    Session.Path = APPLICATION_PROBE_PATH;
    Session.Arguments = { Mode };
    Session.Title = "Probe";
    return Session.Start();
}
} // namespace

class TestStartEndX11 : public QObject {
    Q_OBJECT
private slots:
    void missingPlatformPluginIsNamed_data();
    void missingPlatformPluginIsNamed();
    void noPlatformPluginAtAll();
    void sigtermEndsAWindowThatIgnoresItsClose();
    void closingTheMainWindowWithTheErrorBoxOpenEnds();
};

void TestStartEndX11::missingPlatformPluginIsNamed_data()
{
    QTest::addColumn<QString>("platformVariable"); // QT_QPA_PLATFORM, or unset
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("setting"); // as the message names it
    QTest::addColumn<QString>("missing");
    QTest::addColumn<QString>("advice");
    const QString choose = " Choose an installed one with QT_QPA_PLATFORM or -platform.";
    QTest::newRow("misspelt -platform") << QString() << QStringList { "-platform", "xcbb" } << "-platform xcbb"
                                        << "xcbb" << choose;
    QTest::newRow("misspelt QT_QPA_PLATFORM") << "xbc" << QStringList() << "QT_QPA_PLATFORM=xbc"
                                              << "xbc" << choose;
    QTest::newRow("-platform wins over QT_QPA_PLATFORM")
        << "xcb" << QStringList { "--platform", "wayland-foo" } << "QT_QPA_PLATFORM=xcb, -platform wayland-foo"
        << "wayland-foo"
        << " Wayland's comes with Debian's package qt6-wayland." + choose;
}

// A display that works and a platform name Qt has no plugin for: the message names the plugin,
// what is installed, and what to do; Qt's own words follow; no abort.
void TestStartEndX11::missingPlatformPluginIsNamed()
{
    QFETCH(QString, platformVariable);
    QFETCH(QStringList, arguments);
    QFETCH(QString, setting);
    QFETCH(QString, missing);
    QFETCH(QString, advice);
    XServer server;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcessEnvironment environment = server.environment();
    environment.remove("WAYLAND_DISPLAY");
    if (!platformVariable.isEmpty())
        environment.insert("QT_QPA_PLATFORM", platformVariable);
    const TRun run = RunToEnd(EPITROCHOID_PATH, arguments, environment, dir.path());
    QVERIFY(run.Finished);
    QCOMPARE(run.Status, QProcess::NormalExit);
    QCOMPARE(run.Code, 1);
    const QString prefix
        = QStringLiteral("epitrochoid: Qt's platform plugin \"%1\" is not installed (DISPLAY=%2, %3). Installed are: ")
              .arg(missing, server.display(), setting);
    const QString first = run.ErrorLines.value(0);
    QVERIFY2(first.startsWith(prefix) && first.endsWith("." + advice), qPrintable(first));
    const QStringList installed = first.mid(prefix.size()).section(QLatin1Char('.'), 0, 0).split(", ");
    QVERIFY2(installed.contains("xcb") && installed.contains("offscreen"), qPrintable(first));
    QVERIFY(run.ErrorLines.mid(1).join('\n').contains(QtFatalWords));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList()); // no core
}

// A copy of the program whose qt.conf points Qt to an empty plugin folder, asked for Wayland on a
// working X display: the message says that no platform plugin is there at all, where Qt looked,
// and where Wayland's comes from; Qt's own words and its plugin debugging follow.
void TestStartEndX11::noPlatformPluginAtAll()
{
    XServer server;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString copy = dir.filePath("epitrochoid");
    QVERIFY(QFile::copy(EPITROCHOID_PATH, copy));
    QVERIFY(QDir(dir.path()).mkdir("empty-plugins"));
    QFile conf(dir.filePath("qt.conf"));
    QVERIFY(conf.open(QIODevice::WriteOnly));
    conf.write("[Paths]\nPlugins = empty-plugins\n");
    conf.close();
    QProcessEnvironment environment = server.environment();
    environment.remove("WAYLAND_DISPLAY");
    environment.remove("QT_PLUGIN_PATH");
    environment.insert("QT_QPA_PLATFORM", "wayland");
    environment.insert("QT_DEBUG_PLUGINS", "1");
    const TRun run = RunToEnd(copy, {}, environment, dir.path());
    QVERIFY(run.Finished);
    QCOMPARE(run.Status, QProcess::NormalExit);
    QCOMPARE(run.Code, 1);
    const QString where = QDir(dir.path()).canonicalPath();
    QCOMPARE(run.ErrorLines.value(0),
        QStringLiteral(
            "epitrochoid: Qt's platform plugin \"wayland\" is not installed (DISPLAY=%1, QT_QPA_PLATFORM=wayland). "
            "No platform plugin is installed where Qt looks (%2/empty-plugins/platforms, %2/platforms). "
            "Wayland's comes with Debian's package qt6-wayland.")
            .arg(server.display(), where));
    const QString rest = run.ErrorLines.mid(1).join('\n');
    QVERIFY(rest.contains(QtFatalWords));
    QVERIFY2(rest.contains("empty-plugins"), qPrintable(rest)); // what QT_DEBUG_PLUGINS=1 prints
}

// A session that ends sends SIGTERM: the program ends with status 0 even when a window refuses
// to close.
void TestStartEndX11::sigtermEndsAWindowThatIgnoresItsClose()
{
    TProgramSession session;
    QVERIFY(StartProbe(session, "ignore-close"));
    session.Client.closeWindow(session.Window); // refused
    QVERIFY(!session.Program.waitForFinished(500));
    ::kill(pid_t(session.Program.processId()), SIGTERM);
    QVERIFY(EndsCleanly(session.Program, 5000));
}

// The error box belongs to the main window: closing the main window ends the program, box or not.
void TestStartEndX11::closingTheMainWindowWithTheErrorBoxOpenEnds()
{
    TProgramSession session;
    QVERIFY(StartProbe(session, "throw"));
    QVERIFY(session.Client.waitForWindow("application_probe", 10000)); // the box, titled by the program's name
    session.Client.closeWindow(session.Window);
    QVERIFY(session.Program.waitForFinished(5000));
    QCOMPARE(session.Program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(session.Program.exitCode(), 0);
    QCOMPARE(session.Program.readAllStandardError(), QByteArray("the probe's handler failed\n"));
}

QTEST_GUILESS_MAIN(TestStartEndX11)
#include "test_start_end_x11.moc"
