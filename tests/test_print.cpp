// Printing on Qt's offscreen platform: the commands, the print dialog with the picture's options,
// and the page each option makes, printed to a PDF file and read back with poppler's renderer.
// (test_print_x11 prints through a CUPS server to a queue.)
#include "SaveFixture.h"
#include "PictureText.h"
#include "PrintCommands.h"
#include "TestMain.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {
// The first page of a PDF rendered by poppler at a resolution; null without poppler.
QImage Rendered(const QString &Pdf, int Dpi)
{
    QProcess render;
    render.start("pdftoppm", {"-r", QString::number(Dpi), "-png", "-singlefile", Pdf, Pdf + "-page"});
    if (!render.waitForFinished(30000) || render.exitCode() != 0)
        return {};
    return QImage(Pdf + "-page.png").convertToFormat(QImage::Format_RGB32);
}

// The bounds of the pixels darker than mid grey.
QRect Dark(const QImage &Page)
{
    QRect dark;
    for (int y = 0; y < Page.height(); ++y)
        for (int x = 0; x < Page.width(); ++x)
            if (qGray(Page.pixel(x, y)) < 128)
                dark |= QRect(x, y, 1, 1);
    return dark;
}
}   // namespace

class TestPrint : public QObject {
    Q_OBJECT
private slots:
    void commandsAndTheirDialog();
    void optionsMakeThePage_data();
    void optionsMakeThePage();
    void previewShowsThePage();
    void jobIsNamedAfterThePicture_data();
    void jobIsNamedAfterThePicture();
};

void TestPrint::commandsAndTheirDialog()
{
    TForm1 form;
    form.Timer1->SetInterval(0);
    form.show();
    TPrintCommands &commands = *form.PrintCommands;
    QCOMPARE(commands.PrintAction->text(), "打印…");
    QCOMPARE(commands.PrintAction->shortcut(), QKeySequence(QKeySequence::Print));
    QCOMPARE(commands.PreviewAction->text(), "打印预览…");
    QVERIFY(!commands.PrintAction->isEnabled());   // nothing to print before the first picture
    form.Button2Click(nullptr);
    QVERIFY(commands.PrintAction->isEnabled() && commands.PreviewAction->isEnabled());
    commands.PrintAction->trigger();
    QPrintDialog *dialog = commands.Dialog();
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(dialog->windowTitle(), "打印");
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    // The picture is wider than tall: a landscape page.
    QCOMPARE(dialog->printer()->pageLayout().orientation(), QPageLayout::Landscape);
    QVERIFY(dialog->findChild<QRadioButton *>("FitToPage")->isChecked());
    QVERIFY(!dialog->findChild<QRadioButton *>("ActualSize")->isChecked());
    QVERIFY(dialog->findChild<QCheckBox *>("PrintBackground")->isChecked());
    QCOMPARE(dialog->findChild<QRadioButton *>("FitToPage")->parentWidget()->windowTitle(), "图片");
    dialog->reject();
}

void TestPrint::optionsMakeThePage_data()
{
    QTest::addColumn<bool>("fit");
    QTest::addColumn<bool>("background");
    QTest::newRow("fit to the page") << true << true;
    QTest::newRow("actual size") << false << true;
    QTest::newRow("no background") << true << false;
}

