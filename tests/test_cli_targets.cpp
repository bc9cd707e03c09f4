// The command line's -o onto what is not a regular file: named pipes and links to them, the names
// of open descriptors (/dev/stdout, /dev/fd/N, /proc/self/fd/N, a shell's >(command)), character
// devices made in a scratch folder, and what it refuses (a socket, a block device); and runs that
// a signal or a reader gone away ends: no temporary file is left, no partial picture, and the
// program ends as the signal ends it, so that a shell loop around it stops; and a series stopped
// so, completed by --skip-existing.
#include "ScratchFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {
// The picture every stream row writes: larger than a pipe holds, so that it is written while it is read.
const QStringList Picture {"-d", "30", "--size", "2000x2000", "--format", "png"};

// A scratch folder that the user nobody may use too: the shell rows run as nobody when the test
// is root, so that no name there can reach the system's own device files.
struct TScratch {
    TScratch() { ::chmod(QFile::encodeName(Dir.path()).constData(), 0777); }
    QString Path() const { return QDir(Dir.path()).canonicalPath(); }
    QString File(const QString &Name) const { return Dir.filePath(Name); }
    QStringList Entries() const { return QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System); }
    QTemporaryDir Dir;
};

QStringList AsNobody()
{
    return geteuid() == 0 ? QStringList {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"}
                          : QStringList {};
}

struct TRun {
    int Status = -1;
    QByteArray Out, Err;
};

// Command run in Folder with no display to open; -1 if it did not end by itself.
TRun Run(const QStringList &Command, const QString &Folder)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(name);
    environment.insert("LC_ALL", "C.UTF-8");
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(Folder);
    process.start(Command[0], Command.mid(1));
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

// A bash script run in Folder (as nobody when the test is root); %1 in it is the program.
TRun Shell(const QString &Script, const QString &Folder, bool Unprivileged = true)
{
    const QString script = QString(Script).replace("%1", QStringLiteral("'%1'").arg(EPITROCHOID_PATH));
    return Run((Unprivileged ? AsNobody() : QStringList {}) + QStringList {"bash", "-c", script}, Folder);
}


// Started in a process group of its own (its leader), in Folder, with no display, the signals
// that end a run at their default actions, and Extra in its environment; its standard output into
// the file Output in Folder, if given.
pid_t Start(const QStringList &Arguments, const QString &Folder, const QByteArrayList &Extra = {}, const QString &Output = {})
{
    QByteArrayList strings;
    for (const QString &argument : Arguments)
        strings << QFile::encodeName(argument);
    std::vector<char *> argv;
    for (QByteArray &string : strings)
        argv.push_back(string.data());
    argv.push_back(nullptr);
    QByteArrayList variables = Extra;
    variables << "LC_ALL=C.UTF-8";
    for (char **variable = environ; *variable; ++variable) {
        const QByteArray entry(*variable);
        const QByteArray name = entry.left(entry.indexOf('=') + 1);
        if (!QByteArrayList {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "LC_ALL="}.contains(name)
            && !std::any_of(Extra.begin(), Extra.end(), [&](const QByteArray &Other) { return Other.startsWith(name); }))
            variables << entry;
    }
    std::vector<char *> envp;
    for (QByteArray &variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigemptyset(&none);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE})
        sigaddset(&defaults, signal);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, QFile::encodeName(Folder).constData());
    const QByteArray output = QFile::encodeName(Output);
    if (!Output.isEmpty())
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return pid;
}

// A process group started by Start(), killed if the test ends before it does.
struct TChild {
    explicit TChild(pid_t Leader) : Pid(Leader) { }
    ~TChild()
    {
        if (Pid > 0) {
            ::kill(-Pid, SIGKILL);
            ::waitpid(Pid, nullptr, 0);
        }
    }
    // The wait status once it has ended, and what it used if Usage is given; -1 (and killed) if it
    // has not within two minutes.
    int Finish(rusage *Usage = nullptr)
    {
        for (int waited = 0; waited < 120000; waited += 10) {
            int status;
            if (::wait4(Pid, &status, WNOHANG, Usage) == Pid) {
                Pid = -1;
                return status;
            }
            QTest::qSleep(10);
        }
        return -1;
    }
    pid_t Pid;
};

