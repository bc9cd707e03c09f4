#pragma once

#include "Settings.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QAction;
class QPrintDialog;
class QPrintPreviewDialog;
class QPrinter;
class TPaintBox;

// Printing the picture: "打印…" (Ctrl+P) opens Qt's print dialog, window-modal, with an extra tab
// "图片" of options: fit to the page (as large as the printable area allows, centred, keeping the
// aspect ratio) or actual size (one logical pixel is a 96th of an inch, centred), and whether the
// background is printed. "打印预览…" shows the same page and can print from there. The page is in
// landscape when the picture is wider than high. The picture is drawn on the printer with the same
// calls that draw it on the screen, so its lines stay vectors and its dots stay dots at any
// resolution. Both commands are in the drawing area's context menu after the save commands, and
// are enabled while it shows a picture.
class TPrintCommands : public QObject {
public:
    TPrintCommands(TPaintBox &Box, std::function<TSettings()> ShownSettings);
    ~TPrintCommands() override;

    QAction *const PrintAction;
    QAction *const PreviewAction;

    void Print();
    void Preview();
    // The dialogs while they are open (or the ones last opened), for tests.
    QPrintDialog *Dialog() const;
    QPrintPreviewDialog *PreviewDialog() const;

    // Paints the picture on the printer's page, with the chosen options.
    void PaintPage(QPrinter &Printer) const;

private:
    void EnableActions();
    // The printer, with its orientation set to suit the picture.
    QPrinter &Printer();

    TPaintBox &FBox;
    const std::function<TSettings()> FShownSettings;
    std::unique_ptr<QPrinter> FPrinter;
    QPointer<QPrintDialog> FDialog;
    QPointer<QPrintPreviewDialog> FPreview;
    // The options chosen last, which the next dialog and the preview start with.
    bool FFit = true;
    bool FBackground = true;
};