// Printed to a PDF on A4 and rendered at 96 per inch: fitted, the black background reaches two
// opposite sides of the printable area and is centred between the others; at its actual size it
// is the drawing area's 546 x 514 pixels, centred; without its background the paper stays white
// and only the curve's dots are dark.
void TestPrint::optionsMakeThePage()
{
    QFETCH(bool, fit);
    QFETCH(bool, background);
    TSaveFixture f;
    QTemporaryDir folder;
    f.Form.PrintCommands->PrintAction->trigger();
    QPrintDialog *dialog = f.Form.PrintCommands->Dialog();
    QVERIFY(dialog);
    dialog->findChild<QRadioButton *>(fit ? "FitToPage" : "ActualSize")->setChecked(true);
    dialog->findChild<QCheckBox *>("PrintBackground")->setChecked(background);
    // With no print server, the dialog prints to a PDF file, named here.
    const QString pdf = folder.filePath("page.pdf");
    auto *name = dialog->findChild<QLineEdit *>("filename");
    QVERIFY(name);
    name->setText(pdf);
    QPrinter &printer = *dialog->printer();
    dialog->accept();
    QVERIFY(!MessageBox(f.Form));
    const QImage page = Rendered(pdf, 96);
    if (page.isNull())
        QSKIP("poppler-utils is not installed");
    QVERIFY(page.width() > page.height());
    const QRect dark = Dark(page);
    const QRect printable = printer.pageLayout().paintRectPixels(96);
    const QString where = QStringLiteral("dark %1,%2 %3x%4 in %5x%6").arg(dark.x()).arg(dark.y()).arg(dark.width())
                              .arg(dark.height()).arg(page.width()).arg(page.height());
    if (!background) {
        // Only dots: far fewer dark pixels than the picture's area.
        int count = 0;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x)
                count += qGray(page.pixel(x, y)) < 128;
        QVERIFY2(count < dark.width() * dark.height() / 4, qPrintable(where));
        return;
    }
    if (fit) {
        QVERIFY2(std::abs(dark.height() - printable.height()) <= 2, qPrintable(where));
        QVERIFY2(std::abs(dark.center().x() - printable.center().x()) <= 2, qPrintable(where));
    } else {
        QVERIFY2(std::abs(dark.width() - 546) <= 1 && std::abs(dark.height() - 514) <= 1, qPrintable(where));
        QVERIFY2(std::abs(dark.center().x() - printable.center().x()) <= 2
                && std::abs(dark.center().y() - printable.center().y()) <= 2,
            qPrintable(where));
    }
}

void TestPrint::previewShowsThePage()
{
    TSaveFixture f;
    f.Form.PrintCommands->PreviewAction->trigger();
    QPrintPreviewDialog *preview = f.Form.PrintCommands->PreviewDialog();
    QVERIFY(preview && preview->isVisible());
    QCOMPARE(preview->windowTitle(), "打印预览");
    QCOMPARE(preview->printer()->pageLayout().orientation(), QPageLayout::Landscape);
    preview->close();
}

void TestPrint::jobIsNamedAfterThePicture_data()
{
    QTest::addColumn<bool>("preview");
    QTest::newRow("printed to a PDF") << false;
    QTest::newRow("previewed") << true;
}

// The print queue shows the job, and a PDF printed is titled, with the picture's title, as a
// saved picture is.
void TestPrint::jobIsNamedAfterThePicture()
{
    QFETCH(bool, preview);
    TSaveFixture f;
    TPrintCommands &commands = *f.Form.PrintCommands;
    QDialog *dialog = nullptr;
    QPrinter *printer = nullptr;
    if (preview) {
        commands.PreviewAction->trigger();
        dialog = commands.PreviewDialog();
        printer = commands.PreviewDialog()->printer();
    } else {
        commands.PrintAction->trigger();
        dialog = commands.Dialog();
        printer = commands.Dialog()->printer();
    }
    QVERIFY(dialog && printer);
    QCOMPARE(printer->docName(), PictureTitle());
    if (preview) {
        dialog->close();
        return;
    }
    QTemporaryDir folder;
    const QString pdf = folder.filePath("page.pdf");
    dialog->findChild<QLineEdit *>("filename")->setText(pdf);
    dialog->accept();
    QProcess info;
    info.start("pdfinfo", {pdf});
    if (!info.waitForFinished(30000))
        QSKIP("poppler-utils is not installed");
    QVERIFY2(QString::fromUtf8(info.readAllStandardOutput()).contains(QRegularExpression("Title: +" + PictureTitle())),
        qPrintable(pdf));
}

APPLICATION_TEST_MAIN(TestPrint)
#include "test_print.moc"