// Whether a process of the group led by Leader has the picture's temporary file in Folder open:
// with the target's hidden temporary name, or without a name (O_TMPFILE's "#123 (deleted)").
bool WritingTemporaryFile(pid_t Leader, const QString &Folder, bool Named)
{
    for (const QString &entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray stat = Contents("/proc/" + entry + "/stat");
        // pid (comm) state ppid pgrp ...
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 3 || fields[2].toInt() != Leader)
            continue;
        const QString descriptors = "/proc/" + entry + "/fd";
        for (const QString &descriptor : QDir(descriptors).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            char link[4096];
            const ssize_t size = ::readlink(QFile::encodeName(descriptors + "/" + descriptor).constData(), link, sizeof link);
            const QString target = QFile::decodeName(QByteArray(link, std::max<ssize_t>(size, 0)));
            if (target.startsWith(Folder + "/")
                && (Named ? target.endsWith(".epitrochoid.tmp") : target.endsWith(" (deleted)")))
                return true;
        }
    }
    return false;
}

// What takes O_TMPFILE away from the program, as a file system without it does.
QByteArrayList WithoutNamelessFiles()
{
    // The sanitizers' runtime then comes after the preloaded library, which it lets be.
    return {"LD_PRELOAD=" NO_TMPFILE_PRELOAD, "ASAN_OPTIONS=" + qgetenv("ASAN_OPTIONS") + ":verify_asan_link_order=0"};
}

// A row for each kind of temporary file: named, where the file system has no O_TMPFILE.
void AddTemporaryFileRows()
{
    QTest::addColumn<bool>("named");
    QTest::newRow("nameless temporary files") << false;
    QTest::newRow("named temporary files") << true;
}

// The flags of the open file description that the process has as Fd (/proc's fdinfo); -1 if unknown.
int DescriptionFlags(pid_t Pid, int Fd)
{
    for (const QByteArray &line : Contents(QStringLiteral("/proc/%1/fdinfo/%2").arg(Pid).arg(Fd)).split('\n'))
        if (line.startsWith("flags:"))
            return line.mid(6).trimmed().toInt(nullptr, 8);
    return -1;
}

// A PNG written to its end.
bool Whole(const QString &FileName)
{
    return Contents(FileName).endsWith(QByteArray("IEND\xae\x42\x60\x82", 8));
}
}   // namespace

class TestCliTargets : public QObject {
    Q_OBJECT
private slots:
    void streamsAreWrittenStraight_data();
    void streamsAreWrittenStraight();
    void characterDeviceStaysOne_data();
    void characterDeviceStaysOne();
    void otherKindsAreRefused_data();
    void otherKindsAreRefused();
    void signalLeavesNoTemporaryFile_data();
    void signalLeavesNoTemporaryFile();
    void shellLoopStopsOnTheSignal_data();
    void shellLoopStopsOnTheSignal();
    void readerGoneEndsQuietly_data();
    void readerGoneEndsQuietly();
    void regularFileKeepsItsMode_data();
    void regularFileKeepsItsMode();
    void skipExistingCompletesAStoppedSeries();
    void memoryDoesNotGrowWithTheCores_data();
    void memoryDoesNotGrowWithTheCores();
    void stalledStreamEndsOnTheSignal_data();
    void stalledStreamEndsOnTheSignal();
    void killedRunsLeaveNothingAfterARerun_data();
    void killedRunsLeaveNothingAfterARerun();
    void sameFileWrittenTwiceAtOnce_data();
    void sameFileWrittenTwiceAtOnce();
};

