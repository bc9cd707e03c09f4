// Opening a saved picture in the real program under a real X server: a picture with typed values,
// the grid on and another curve colour is saved as PNG, JPEG and SVG through the file dialog, and
// its settings record copied as text with Ctrl+Shift+C is read back with xclip; a fresh program
// opens each picture from its command line, through Ctrl+O, and by Ctrl+V of the SVG, the JPEG or
// the record as text that xclip serves, and is given the same settings as options. The drawing
// area then equals the saved picture pixel for pixel, the value labels read the saved values, and
// one Ctrl+Z gives back the first picture. The dialog, closed by Enter right after the name is
// typed, leaves nothing on the screen, with or without a window manager, and the next key goes to
// the window.
#include "PictureReader.h"
#include "PictureSamples.h"
#include "ProgramSession.h"
#include "ScreenPicture.h"
#include "SettingsRecord.h"

#include <QHash>
#include <QPainter>
#include <QTest>

#include <memory>

namespace {
constexpr QSize DrawingArea {546, 514};
// The value labels beside the sliders, in the panel, above the sliders' focus frames.
constexpr QRect ValueLabels[] {{64, 24, 100, 15}, {64, 72, 100, 15}, {64, 120, 100, 15}};
constexpr TAlphaColor CurveColour = 0xFF20B2AA;

// What the clipboard of the session's X server holds as Type (its text by default), read with
// xclip; empty if nothing could be read.
QByteArray ClipboardHolds(const XServer &Server, const QString &Type = {})
{
    QProcess xclip;
    xclip.setProcessEnvironment(Server.environment());
    QStringList arguments {"-o", "-selection", "clipboard"};
    if (!Type.isEmpty())
        arguments << "-t" << Type;
    xclip.start("xclip", arguments);
    if (!xclip.waitForFinished(10000) || xclip.exitStatus() != QProcess::NormalExit || xclip.exitCode() != 0)
        return {};
    return xclip.readAllStandardOutput();
}

// What is saved: the settings of the picture opened at first, then values typed.
TPicture Saved()
{
    TPicture picture;
    picture.a = 12.5;
    picture.b = double(37.5f) / 100;
    picture.c = double(25.25f) / 10;
    picture.ShowGrid = true;
    picture.CurveColor = CurveColour;
    return picture;
}
}   // namespace

class TestOpenX11 : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void copiesTheSettingsAsText();
    void opensTheSavedPicture_data();
    void opensTheSavedPicture();
    void dialogLeavesNothingBehind_data();
    void dialogLeavesNothingBehind();

private:
    bool Start(const QStringList &Arguments, const TPicture &Picture, const char *Name);
    QImage DrawingAreaPixels() { return F->Client.grab({F->WindowRect.topLeft(), DrawingArea}); }
    // The three value labels' pixels, side by side.
    QImage Labels()
    {
        QImage labels(3 * 100, 15, QImage::Format_RGB32);
        QPainter painter(&labels);
        for (int i = 0; i < 3; ++i)
            painter.drawImage(
                i * 100, 0, F->Client.grab(ValueLabels[i].translated(F->WindowRect.topLeft() + QPoint(546, 0))));
        return labels;
    }
    std::unique_ptr<QTemporaryDir> Home;   // the programs' home, where the files go
    std::unique_ptr<TProgramSession> F;
    QImage SavedLabels;
};

bool TestOpenX11::Start(const QStringList &Arguments, const TPicture &Picture, const char *Name)
{
    F = std::make_unique<TProgramSession>();
    F->Arguments = Arguments;
    if (!F->Start() || !WaitUntilShown([this] { return DrawingAreaPixels(); }, ExpectedPicture(Picture), Name))
        return false;
    // The window active, as a window manager makes a new one; the first slider has the focus.
    F->Client.click(F->WindowRect.topLeft() + QPoint(20, 20));
    return waitUntil([&] { return F->Client.hasFocus(F->Window); }, 3000);
}

