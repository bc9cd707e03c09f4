#pragma once

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>

#include <signal.h>
#include <sys/prctl.h>

// A CUPS scheduler of the test's own: its configuration, spool, logs and socket live in a
// temporary folder, it listens on that socket only (never on port 631), and its one queue hands
// every job to a backend that keeps it as a file, so that a test can print for real and read what
// arrived. Its clients find it through CUPS_SERVER (Environment()); the system's scheduler and
// /etc/cups are never used. cupsd must run as root.
class TPrintServer {
public:
    explicit TPrintServer(const QString &QueueName = QStringLiteral("Keep"))
        : Folder(QDir::tempPath() + QStringLiteral("/print-server-XXXXXX")), QueueName(QueueName)
    {
        // A Unix socket's path has at most 107 bytes: the folder stays short under /tmp.
        if (Folder.isValid())
            WriteFolder();
    }

    ~TPrintServer()
    {
        if (Daemon.state() != QProcess::NotRunning) {
            Daemon.terminate();   // SIGTERM to cupsd's process id
            if (!Daemon.waitForFinished(5000)) {
                Daemon.kill();
                Daemon.waitForFinished(2000);
            }
        }
    }

    // Starts cupsd, waits until it answers on its socket, and makes the queue, the default one.
    bool Start()
    {
        if (!Folder.isValid())
            return Fail(QStringLiteral("no temporary folder: %1").arg(Folder.errorString()));
        Daemon.setProgram(QStringLiteral("/usr/sbin/cupsd"));
        Daemon.setArguments({QStringLiteral("-f"), QStringLiteral("-c"), Path("cupsd.conf"), QStringLiteral("-s"),
                             Path("cups-files.conf")});
        Daemon.setProcessChannelMode(QProcess::MergedChannels);
        Daemon.setStandardOutputFile(Path("log/cupsd_output"));
        // A test that crashes takes its scheduler with it instead of leaving it running.
        Daemon.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        QElapsedTimer clock;
        clock.start();
        Daemon.start();
        if (!Daemon.waitForStarted(5000))
            return Fail(QStringLiteral("cupsd did not start: %1").arg(Daemon.errorString()));
        for (QDeadlineTimer deadline(5000);; QThread::msleep(20)) {
            QString output;
            Run({QStringLiteral("lpstat"), QStringLiteral("-r")}, &output);
            if (output.contains(QLatin1String("scheduler is running")))
                break;
            if (Daemon.state() == QProcess::NotRunning || deadline.hasExpired())
                return Fail(QStringLiteral("cupsd does not answer on %1").arg(Socket()));
        }
        StartMilliseconds = clock.elapsed();
        // A raw queue: no PPD and no filter, the backend gets the bytes the client sent. CUPS 2.4
        // warns that raw queues are deprecated but makes them.
        QString output;
        if (!Run({QStringLiteral("lpadmin"), QStringLiteral("-p"), QueueName, QStringLiteral("-E"), QStringLiteral("-v"),
                  QStringLiteral("keep:/"), QStringLiteral("-m"), QStringLiteral("raw")},
                 &output))
            return Fail(QStringLiteral("lpadmin could not make the queue %1: %2").arg(QueueName, output));
        if (!Run({QStringLiteral("lpadmin"), QStringLiteral("-d"), QueueName}, &output))
            return Fail(QStringLiteral("lpadmin could not make %1 the default: %2").arg(QueueName, output));
        return true;
    }

    QString Socket() const { return Path("cups.sock"); }
    QString Queue() const { return QueueName; }
    QString JobsFolder() const { return Path("jobs"); }
    // How long Start() waited for cupsd to answer.
    qint64 StartTime() const { return StartMilliseconds; }

