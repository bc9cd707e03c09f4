/*
 * Prints the picture of a paint box and previews its page, through two actions added to that box.
 * Print() and Preview() each build a fresh dialog around one shared QPrinter, which Printer()
 * creates and prepares, and both dialogs end in PaintPage(). The print dialog stores its options
 * in members when it is accepted, and the preview draws with the same members. The enabled state
 * of the actions doubles as the precondition: Print() and Preview() return at once while their
 * action is disabled.
 */
#include "PrintCommands.h"

#include "Application.h"
#include "Commands.h"
#include "Dialogs.h"
#include "PaintBox.h"
#include "PictureSource.h"
#include "PictureText.h"

#include <QAction>
#include <QCheckBox>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QRadioButton>
#include <QVBoxLayout>

TPrintCommands::TPrintCommands(TPaintBox &Box, std::function<TSettings()> ShownSettings)
    : QObject(&Box)
    , PrintAction(NewCommand(this, QStringLiteral("打印…"), QKeySequence::Print))
    , PreviewAction(NewCommand(this, QStringLiteral("打印预览…"), {}))
    , FBox(Box)
    , FShownSettings(std::move(ShownSettings))
{
    connect(PrintAction, &QAction::triggered, this, [this] { Raise([this](TObject *) { Print(); }, this); });
    connect(PreviewAction, &QAction::triggered, this, [this] { Raise([this](TObject *) { Preview(); }, this); });
    Box.addActions({PrintAction, PreviewAction});
    connect(&Box, &TPaintBox::PictureDrawn, this, &TPrintCommands::EnableActions);
    // PictureDrawn reports only later draws, so the first state is set here.
    EnableActions();
}

TPrintCommands::~TPrintCommands() = default;

QPrintDialog *TPrintCommands::Dialog() const
{
    // Null before the first Print() and again once the closed dialog has deleted itself, because
    // FDialog is a QPointer.
    return FDialog;
}

QPrintPreviewDialog *TPrintCommands::PreviewDialog() const
{
    return FPreview;
}

void TPrintCommands::EnableActions()
{
    const bool hasPicture = FBox.HasPicture() && FBox.width() > 0 && FBox.height() > 0;
    PrintAction->setEnabled(hasPicture);
    PreviewAction->setEnabled(hasPicture);
}

QPrinter &TPrintCommands::Printer()
{
    // Created on first use and then kept, so both dialogs work on the same printer settings.
    if (!FPrinter)
        FPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
    // Set again on each call, because the box may have been resized; a square picture, say 300 x
    // 300, gets portrait.
    FPrinter->setPageOrientation(FBox.width() > FBox.height() ? QPageLayout::Landscape : QPageLayout::Portrait);
    // The job's name in the print queue and the title of a PDF: the picture's title, as in a saved
    // file.
    FPrinter->setDocName(PictureTitle());
    return *FPrinter;
}

void TPrintCommands::PaintPage(QPrinter &Printer) const
{
    // A copy, so blanking the background below affects only the page.
    TSettings settings = FShownSettings();
    if (!FBackground)
        settings.BackgroundColor = 0x00000000;   // leave the paper blank where the background was
    const TPictureSource source = PictureSource(settings, FBox.size());
    QPainter painter;
    if (!painter.begin(&Printer)) {
        auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("无法打印图片"),
            QStringLiteral("无法打印图片：无法使用打印机“%1”").arg(Printer.printerName().isEmpty() ? Printer.outputFileName() : Printer.printerName()),
            QMessageBox::Ok, FBox.window());
        box->setAttribute(Qt::WA_DeleteOnClose);
        ReturnToWindowOnClose(*box);
        box->open();
        return;
    }
    // The painter's origin is the top-left corner of the printable area.
    const QRectF area(QPointF(0, 0), Printer.pageLayout().paintRectPixels(Printer.resolution()).size());
    // The scale is device dots per logical pixel: at 1200 dpi it is 12.5. Dividing by 96.0 rather
    // than 96 keeps the fraction.
    PaintPictureOnPage(painter, source, area, Printer.resolution() / 96.0,
        FFit ? TPagePlacement::Fitted : TPagePlacement::Centred);
    painter.end();
}

void TPrintCommands::Print()
{
    if (!PrintAction->isEnabled())
        return;
    // Creates a new dialog each time, because Qt keeps the options tab only for the first dialog
    // it was added to.
    delete FDialog;
    // Calling Printer() here gives the dialog the current picture's orientation and title.
    FDialog = new QPrintDialog(&Printer(), FBox.window());
    FDialog->setWindowTitle(QStringLiteral("打印"));
    FDialog->setAccessibleName(QStringLiteral("打印"));
    FDialog->setAttribute(Qt::WA_DeleteOnClose);
    auto *options = new QWidget;
    // Qt uses the widget's window title as the tab's label.
    options->setWindowTitle(QStringLiteral("图片"));
    auto *layout = new QVBoxLayout(options);
    // Radio buttons with the same parent exclude each other, so reading this one alone tells which
    // is chosen.
    auto *fitToPage = new QRadioButton(QStringLiteral("适合页面"), options);
    fitToPage->setObjectName(QStringLiteral("FitToPage"));
    auto *actualSize = new QRadioButton(QStringLiteral("实际大小"), options);
    actualSize->setObjectName(QStringLiteral("ActualSize"));
    auto *printBackground = new QCheckBox(QStringLiteral("打印背景"), options);
    printBackground->setObjectName(QStringLiteral("PrintBackground"));
    (FFit ? fitToPage : actualSize)->setChecked(true);
    printBackground->setChecked(FBackground);
    layout->addWidget(fitToPage);
    layout->addWidget(actualSize);
    layout->addWidget(printBackground);
    layout->addStretch();
    FDialog->setOptionTabs({options});
    ReturnToWindowOnClose(*FDialog);
    // The tab's widgets live as long as the dialog, which still exists when accepted is emitted.
    connect(FDialog, &QDialog::accepted, this, [this, fitToPage, printBackground] {
        // Stored only on acceptance, so cancelling keeps the earlier options, and before
        // PaintPage(), which reads them.
        FFit = fitToPage->isChecked();
        FBackground = printBackground->isChecked();
        // Uses *FPrinter, since Printer() would reset an orientation chosen in the dialog.
        PaintPage(*FPrinter);
    });
    // open(), not exec(): window-modal without a nested event loop.
    FDialog->open();
}

void TPrintCommands::Preview()
{
    if (!PreviewAction->isEnabled())
        return;
    delete FPreview;
    FPreview = new QPrintPreviewDialog(&Printer(), FBox.window());
    FPreview->setWindowTitle(QStringLiteral("打印预览"));
    FPreview->setAccessibleName(QStringLiteral("打印预览"));
    FPreview->setAttribute(Qt::WA_DeleteOnClose);
    // Qt emits this whenever the preview needs its pages again, so each pass must draw the
    // complete page.
    connect(FPreview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter *Printer) { PaintPage(*Printer); });
    ReturnToWindowOnClose(*FPreview);
    FPreview->open();
}