void TestCliTargets::streamsAreWrittenStraight_data()
{
    QTest::addColumn<QString>("setup");   // "fifo": t is a named pipe; "link": t is a link to one
    QTest::addColumn<QString>("script");   // %1 the program, %2 the picture's options; the bytes go to got
    QTest::addColumn<QByteArray>("before");   // what got holds before the picture
    QTest::newRow("named pipe") << "fifo" << "cat t > got & %1 %2 -o t; s=$?; wait; exit $s" << QByteArray();
    QTest::newRow("link to a named pipe") << "link" << "cat t > got & %1 %2 -o t; s=$?; wait; exit $s" << QByteArray();
    QTest::newRow("/dev/stdout opened to append") << "" << "printf 'old\\n' > got; %1 %2 -o /dev/stdout >> got"
                                                  << QByteArray("old\n");
    QTest::newRow("/dev/fd/3, an inherited pipe") << "" << "%1 %2 -o /dev/fd/3 3>&1 >/dev/null | cat > got; exit ${PIPESTATUS[0]}"
                                                  << QByteArray();
    QTest::newRow("/proc/self/fd/3 opened to append") << "" << "printf 'old\\n' > got; %1 %2 -o /proc/self/fd/3 3>>got"
                                                      << QByteArray("old\n");
    QTest::newRow("a shell's >(command)") << "" << "%1 %2 -o >(cat > got); s=$?; wait $!; exit $s" << QByteArray();
    QTest::newRow("standard output, -o -") << "" << "%1 %2 -o - > got" << QByteArray();
}

// What a file would hold, byte for byte, through the pipe, the descriptor or the link, which
// stays what it was; no other file is made.
void TestCliTargets::streamsAreWrittenStraight()
{
    QFETCH(QString, setup);
    QFETCH(QString, script);
    QFETCH(QByteArray, before);
    TScratch scratch;
    const TRun reference = Run(QStringList {EPITROCHOID_PATH} + Picture + QStringList {"-o", "file.png"}, scratch.Path());
    QCOMPARE(reference.Status, 0);
    const QByteArray bytes = Contents(scratch.File("file.png"));
    QVERIFY(bytes.size() > 65536);
    QVERIFY(QFile::remove(scratch.File("file.png")));
    const QByteArray fifo = QFile::encodeName(scratch.File(setup == "link" ? "f" : "t"));
    if (!setup.isEmpty())
        QVERIFY(::mkfifo(fifo.constData(), 0666) == 0 && ::chmod(fifo.constData(), 0666) == 0);
    if (setup == "link")
        QVERIFY(QFile::link("f", scratch.File("t")));
    const TRun run = Shell(script.arg("%1", Picture.join(' ')), scratch.Path());
    QCOMPARE(run.Err, QByteArray());
    QCOMPARE(run.Status, 0);
    QVERIFY(Contents(scratch.File("got")) == before + bytes);
    if (setup == "fifo")
        QCOMPARE(Type(scratch.File("t")), mode_t(S_IFIFO));
    if (setup == "link") {
        QCOMPARE(Type(scratch.File("t")), mode_t(S_IFLNK));
        QCOMPARE(Type(scratch.File("f")), mode_t(S_IFIFO));
    }
    QStringList entries {"got"};
    if (!setup.isEmpty())
        entries = setup == "link" ? QStringList {"f", "got", "t"} : QStringList {"got", "t"};
    QCOMPARE(scratch.Entries(), entries);
}

void TestCliTargets::characterDeviceStaysOne_data()
{
    QTest::addColumn<unsigned>("minor");   // of major 1, the memory devices
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("null, 1 3") << 3u << 0 << QByteArray();
    QTest::newRow("full, 1 7") << 7u << 1 << QByteArray("epitrochoid: cannot write 'device.png': No space left on device\n");
}