    // The system's environment with this server as the CUPS clients' one (lp, lpstat, Qt's
    // print support, which reads it when its plugin loads).
    QProcessEnvironment Environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("CUPS_SERVER"), Socket());
        return environment;
    }

    // The kept jobs' data files, in the order the jobs were made. A job's options file is beside
    // it: <id>.options, with the lines user=, title=, copies= and options= (the job's options as
    // CUPS passes them to a backend).
    QStringList Jobs() const
    {
        QStringList jobs;
        for (const QString &name : QDir(JobsFolder()).entryList({QStringLiteral("*.data")}, QDir::Files))
            jobs.append(JobsFolder() + QLatin1Char('/') + name);
        std::sort(jobs.begin(), jobs.end(),
                  [](const QString &a, const QString &b) { return JobId(a) < JobId(b); });
        return jobs;
    }

    static QByteArray JobOptions(const QString &DataFile)
    {
        QFile file(QString(DataFile).replace(QRegularExpression(QStringLiteral("\\.data$")), QStringLiteral(".options")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Waits until at least Count jobs have been kept; false when the time runs out first.
    bool WaitForJobs(int Count, int TimeoutMilliseconds = 10000) const
    {
        for (QDeadlineTimer deadline(TimeoutMilliseconds); Jobs().size() < Count; QThread::msleep(20))
            if (deadline.hasExpired())
                return false;
        return true;
    }

    // The scheduler's error log, for a failure's message.
    QByteArray Log() const
    {
        QFile file(Path("log/error_log"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QString Path(const char *Name) const { return Folder.path() + QLatin1Char('/') + QLatin1String(Name); }
    static int JobId(const QString &DataFile) { return QFileInfo(DataFile).baseName().toInt(); }

    bool Fail(const QString &What) const
    {
        qWarning("print server: %s\n%s", qPrintable(What), Log().constData());
        return false;
    }

    // Runs a CUPS client against this server; true if it succeeded. Its messages are read in
    // English, whatever the test's locale.
    bool Run(const QStringList &Command, QString *Output) const
    {
        QProcessEnvironment environment = Environment();
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(Command.first(), Command.mid(1));
        const bool finished = process.waitForFinished(10000);
        *Output = QString::fromLocal8Bit(process.readAll());
        return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    void WriteFolder() const
    {
        for (const char *name : {"spool/tmp", "cache", "state", "log", "jobs", "bin/backend"})
            QDir().mkpath(Path(name));
        // Only the address and the policy differ from a stock scheduler: no TCP, no web pages,
        // no announcing or finding printers, and anyone on the socket may do anything. A failing
        // job is dropped instead of stopping the queue for the jobs after it.
        Write("cupsd.conf", QStringLiteral(R"(Listen %1
LogLevel warn
WebInterface No
Browsing No
BrowseLocalProtocols none
DefaultAuthType None
ErrorPolicy abort-job
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  JobPrivateAccess all
  JobPrivateValues none
  SubscriptionPrivateAccess all
  SubscriptionPrivateValues none
  <Limit All>
    Order allow,deny
    Allow all
  </Limit>
</Policy>
)")
                                .arg(Socket()));
        // cupsd refuses User root; lp is CUPS's own user. The backend runs as root all the same,
        // being mode 0700 (see below).
        Write("cups-files.conf", QStringLiteral(R"(ServerRoot %1
RequestRoot %1/spool
TempDir %1/spool/tmp
CacheDir %1/cache
StateDir %1/state
ServerBin %1/bin
DataDir /usr/share/cups
AccessLog %1/log/access_log
ErrorLog %1/log/error_log
PageLog %1/log/page_log
User lp
Group lp
SystemGroup root
)")
                                     .arg(Folder.path()));
        // The system's helpers but a backend folder of our own.
        for (const QString &name : QDir(QStringLiteral("/usr/lib/cups")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (name != QLatin1String("backend"))
                QFile::link(QStringLiteral("/usr/lib/cups/") + name, Folder.path() + QStringLiteral("/bin/") + name);
        // The backend "keep": called with no argument it names its device; for a job (job-id user
        // title copies options [file]) it keeps the job's options, then its bytes, which appear
        // under their name only when whole. CUPS runs a backend as root only if no one else may
        // run it (0700); as lp it could not reach this folder.
        const QString backend = Path("bin/backend/keep");
        Write("bin/backend/keep", QStringLiteral(R"(#!/bin/sh
[ $# -eq 0 ] && { echo 'direct keep "Unknown" "Keeps each job as a file"'; exit 0; }
jobs='%1'
printf 'user=%s\ntitle=%s\ncopies=%s\noptions=%s\n' "$2" "$3" "$4" "$5" > "$jobs/$1.options"
if [ -n "$6" ]; then cp "$6" "$jobs/$1.part"; else cat > "$jobs/$1.part"; fi || exit 1
mv "$jobs/$1.part" "$jobs/$1.data"
)")
                                      .arg(JobsFolder()));
        QFile::setPermissions(backend, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void Write(const char *Name, const QString &Text) const
    {
        QFile file(Path(Name));
        if (!file.open(QIODevice::WriteOnly) || file.write(Text.toUtf8()) < 0)
            qWarning("print server: cannot write %s", qPrintable(file.fileName()));
    }

    QTemporaryDir Folder;
    QString QueueName;
    QProcess Daemon;
    qint64 StartMilliseconds = 0;
};
