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

// Printing the picture: "打印…" (Ctrl+P) opens Qt's print dialog, window-modal, with a tab "图片"
// of options: fit to the page (as large as the printable area allows, centred, its aspect kept)
// or its actual size (a logical pixel a 96th of an inch, centred), and whether the background is
// printed. "打印预览…" shows the same page, and prints from there. The page is landscape when the
// picture is wider. The picture is drawn by the same calls as the screen, onto the printer: its
// lines stay vector and its dots dots at any resolution. Both commands sit in the drawing area's
// context menu after the saving ones, and are enabled while it shows a picture.
class TPrintCommands : public QObject {
public:
    TPrintCommands(TPaintBox &Box, std::function<TSettings()> ShownSettings);
    ~TPrintCommands() override;

    QAction *const PrintAction;
    QAction *const PreviewAction;

    void Print();
    void Preview();
    // The dialogs while they are open (or were last opened), for tests.
    QPrintDialog *Dialog() const;
    QPrintPreviewDialog *PreviewDialog() const;

    // The picture on the printer's page, with the options chosen.
    void PaintPage(QPrinter &Printer) const;

private:
    void EnableActions();
    // The printer, its orientation the picture's.
    QPrinter &Printer();

    TPaintBox &FBox;
    const std::function<TSettings()> FShownSettings;
    std::unique_ptr<QPrinter> FPrinter;
    QPointer<QPrintDialog> FDialog;
    QPointer<QPrintPreviewDialog> FPreview;
    // The options chosen last, which the next dialog and the preview take.
    bool FFit = true;
    bool FBackground = true;
};