// A node made in a scratch folder, never the system's own: written to, and still that device.
void TestCliTargets::characterDeviceStaysOne()
{
    QFETCH(unsigned, minor);
    QFETCH(int, status);
    QFETCH(QByteArray, message);
    if (geteuid() != 0)
        QSKIP("making a device node needs root");
    TScratch scratch;
    QVERIFY(MakeNode(scratch.File("device.png"), S_IFCHR, 1, minor));
    const TRun run = Run({EPITROCHOID_PATH, "-o", "device.png"}, scratch.Path());
    QCOMPARE(run.Err, message);
    QCOMPARE(run.Status, status);
    struct stat after;
    QVERIFY(::stat(QFile::encodeName(scratch.File("device.png")).constData(), &after) == 0);
    QVERIFY(S_ISCHR(after.st_mode));
    QCOMPARE(after.st_rdev, makedev(1, minor));
    QCOMPARE(scratch.Entries(), QStringList {"device.png"});
}

void TestCliTargets::otherKindsAreRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("socket") << "socket";
    QTest::newRow("block device") << "block";
}

void TestCliTargets::otherKindsAreRefused()
{
    QFETCH(QString, kind);
    TScratch scratch;
    const QString target = scratch.File("x.png");
    if (kind == "block") {
        if (geteuid() != 0)
            QSKIP("making a device node needs root");
        // A loop device's number, refused before it is opened.
        QVERIFY(MakeNode(target, S_IFBLK, 7, 255));
    }
    std::optional<TBoundSocket> socket;
    if (kind == "socket")
        QVERIFY(socket.emplace(target).Bound());
    const TRun run = Run({EPITROCHOID_PATH, "-o", "x.png"}, scratch.Path());
    socket.reset();
    QCOMPARE(run.Status, 1);
    QCOMPARE(run.Err, QByteArray("epitrochoid: cannot write 'x.png': not a regular file, a named pipe or a character device\n"));
    QCOMPARE(Type(target), kind == "socket" ? mode_t(S_IFSOCK) : mode_t(S_IFBLK));
    QCOMPARE(scratch.Entries(), QStringList {"x.png"});
}

void TestCliTargets::signalLeavesNoTemporaryFile_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("series");
    QTest::addColumn<bool>("named");   // temporary files with a name, as where O_TMPFILE is missing
    for (const auto &[signal, name] : {std::pair {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}})
        for (const bool series : {false, true})
            for (const bool named : {false, true})
                QTest::addRow("%s, %s, %s temporary file", name, series ? "a series" : "a large picture",
                    named ? "named" : "nameless")
                    << signal << series << named;
}

// Sent while a temporary file is being written: none is left, nor a partial picture; the frames
// of a series already written stay whole; the program ends by the signal.
void TestCliTargets::signalLeavesNoTemporaryFile()
{
    QFETCH(int, signal);
    QFETCH(bool, series);
    QFETCH(bool, named);
    TScratch scratch;
    QByteArrayList extra;
    if (named)
        extra = WithoutNamelessFiles();
    const QStringList arguments = series ? QStringList {"-d", "10:100:1", "--size", "3000x3000", "-o", "f%03d.png"}
                                         : QStringList {"--size", "16384x16384", "-o", "big.png"};
    TChild program(Start(QStringList {EPITROCHOID_PATH} + arguments, scratch.Path(), extra));
    const pid_t pid = program.Pid;
    QVERIFY(pid > 0);
    QTRY_VERIFY_WITH_TIMEOUT(WritingTemporaryFile(pid, scratch.Path(), named) && (!series || QFile::exists(scratch.File("f000.png"))),
        60000);
    QVERIFY(::kill(pid, signal) == 0);
    const int status = program.Finish();
    QVERIFY2(WIFSIGNALED(status), qPrintable(QString::number(status)));
    QCOMPARE(WTERMSIG(status), signal);
    const QStringList entries = scratch.Entries();
    if (!series) {
        QCOMPARE(entries, QStringList());
        return;
    }
    // Frames finish side by side, so those written need not be the first ones; each is whole.
    QVERIFY(!entries.isEmpty() && entries.size() < 91);
    for (const QString &entry : entries) {
        QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern("f0[0-9][0-9]\\.png")).match(entry).hasMatch(), qPrintable(entry));
        QVERIFY2(Whole(scratch.File(entry)), qPrintable(entry));
    }
}

