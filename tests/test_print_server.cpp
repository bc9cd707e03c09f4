// The print server fixture itself: a job printed with lp, and a page printed with Qt's own print
// support, arrive whole in its queue's kept files with the options asked for; two servers at once
// know nothing of each other; none of them listens on the network.
#include "PrintServer.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStandardPaths>
#include <QTest>

#include <cstdio>
#include <unistd.h>

namespace {
// One blank page; the queue passes the bytes on untouched, whatever they are.
const QByteArray SmallPdf = "%PDF-1.4\n"
                            "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                            "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                            "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >> endobj\n"
                            "trailer << /Root 1 0 R >>\n"
                            "%%EOF\n";

const char QtPrintArgument[] = "--print-with-qt";

// Runs a command in an environment; true if it succeeded. Output gets what it wrote.
bool Run(const QProcessEnvironment &Environment, const QString &Program, const QStringList &Arguments,
         QString *Output = nullptr)
{
    QProcess process;
    process.setProcessEnvironment(Environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(Program, Arguments);
    const bool finished = process.waitForFinished(30000);
    if (Output)
        *Output = QString::fromLocal8Bit(process.readAll());
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Whether anything listens on TCP port 631, IPP's, over IPv4 or IPv6: cupsd's default address.
bool SomethingListensOn631()
{
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // Each line after the heading: slot, local address:port (hex), remote, state (0A: listening).
        for (const QByteArray &line : file.readAll().split('\n').mid(1)) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() > 3 && fields[1].endsWith(":0277") && fields[3] == "0A")
                return true;
        }
    }
    return false;
}

QByteArray ReadFile(const QString &Path)
{
    QFile file(Path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The "options=" line of a kept job's options file, split into its options.
QStringList OptionsOf(const QString &DataFile)
{
    for (const QByteArray &line : TPrintServer::JobOptions(DataFile).split('\n'))
        if (line.startsWith("options="))
            return QString::fromUtf8(line.mid(8)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return {};
}

// The child the test starts with the server's CUPS_SERVER set before Qt's print plugin loads:
// it finds the queue among the printers, the default one, and prints a landscape A4 page there.
int PrintWithQt(int argc, char *argv[], const QString &Queue)
{
    QGuiApplication application(argc, argv);
    const QString defaultPrinter = QPrinterInfo::defaultPrinterName();
    if (!QPrinterInfo::availablePrinterNames().contains(Queue) || defaultPrinter != Queue) {
        std::fprintf(stderr, "Qt sees the printers %s, the default %s\n",
                     qPrintable(QPrinterInfo::availablePrinterNames().join(QLatin1Char(' '))),
                     qPrintable(defaultPrinter));
        return 1;
    }
    QPrinter printer;
    printer.setPrinterName(Queue);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Landscape);
    printer.setDocName(QStringLiteral("A line from Qt"));
    QPainter painter;
    if (!painter.begin(&printer)) {
        std::fprintf(stderr, "Qt cannot print to %s\n", qPrintable(Queue));
        return 1;
    }
    painter.drawLine(0, 0, 200, 100);
    return painter.end() ? 0 : 1;
}
}   // namespace

class TestPrintServer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void lpJobArrivesWithItsOptions_data();
    void lpJobArrivesWithItsOptions();
    void serversArePrivate();
    void qtPrintsToTheQueue();
};