void TestOpenX11::initTestCase()
{
    Home = std::make_unique<QTemporaryDir>();
    qputenv("HOME", Home->path().toLocal8Bit());
    qunsetenv("XDG_CONFIG_HOME");
    // The grid and the colour come from a picture opened at start; the values are typed.
    TSettings start;
    start.Grid = true;
    start.CurveColor = CurveColour;
    start.Distance = 25.25f;
    QFile file(Home->filePath("start.svg"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(Samples::SvgWithRecord(SettingsRecord(start)));
    file.close();
    TPicture opened;
    opened.ShowGrid = true;
    opened.CurveColor = CurveColour;
    opened.c = Saved().c;
    QVERIFY(Start({file.fileName()}, opened, "start"));
    for (int i = 0; i < 2; ++i) {
        const QPoint label = F->WindowRect.topLeft() + QPoint(546, 0) + ValueLabels[i].center();
        F->Client.click(label);
        F->Client.click(label);
        F->Type(QStringList {"12.5", "37.5"}[i]);
        F->Client.key("Return");
        QTest::qWait(300);   // as a user takes a moment between values
    }
    QVERIFY(WaitUntilShown([this] { return DrawingAreaPixels(); }, ExpectedPicture(Saved()), "typed"));

    // The dialog's first type is PNG as on screen, its last SVG; a .jpg name says JPEG.
    for (const auto &[name, downs] :
        {std::pair {QStringLiteral("star.png"), 0}, {QStringLiteral("star.jpg"), 0}, {QStringLiteral("star.svg"), 3}}) {
        F->Client.click(F->WindowRect.topLeft() + QPoint(20, 20));
        // Without a window manager, the value editor leaves the window without the X input
        // focus: a click gives it back, as Start does.
        QVERIFY(waitUntil([&] { return F->Client.hasFocus(F->Window); }, 3000));
        const unsigned long dialog = F->SaveThroughDialog(downs, name);
        QVERIFY(dialog);
        QVERIFY(waitUntil([&] { return QFileInfo::exists(Home->filePath(name)); }, 10000));
        QVERIFY(waitUntil([&] { return !F->Client.isViewable(dialog); }, 3000));
    }
    QCOMPARE(QImage(Home->filePath("star.png")).convertToFormat(QImage::Format_RGB32), ExpectedPicture(Saved()));
    // The record alone, as "复制设置" copies it (with the window's drawing area) and as it is shared.
    const TReadResult saved = ReadPictureFile(Home->filePath("star.png"));
    QVERIFY(saved.Settings && saved.DrawingSize);
    QFile record(Home->filePath("star.json"));
    QVERIFY(record.open(QIODevice::WriteOnly)
        && record.write(SettingsRecord(*saved.Settings, *saved.DrawingSize) + '\n') > 0);
    record.close();
    SavedLabels = Labels();
    QVERIFY(F->ClosesCleanly());
}

void TestOpenX11::cleanupTestCase()
{
    F.reset();
    Home.reset();
}

// Ctrl+Shift+C: the clipboard holds the record of the picture shown as text, and nothing else.
void TestOpenX11::copiesTheSettingsAsText()
{
    QVERIFY(Start({Home->filePath("star.svg")}, Saved(), "opened"));
    QFile record(Home->filePath("star.json"));
    QVERIFY(record.open(QIODevice::ReadOnly));
    const QByteArray expected = record.readAll().trimmed();
    F->Client.key("Control_L+Shift_L+c");
    QVERIFY(waitUntil([&] { return ClipboardHolds(F->Server) == expected; }, 10000));
    const QList<QByteArray> targets = ClipboardHolds(F->Server, "TARGETS").split('\n');
    QVERIFY(targets.contains("UTF8_STRING"));
    QVERIFY2(
        !targets.contains("image/png") && !targets.contains("image/svg+xml"), ClipboardHolds(F->Server, "TARGETS"));
    QVERIFY(F->ClosesCleanly());
}

void TestOpenX11::opensTheSavedPicture_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("file");
    QTest::newRow("command line, PNG") << "command line"
                                       << "star.png";
    QTest::newRow("command line, SVG") << "command line"
                                       << "star.svg";
    QTest::newRow("command line, JPEG") << "command line"
                                        << "star.jpg";
    // The settings as options, alone and over a file's.
    QTest::newRow("options") << "options" << QString();
    QTest::newRow("options over start.svg") << "options" << "start.svg";
    QTest::newRow("Ctrl+O, PNG") << "Ctrl+O"
                                 << "star.png";
    QTest::newRow("Ctrl+O, SVG") << "Ctrl+O"
                                 << "star.svg";
    QTest::newRow("Ctrl+V of the SVG from xclip") << "Ctrl+V"
                                                  << "star.svg";
    QTest::newRow("Ctrl+V of the JPEG from xclip") << "Ctrl+V"
                                                   << "star.jpg";
    QTest::newRow("Ctrl+V of the record as text from xclip") << "Ctrl+V"
                                                             << "star.json";
}

void TestOpenX11::opensTheSavedPicture()
{
    QFETCH(QString, how);
    QFETCH(QString, file);
    const QString path = Home->filePath(file);
    if (how == "command line") {
        QVERIFY(Start({path}, Saved(), "opened"));
    } else if (how == "options") {
        const QStringList start = file.isEmpty()
            ? QStringList {"--grid", "--curve-color=#20b2aa", "-d", "25.25"}
            : QStringList {path};
        QVERIFY(Start(start + QStringList {"-x", "12.5", "--y-value=37.5"}, Saved(), "opened"));
    } else {
        QVERIFY(Start({}, {}, "first-picture"));
        QProcess xclip;
        if (how == "Ctrl+O") {
            QVERIFY(F->OpenThroughDialog(file));
        } else {
            // Another client owns the clipboard, as a vector editor, a photo viewer or a chat
            // program would; the record as plain text (UTF8_STRING).
            const QString type = file.endsWith(".svg") ? "image/svg+xml"
                : file.endsWith(".jpg")                ? "image/jpeg"
                                                       : "UTF8_STRING";
            xclip.setProcessEnvironment(F->Server.environment());
            xclip.start("xclip", {"-quiet", "-selection", "clipboard", "-t", type, "-i", path});
            QVERIFY(xclip.waitForStarted());
            QVERIFY(waitUntil(
                [&] { return ClipboardHolds(F->Server, "TARGETS").split('\n').contains(type.toUtf8()); }, 10000));
            F->Client.key("Control_L+v");
        }
        QVERIFY(WaitUntilShown([this] { return DrawingAreaPixels(); }, ExpectedPicture(Saved()), "opened"));
        stopProcess(xclip);
    }
    QCOMPARE(DrawingAreaPixels(), QImage(Home->filePath("star.png")).convertToFormat(QImage::Format_RGB32));
    QVERIFY(waitUntil([&] { return Labels() == SavedLabels; }, 3000));

    F->Client.key("Control_L+z");
    QVERIFY(WaitUntilShown([this] { return DrawingAreaPixels(); }, ExpectedPicture({}), "undone"));
    QVERIFY(F->ClosesCleanly());
}

void TestOpenX11::dialogLeavesNothingBehind_data()
{
    QTest::addColumn<bool>("windowManager");
    QTest::newRow("without a window manager") << false;
    QTest::newRow("under openbox") << true;
}

// The name of a file that is there, typed at once and Enter: the dialog and its completion list
// go, and the next key goes to the window: Ctrl+Z undoes the opening.
void TestOpenX11::dialogLeavesNothingBehind()
{
    QFETCH(bool, windowManager);
    F = std::make_unique<TProgramSession>();
    QVERIFY(F->StartWithKeyboard(windowManager,
        [this] { return WaitUntilShown([this] { return DrawingAreaPixels(); }, ExpectedPicture({}), "first-picture"); }));
    const QImage labels = Labels();

    const unsigned long dialog = F->OpenThroughDialog("star.svg");
    QVERIFY(dialog);
    QVERIFY(WaitUntilShown([this] { return DrawingAreaPixels(); }, ExpectedPicture(Saved()), "opened"));
    QVERIFY(waitUntil([&] { return !F->Client.isViewable(dialog); }, 3000));

    F->Client.key("Control_L+z");
    QVERIFY(WaitUntilShown([this] { return DrawingAreaPixels(); }, ExpectedPicture({}), "undone"));
    QVERIFY(waitUntil([&] { return Labels() == labels; }, 3000));
    QVERIFY(F->OnlyTheWindowShows(windowManager ? "opened-under-openbox" : "opened"));
    QVERIFY(F->ClosesCleanly());
}

QTEST_GUILESS_MAIN(TestOpenX11)
#include "test_open_x11.moc"