void TestCliTargets::shellLoopStopsOnTheSignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT (Ctrl+C)") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
}

// Sent to the shell's process group, as a terminal sends Ctrl+C: the program ends by the signal,
// not with a status, so the shell's loop stops at the first round.
void TestCliTargets::shellLoopStopsOnTheSignal()
{
    QFETCH(int, signal);
    TScratch scratch;
    const QString loop = QStringLiteral("for i in 1 2 3; do '%1' --size 16384x16384 -o big$i.png; echo $i >> rounds; done")
                             .arg(EPITROCHOID_PATH);
    TChild child(Start({"bash", "-c", loop}, scratch.Path()));
    const pid_t shell = child.Pid;
    QVERIFY(shell > 0);
    QTRY_VERIFY_WITH_TIMEOUT(WritingTemporaryFile(shell, scratch.Path(), false), 60000);
    QVERIFY(::kill(-shell, signal) == 0);
    const int status = child.Finish();
    QVERIFY2(WIFSIGNALED(status), qPrintable(QString::number(status)));
    QCOMPARE(WTERMSIG(status), signal);
    QCOMPARE(scratch.Entries(), QStringList());
}

void TestCliTargets::readerGoneEndsQuietly_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("SIGPIPE at its default: ends by it")
        << "%1 -o - --format png --size 2000x2000 | head -c 100 >/dev/null; exit ${PIPESTATUS[0]}" << 128 + SIGPIPE
        << QByteArray();
    QTest::newRow("SIGPIPE ignored: a failure to write")
        << "trap '' PIPE; %1 -o - --format png --size 2000x2000 | head -c 100 >/dev/null; exit ${PIPESTATUS[0]}" << 1
        << QByteArray("epitrochoid: cannot write to standard output: Broken pipe\n");
}

// Standard output into a pipe whose reader stops early (| head -c 100).
void TestCliTargets::readerGoneEndsQuietly()
{
    QFETCH(QString, script);
    QFETCH(int, status);
    QFETCH(QByteArray, message);
    TScratch scratch;
    const TRun run = Shell(script, scratch.Path(), false);
    QCOMPARE(run.Err, message);
    QCOMPARE(run.Status, status);
    QCOMPARE(scratch.Entries(), QStringList());
}

void TestCliTargets::regularFileKeepsItsMode_data()
{
    QTest::addColumn<bool>("named");   // temporary files with a name, as where O_TMPFILE is missing
    QTest::newRow("nameless temporary file") << false;
    QTest::newRow("named temporary file") << true;
}

// A new file is 0666 less the umask, as any new file; a file replaced keeps its mode, and is
// replaced whole (another inode), with nothing left beside it.
void TestCliTargets::regularFileKeepsItsMode()
{
    QFETCH(bool, named);
    TScratch scratch;
    const QString preload = named ? QStringLiteral("LD_PRELOAD='%1' ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\" ")
                                        .arg(NO_TMPFILE_PRELOAD)
                                  : QString();
    const QString write = "umask 027; " + preload + "%1 -o %2";
    QCOMPARE(Shell(write.arg("%1", "new.png"), scratch.Path(), false).Status, 0);
    QFile old(scratch.File("old.png"));
    QVERIFY(old.open(QIODevice::WriteOnly) && old.write("the old picture") > 0);
    old.close();
    QVERIFY(::chmod(QFile::encodeName(old.fileName()).constData(), 0604) == 0);
    struct stat before, after, fresh;
    QVERIFY(::stat(QFile::encodeName(old.fileName()).constData(), &before) == 0);
    QCOMPARE(Shell(write.arg("%1", "old.png"), scratch.Path(), false).Status, 0);
    QVERIFY(::stat(QFile::encodeName(old.fileName()).constData(), &after) == 0);
    QVERIFY(::stat(QFile::encodeName(scratch.File("new.png")).constData(), &fresh) == 0);
    QCOMPARE(fresh.st_mode & 07777, mode_t(0640));
    QCOMPARE(after.st_mode & 07777, mode_t(0604));
    QVERIFY(after.st_ino != before.st_ino);
    QCOMPARE(Contents(scratch.File("old.png")), Contents(scratch.File("new.png")));
    QCOMPARE(scratch.Entries(), (QStringList {"new.png", "old.png"}));
}