void TestPrintServer::initTestCase()
{
    if (geteuid() != 0)
        QSKIP("cupsd runs as root only");
    for (const char *program : {"cupsd", "lpadmin", "lpstat", "lp"})
        if (QStandardPaths::findExecutable(QLatin1String(program), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")})
                .isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed (cups-daemon, cups-client)").arg(QLatin1String(program))));
}

void TestPrintServer::lpJobArrivesWithItsOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("copies");
    QTest::newRow("A4 landscape") << QStringList {"-o", "media=A4", "-o", "landscape"}
                                  << QStringList {"media=A4", "landscape"} << QByteArray("1");
    QTest::newRow("Letter, two copies") << QStringList {"-o", "media=Letter", "-n", "2"}
                                        << QStringList {"media=Letter"} << QByteArray("2");
}

void TestPrintServer::lpJobArrivesWithItsOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, options);
    QFETCH(QByteArray, copies);
    // A system cupsd may listen there already (a machine where installing it started it); then
    // whether ours does cannot be told this way.
    const bool systemListens = SomethingListensOn631();
    if (systemListens)
        qInfo("something (a system cupsd?) listens on port 631: the check that ours does not is left out");
    TPrintServer server;
    QVERIFY(server.Start());
    qInfo("cupsd answered after %lld ms", server.StartTime());

    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString pdf = scratch.filePath(QStringLiteral("page.pdf"));
    QFile file(pdf);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(SmallPdf) == SmallPdf.size());
    file.close();

    QElapsedTimer clock;
    clock.start();
    QString output;
    QVERIFY2(Run(server.Environment(), QStringLiteral("lp"),
                 QStringList {"-d", server.Queue(), "-t", "A small page"} + arguments + QStringList {pdf}, &output),
             qPrintable(output));
    QVERIFY2(server.WaitForJobs(1), server.Log().constData());
    qInfo("the job was kept %lld ms after lp started", clock.elapsed());

    const QStringList jobs = server.Jobs();
    QCOMPARE(jobs.size(), 1);
    QCOMPARE(ReadFile(jobs[0]), SmallPdf);
    const QStringList kept = OptionsOf(jobs[0]);
    for (const QString &option : options)
        QVERIFY2(kept.contains(option), qPrintable(kept.join(QLatin1Char(' '))));
    const QByteArray keptOptions = TPrintServer::JobOptions(jobs[0]);
    QVERIFY2(keptOptions.contains("\ntitle=A small page\n"), keptOptions.constData());
    QVERIFY2(keptOptions.contains("\ncopies=" + copies + "\n"), keptOptions.constData());
    QVERIFY2(systemListens || !SomethingListensOn631(), "the print server listens on port 631");
}

void TestPrintServer::serversArePrivate()
{
    const bool systemListens = SomethingListensOn631();
    TPrintServer first(QStringLiteral("First"));
    TPrintServer second(QStringLiteral("Second"));
    QVERIFY(first.Start());
    QVERIFY(second.Start());
    QVERIFY(first.Socket() != second.Socket());
    QVERIFY(first.JobsFolder() != second.JobsFolder());
    for (const TPrintServer *server : {&first, &second}) {
        QString output;
        QVERIFY(Run(server->Environment(), QStringLiteral("lpstat"), {"-e"}, &output));
        QCOMPARE(output.split(QLatin1Char('\n'), Qt::SkipEmptyParts), QStringList {server->Queue()});
    }

    // Each prints to its default queue, with the job's name as its bytes.
    for (const TPrintServer *server : {&first, &second}) {
        QProcess lp;
        lp.setProcessEnvironment(server->Environment());
        lp.start(QStringLiteral("lp"), {"-t", server->Queue()});
        lp.write(server->Queue().toUtf8());
        lp.closeWriteChannel();
        QVERIFY(lp.waitForFinished(30000) && lp.exitCode() == 0);
    }
    for (const TPrintServer *server : {&first, &second}) {
        QVERIFY2(server->WaitForJobs(1), server->Log().constData());
        QCOMPARE(server->Jobs().size(), 1);
        QCOMPARE(ReadFile(server->Jobs()[0]), server->Queue().toUtf8());
    }
    QVERIFY(systemListens || !SomethingListensOn631());
}

void TestPrintServer::qtPrintsToTheQueue()
{
    TPrintServer server;
    QVERIFY(server.Start());
    QProcessEnvironment environment = server.Environment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QElapsedTimer clock;
    clock.start();
    QString output;
    QVERIFY2(Run(environment, QCoreApplication::applicationFilePath(), {QtPrintArgument, server.Queue()}, &output),
             qPrintable(output));
    QVERIFY2(server.WaitForJobs(1), server.Log().constData());
    qInfo("Qt's job was kept %lld ms after its program started", clock.elapsed());

    const QString job = server.Jobs().value(0);
    QVERIFY(ReadFile(job).startsWith("%PDF"));
    QVERIFY2(TPrintServer::JobOptions(job).contains("\ntitle=A line from Qt\n"), TPrintServer::JobOptions(job).constData());
    QVERIFY2(OptionsOf(job).contains(QStringLiteral("media=A4")), TPrintServer::JobOptions(job).constData());
    // The page Qt made: A4 on its side.
    if (QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty())
        QSKIP("pdfinfo is not installed (poppler-utils)");
    QVERIFY(Run(QProcessEnvironment::systemEnvironment(), QStringLiteral("pdfinfo"), {job}, &output));
    QVERIFY2(output.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\n"))), qPrintable(output));
    QVERIFY2(output.contains(QRegularExpression(QStringLiteral("Page size:\\s+842 x 595 pts"))), qPrintable(output));
}

int main(int argc, char *argv[])
{
    if (argc == 3 && qstrcmp(argv[1], QtPrintArgument) == 0)
        return PrintWithQt(argc, argv, QString::fromLocal8Bit(argv[2]));
    QCoreApplication application(argc, argv);
    TestPrintServer test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_print_server.moc"
