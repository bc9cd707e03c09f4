// Printing from the real program under a real X server to a CUPS server of the test's own: Ctrl+P
// opens Qt's print dialog, the keyboard chooses in its 图片 tab, Enter prints, and the job the
// queue kept is rendered with poppler: a landscape page showing the screen's picture, fitted to
// the printable area or at its actual size, with or without its background.
#include "ImageCompare.h"
#include "PrintServer.h"
#include "ProgramSession.h"
#include "RunCommand.h"
#include "ScreenPicture.h"

#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <memory>

#include <unistd.h>

namespace {
constexpr QSize DrawingArea {546, 514};
// Qt gives the pages of a queue without a PPD, as the server's raw one is, margins of 10 pt all
// round: the printable area. In pixels at 96 per inch, as the pages are rendered.
constexpr double PrintableMargin = 10.0 * 96 / 72;

// The smallest rectangle holding every pixel of Image that Wanted picks; empty if none.
QRect Bounds(const QImage &Image, const std::function<bool(QRgb)> &Wanted)
{
    QRect bounds;
    for (int y = 0; y < Image.height(); ++y)
        for (int x = 0; x < Image.width(); ++x)
            if (Wanted(Image.pixel(x, y)))
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}
bool Dark(QRgb Pixel) { return qGray(Pixel) < 128; }
bool Black(QRgb Pixel) { return std::max({qRed(Pixel), qGreen(Pixel), qBlue(Pixel)}) < 100; }
bool Inked(QRgb Pixel) { return std::min({qRed(Pixel), qGreen(Pixel), qBlue(Pixel)}) < 200; }

// Where the picture belongs on a page of Page pixels: fitted into the printable area, centred,
// its aspect kept; or at 96 pixels per inch in the middle of the page.
QRectF PlaceOnPage(QSize Page, bool Fit)
{
    const QRectF page(QPointF(0, 0), QSizeF(Page));
    const QRectF area = Fit ? page.adjusted(PrintableMargin, PrintableMargin, -PrintableMargin, -PrintableMargin) : page;
    const QSizeF size = Fit ? QSizeF(DrawingArea).scaled(area.size(), Qt::KeepAspectRatio) : QSizeF(DrawingArea);
    return QRectF(area.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

// Whether each edge of Seen is within 2 pixels of Expected's: poppler rounds the page's size and
// the picture's edges to whole pixels.
bool NearlyAt(const QRect &Seen, const QRectF &Expected)
{
    const QRectF seen(Seen.topLeft(), QSizeF(Seen.size()));
    return std::abs(seen.left() - Expected.left()) <= 2 && std::abs(seen.right() - Expected.right()) <= 2
        && std::abs(seen.top() - Expected.top()) <= 2 && std::abs(seen.bottom() - Expected.bottom()) <= 2;
}
}   // namespace

class TestPrintX11 : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void printsWhatTheScreenShows();
    void optionsShowOnThePage_data();
    void optionsShowOnThePage();

private:
    // The print server, and the program printing to it with its first picture shown and the keyboard.
    void Start();
    // Ctrl+P, Keys pressed in the dialog's 图片 tab (the focus on 打印背景), Enter: the one page
    // printed, checked to be landscape and rendered at 96 per inch.
    void Print(const QStringList &Keys, QImage &Page);
    QImage DrawingAreaPixels() { return F->Client.grab({F->WindowRect.topLeft(), DrawingArea}); }

    QTemporaryDir Scratch;   // the program's home (no lpoptions of the machine's user) and the rendered pages
    std::unique_ptr<TPrintServer> Server;
    std::unique_ptr<TProgramSession> F;
};

void TestPrintX11::initTestCase()
{
    if (geteuid() != 0)
        QSKIP("cupsd runs as root only");
    if (QStandardPaths::findExecutable("cupsd", {"/usr/sbin"}).isEmpty())
        QSKIP("cupsd is not installed (cups-daemon)");
    for (const char *tool : {"pdftoppm", "pdfinfo"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            QSKIP("poppler-utils is not installed");
}

void TestPrintX11::cleanup()
{
    F.reset();
    Server.reset();
}

void TestPrintX11::Start()
{
    Server = std::make_unique<TPrintServer>();
    QVERIFY(Server->Start());
    F = std::make_unique<TProgramSession>();
    F->ExtraEnvironment.insert("CUPS_SERVER", Server->Socket());
    F->ExtraEnvironment.insert("HOME", Scratch.path());
    QVERIFY(F->StartWithKeyboard(false, [this] {
        return WaitUntilShown([this] { return DrawingAreaPixels(); }, ExpectedPicture({}), "first-picture");
    }));
}

void TestPrintX11::Print(const QStringList &Keys, QImage &Page)
{
    F->Client.key("Control_L+p");
    const unsigned long dialog = F->Client.waitForWindow("打印", 5000);
    QVERIFY2(dialog, "no print dialog appeared after Ctrl+P");
    QVERIFY(waitUntil([&] { return F->Client.hasFocus(dialog); }, 3000));
    // Its 选项(&O) >> button shows the dialog's tabs, clicking itself a moment after Alt+O: the
    // dialog growing says when.
    const int height = F->Client.geometry(dialog).height();
    F->Client.key("Alt_L+o");
    QVERIFY2(waitUntil([&] { return F->Client.geometry(dialog).height() > height; }, 3000), "the dialog's tabs did not show");
    // The focus starts on the printer list; three Tabs on is the tab bar, where Right goes to the
    // last tab, ours. Back on the printer list, Shift+Tab reaches the last of the focus chain,
    // where the widgets added to Qt's dialog are: 打印背景, the radio buttons before it.
    for (const QString &key : QStringList {"Tab", "Tab", "Tab", "Right", "Right", "Right", "Right", "Shift_L+Tab",
                                           "Shift_L+Tab", "Shift_L+Tab", "Shift_L+Tab"} + Keys)
        F->Client.key(key);
    F->Client.key("Return");
    QVERIFY2(Server->WaitForJobs(1, 20000), Server->Log().constData());
    QCOMPARE(Server->Jobs().size(), 1);
    const QString job = Server->Jobs().constFirst();

    QByteArray pdfinfo;
    QVERIFY(Run("pdfinfo", {job}, &pdfinfo));
    const QString info = QString::fromUtf8(pdfinfo);
    QVERIFY2(info.contains(QRegularExpression("Pages:\\s+1\n")), qPrintable(info));
    const QRegularExpressionMatch size = QRegularExpression("Page size:\\s+([\\d.]+) x ([\\d.]+) pts").match(info);
    QVERIFY2(size.hasMatch(), qPrintable(info));
    QVERIFY2(size.captured(1).toDouble() > size.captured(2).toDouble(), "the page is not landscape");
    const QString base = Scratch.filePath("page");
    QVERIFY(Run("pdftoppm", {"-r", "96", "-png", "-singlefile", job, base}));
    Page = QImage(base + ".png").convertToFormat(QImage::Format_RGB32);
    QVERIFY(!Page.isNull());
}

// At its actual size the printed picture is the screen's, but for the dots' phase (see
// ImageCompare.h) and the picture's edges falling between pixels: blurred over 3 x 3, under 1%
// of the pixels differ by 64 or more in a channel, and none by 160.
void TestPrintX11::printsWhatTheScreenShows()
{
    Start();
    if (QTest::currentTestFailed())
        return;
    const QImage screen = DrawingAreaPixels();
    QImage page;
    // Shift+Tab from 打印背景 reaches one of the radio buttons (Qt chooses which): Down then
    // space checks 实际大小 from either.
    Print({"Shift_L+Tab", "Down", "space"}, page);
    if (QTest::currentTestFailed())
        return;
    const QRect picture = Bounds(page, Dark);
    QVERIFY2(NearlyAt(picture, PlaceOnPage(page.size(), false)), qPrintable(QDebug::toString(picture)));
    const QImage printed = page.copy(QRect(picture.topLeft(), DrawingArea));
    const QImage blurredPrinted = BoxBlurred(printed), blurredScreen = BoxBlurred(screen);
    const int differing = Differing(blurredPrinted, blurredScreen, 64);
    qInfo("%d pixels differ by 64 or more after a 3 x 3 box blur", differing);
    if (differing >= screen.width() * screen.height() / 100 || Differing(blurredPrinted, blurredScreen, 160) > 0) {
        printed.save("printed.png");
        screen.save("screen.png");
        QFAIL("the printed picture is not the screen's; see printed.png and screen.png");
    }
}

void TestPrintX11::optionsShowOnThePage_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<bool>("fit");
    QTest::addColumn<bool>("background");
    QTest::newRow("适合页面, the default") << QStringList() << true << true;
    QTest::newRow("实际大小") << QStringList {"Shift_L+Tab", "Down", "space"} << false << true;
    QTest::newRow("without 打印背景") << QStringList {"space"} << true << false;
}

// The black background fills the picture's place on the page: fitted, it touches two opposite
// sides of the printable area; at its actual size it is 546 x 514 at 96 per inch, in the middle.
// Without it nothing on the page is black, and the curve alone is printed, within that place.
void TestPrintX11::optionsShowOnThePage()
{
    QFETCH(QStringList, keys);
    QFETCH(bool, fit);
    QFETCH(bool, background);
    Start();
    if (QTest::currentTestFailed())
        return;
    QImage page;
    Print(keys, page);
    if (QTest::currentTestFailed())
        return;
    const QRectF place = PlaceOnPage(page.size(), fit);
    const QString where = QStringLiteral("expected at %1 on a page of %2")
                              .arg(QDebug::toString(place), QDebug::toString(page.size()));
    if (background) {
        const QRect picture = Bounds(page, Dark);
        QVERIFY2(NearlyAt(picture, place), qPrintable(QDebug::toString(picture) + ", " + where));
    } else {
        QVERIFY2(Bounds(page, Black).isEmpty(), qPrintable(QDebug::toString(Bounds(page, Black))));
        const QRect curve = Bounds(page, Inked);
        QVERIFY2(!curve.isEmpty() && place.adjusted(-2, -2, 2, 2).contains(QRectF(curve)),
            qPrintable(QDebug::toString(curve) + ", " + where));
    }
}

QTEST_GUILESS_MAIN(TestPrintX11)
#include "test_print_x11.moc"