// A series ended by SIGTERM half way, then run again with --skip-existing: the frames written
// stay as they are, the others are written, and the folder holds what one run writes.
void TestCliTargets::skipExistingCompletesAStoppedSeries()
{
    TScratch whole, stopped;
    const QStringList series {EPITROCHOID_PATH, "-d", "10:100:3", "--size", "1500x1500", "-o", "f%02d.png"};   // 31 frames
    QCOMPARE(Run(series, whole.Path()).Status, 0);
    {
        TChild program(Start(series, stopped.Path()));
        QVERIFY(program.Pid > 0);
        // Frames are drawn side by side and named as each is whole, not in their order.
        QTRY_VERIFY_WITH_TIMEOUT(QDir(stopped.Path()).entryList({"f??.png"}, QDir::Files).size() >= 4, 60000);
        QVERIFY(::kill(program.Pid, SIGTERM) == 0);
        const int status = program.Finish();
        QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    }
    const QStringList written = stopped.Entries();
    QVERIFY2(written.size() >= 4 && written.size() < 31, qPrintable(written.join(' ')));
    std::vector<ino_t> inodes;
    for (const QString &file : written) {
        struct stat status;
        QVERIFY(::stat(QFile::encodeName(stopped.File(file)).constData(), &status) == 0);
        inodes.push_back(status.st_ino);
    }
    const TRun run = Run(series + QStringList {"--skip-existing"}, stopped.Path());
    QCOMPARE(run.Err, QByteArray());
    QCOMPARE(run.Status, 0);
    QCOMPARE(FolderDifference(stopped.Path(), whole.Path()), QString());
    for (size_t i = 0; i < inodes.size(); ++i) {
        struct stat status;
        QVERIFY(::stat(QFile::encodeName(stopped.File(written[qsizetype(i)])).constData(), &status) == 0);
        QCOMPARE(status.st_ino, inodes[i]);
    }
}

void TestCliTargets::memoryDoesNotGrowWithTheCores_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("files");   // written, or frames in standard output's file
    const QStringList series {"-d", "10:100:10", "--size", "4096x4096"};   // 10 frames of 64 MiB of pixels each
    QTest::newRow("PNG, drawn in bands") << series + QStringList {"-o", "f%02d.png"} << 10;
    QTest::newRow("JPEG, drawn whole") << series + QStringList {"-o", "f%02d.jpg"} << 10;
    QTest::newRow("SVG") << series + QStringList {"-o", "f%02d.svg"} << 10;
    QTest::newRow("PDF") << series + QStringList {"-o", "f%02d.pdf"} << 10;
    QTest::newRow("PNG to standard output, frames waiting in order") << series + QStringList {"-o", "-", "--format=png"} << 10;
    // Each frame needs more than the budget: drawn alone, one after the other.
    QTest::newRow("JPEG frames larger than the budget") << QStringList {"-d", "10:20:10", "--size", "8192x8192", "-o", "f%d.jpg"} << 2;
}

// The same series, the program told of 2 and of 64 cores (a preloaded sched_getaffinity): the
// peak of its resident memory stays within 256 MB of the peak on 2, whatever the format, and the
// series ends, every frame written.
void TestCliTargets::memoryDoesNotGrowWithTheCores()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, files);
    const bool toStandardOutput = arguments.contains("-");
    long peaks[2] = {};
    for (const int cores : {2, 64}) {
        TScratch scratch;
        const QByteArrayList preload {"LD_PRELOAD=" CORES_PRELOAD, "PRELOAD_CORES=" + QByteArray::number(cores),
            "ASAN_OPTIONS=" + qgetenv("ASAN_OPTIONS") + ":verify_asan_link_order=0"};
        TChild program(Start(QStringList {EPITROCHOID_PATH} + arguments, scratch.Path(), preload,
            toStandardOutput ? QStringLiteral("stream") : QString()));
        QVERIFY(program.Pid > 0);
        rusage usage {};
        const int status = program.Finish(&usage);
        QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, qPrintable(QString::number(status)));
        if (toStandardOutput)
            QCOMPARE(Contents(scratch.File("stream")).count(QByteArray("IEND\xae\x42\x60\x82", 8)), files);
        else
            QCOMPARE(scratch.Entries().size(), files);
        peaks[cores == 64] = usage.ru_maxrss;   // in KiB
    }
    qInfo("peak resident memory on 2 cores %ld MB, on 64 cores %ld MB", peaks[0] / 1024, peaks[1] / 1024);
#if !defined(__SANITIZE_ADDRESS__)
    // (AddressSanitizer's allocator keeps freed memory aside to catch late uses: there the peak
    // says little about the program's own.)
    QVERIFY(peaks[1] - peaks[0] <= 256 * 1024);
#endif
}

void TestCliTargets::stalledStreamEndsOnTheSignal_data()
{
    QTest::addColumn<bool>("standardOutput");   // -o - into the pipe; else -o PIPE
    QTest::addColumn<int>("signal");
    for (const auto &[signal, name] : {std::pair {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}})
        for (const bool standardOutput : {false, true})
            QTest::addRow("%s, %s", standardOutput ? "-o - into a named pipe" : "-o a named pipe", name) << standardOutput << signal;
}

// A pipe whose reader keeps it open and never reads: the program waits, as cp does, and the
// signal ends it. Standard output, shared with the shell, is never made non-blocking.
void TestCliTargets::stalledStreamEndsOnTheSignal()
{
    QFETCH(bool, standardOutput);
    QFETCH(int, signal);
    TScratch scratch;
    const QByteArray fifo = QFile::encodeName(scratch.File("stall.png"));
    QVERIFY(::mkfifo(fifo.constData(), 0600) == 0);
    const int reader = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(reader >= 0);
    const auto closeReader = qScopeGuard([reader] { ::close(reader); });
    const QString write = QStringLiteral("'%1' --size 2000x2000 --format png").arg(EPITROCHOID_PATH);
    TChild program(Start({"bash", "-c", "exec " + write + (standardOutput ? " -o - > stall.png" : " -o stall.png")}, scratch.Path()));
    QVERIFY(program.Pid > 0);
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            int held = 0;
            return ::ioctl(reader, FIONREAD, &held) == 0 && held > 0 && held >= ::fcntl(reader, F_GETPIPE_SZ);
        }(),
        60000);
    if (standardOutput) {
        const int flags = DescriptionFlags(program.Pid, STDOUT_FILENO);
        QVERIFY(flags >= 0);
        QCOMPARE(flags & O_NONBLOCK, 0);
    }
    QVERIFY(::kill(program.Pid, signal) == 0);
    const int status = program.Finish();
    QVERIFY2(WIFSIGNALED(status), qPrintable(QString::number(status)));
    QCOMPARE(WTERMSIG(status), signal);
    QCOMPARE(scratch.Entries(), QStringList {"stall.png"});
    QCOMPARE(Type(scratch.File("stall.png")), mode_t(S_IFIFO));
}

void TestCliTargets::killedRunsLeaveNothingAfterARerun_data()
{
    AddTemporaryFileRows();
}

// Runs that replace the frames of a series, each killed by SIGKILL at a random moment (KILL_SEED
// replays one choice of moments): every frame is whole all along, at most one temporary file a
// frame is ever left, and the next whole run leaves none.
void TestCliTargets::killedRunsLeaveNothingAfterARerun()
{
    QFETCH(bool, named);
    TScratch scratch;
    const QByteArrayList extra = named ? WithoutNamelessFiles() : QByteArrayList();
    const QStringList series {EPITROCHOID_PATH, "-d", "10:15:1", "--size", "1200x1200", "-o", "f%d.png"};
    const QStringList frames {"f0.png", "f1.png", "f2.png", "f3.png", "f4.png", "f5.png"};
    const auto runWhole = [&] {
        TChild program(Start(series, scratch.Path(), extra));
        return program.Pid > 0 ? program.Finish() : -1;
    };
    QElapsedTimer whole;
    whole.start();
    QCOMPARE(runWhole(), 0);
    const int wholeMs = int(whole.elapsed());
    const quint32 seed = qEnvironmentVariableIsSet("KILL_SEED") ? quint32(qEnvironmentVariableIntValue("KILL_SEED"))
                                                                 : QRandomGenerator::system()->generate();
    qInfo("KILL_SEED=%u; a whole run takes %d ms", seed, wholeMs);
    QRandomGenerator random(seed);
    qsizetype mostLeft = 0;
    for (int run = 0; run < 20; ++run) {
        TChild program(Start(series, scratch.Path(), extra));
        QVERIFY(program.Pid > 0);
        QTest::qSleep(random.bounded(wholeMs));   // the moment, not a wait for something
        QVERIFY(::kill(program.Pid, SIGKILL) == 0);
        program.Finish();
        const QStringList left = QDir(scratch.Path()).entryList({"*.tmp"}, QDir::Files | QDir::Hidden | QDir::System);
        QVERIFY2(left.size() <= frames.size(), qPrintable(left.join(' ')));
        mostLeft = std::max(mostLeft, left.size());
        QCOMPARE(QDir(scratch.Path()).entryList({"*.png"}, QDir::Files), frames);
        for (const QString &frame : frames)
            QVERIFY2(Whole(scratch.File(frame)), qPrintable(frame));
    }
    qInfo("at most %lld temporary files left after a run killed", qlonglong(mostLeft));
    QCOMPARE(runWhole(), 0);
    QCOMPARE(scratch.Entries(), frames);
    for (const QString &frame : frames)
        QVERIFY2(Whole(scratch.File(frame)), qPrintable(frame));
}

void TestCliTargets::sameFileWrittenTwiceAtOnce_data()
{
    AddTemporaryFileRows();
}

// A job that a farm runs twice at once: the second waits for the first where they would meet;
// both end well, and the file is whole, with nothing beside it.
void TestCliTargets::sameFileWrittenTwiceAtOnce()
{
    QFETCH(bool, named);
    TScratch scratch;
    const QByteArrayList extra = named ? WithoutNamelessFiles() : QByteArrayList();
    const QStringList picture {EPITROCHOID_PATH, "--size", "3000x3000", "-o", "big.png"};
    {
        TChild first(Start(picture, scratch.Path(), extra));
        QCOMPARE(first.Finish(), 0);
    }
    TChild one(Start(picture, scratch.Path(), extra)), other(Start(picture, scratch.Path(), extra));
    QCOMPARE(one.Finish(), 0);
    QCOMPARE(other.Finish(), 0);
    QCOMPARE(scratch.Entries(), QStringList {"big.png"});
    QVERIFY(Whole(scratch.File("big.png")));
}

QTEST_GUILESS_MAIN(TestCliTargets)
#include "test_cli_targets.moc"
