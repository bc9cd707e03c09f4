#pragma once

#include "SavePicture.h"
#include "Settings.h"

#include <QFutureWatcher>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QAction;
class QFileDialog;
class QProgressDialog;
class QSemaphore;
class QTimer;
class TLastFolder;
class TPaintBox;

// Copying and saving the picture: "复制图片" (Ctrl+C) puts it on the clipboard, "复制设置"
// (Ctrl+Shift+C) puts its settings record there as text, and "图片另存为…" (Ctrl+S) saves it as PNG
// at the screen's size or at twice or four times that size, as SVG, as SVG for a pen plotter or a
// cutter, as PDF, or as JPEG, BMP, WebP or TIFF at the screen's size (those the system can write).
// The commands are in the drawing area's context menu and work wherever the focus is in the
// window. All are disabled while there is no picture; copying the picture and saving are also
// disabled while a save runs.
//
// A save runs on a worker thread: meanwhile the window repaints and every control works (the save
// keeps the picture as it was when the save was started), and the cursor over the window shows
// busy. A save that takes more than half a second shows its progress, with 取消, in a separate
// window that does not block the main one.
class TPictureCommands : public QObject {
public:
    // The file types offered by the dialog, in its order (a type the system cannot write is left
    // out).
    enum TFileType { PngAsOnScreen, PngTwice, PngFourTimes, Svg, PlotterSvg, Pdf, Jpeg, Bmp, Webp, Tiff };

    // The commands copy and save the picture shown in the paint box; ShownSettings returns its
    // settings as the last redraw drew them (a colour picked since then appears at the next
    // redraw, here too). The commands are in the paint box's context menu and are enabled while it
    // shows a picture. The dialog starts in LastFolder, and saving a picture updates it.
    TPictureCommands(TPaintBox &Box, std::function<TSettings()> ShownSettings, TLastFolder &LastFolder);
    // Cancels a save that is still running and waits for it (at most TApplication::EndingWaitMs),
    // so that no partial file is left.
    ~TPictureCommands() override;

    void CopyPicture();
    // Copies the settings record of the picture shown, as text.
    void CopySettings();
    // Shows the file dialog, and saves when the user accepts it.
    void SavePictureAs();
    // Starts saving the picture to the file, in the format given by its extension (a name without
    // an extension gets Type's). Type also sets a raster picture's size and which kind of SVG a
    // .svg file gets. Refuses, with a message naming the file and the reason, an extension the
    // program does not write, a format this system cannot write, and a picture too large for the
    // format. Returns whether the save started.
    bool StartSave(const QString &FileName, TFileType Type);
    // Handles the name chosen in the dialog: a name without an extension gets Type's, and if the
    // resulting name is an existing file (which the desktop's native dialog did not ask about),
    // the user is asked whether to replace it before anything is written.
    void SaveChosenFile(const QString &FileName, TFileType Type);
    // Calls StartSave, then waits for the save to end; returns whether the file was written. On
    // failure shows the message as the asynchronous save does.
    bool SavePicture(const QString &FileName, TFileType Type);
    bool IsSaving() const { return FWatcher != nullptr; }
    // Cancels the running save: no new file is created, and an existing file is left unchanged.
    void CancelSave();

    // A file name without extension that describes the picture: "epitrochoid-a15-b0.2-c5".
    QString SuggestedBaseName() const;
    // The name the dialog suggests for a type: "….png", "…@2x.png", "…@4x.png", "….svg",
    // "…-plotter.svg", "….pdf", "….jpg", "….bmp", "….webp", "….tif".
    QString SuggestedFileName(TFileType Type) const;
    // Whether the name is one the dialog suggests for some type, regardless of its extension.
    bool IsSuggestedName(const QString &FileName) const;
    QFileDialog *Dialog() const { return FDialog; }
    // The progress window of the running save (created when the save starts, shown after half a
    // second).
    QProgressDialog *Progress() const { return FProgressDialog; }

    QAction *const CopyAction;
    QAction *const CopySettingsAction;
    QAction *const SaveAction;

private:
    void EnableActions();
    TPictureSource Source() const;
    qreal ScreenRatio() const;
    QSize DrawingPixels(qreal Ratio) const;
    void ShowFailure(const QString &FileName, const QString &Reason);
    // Why the picture cannot be saved to the file (with its extension) as the type, as a message
    // for the window; empty if it can.
    QString Refusal(const QString &FileName, TFileType Type) const;
    void SaveFinished(QFutureWatcher<TSaveResult> *Watcher);
    void ShowProgress();
    void TypeChosen(const QString &Filter);

    TPaintBox &FBox;
    const std::function<TSettings()> FShownSettings;
    TLastFolder &FLastFolder;
    QFileDialog *FDialog = nullptr;   // created on first use, then kept with the last type

    // The running save.
    QFutureWatcher<TSaveResult> *FWatcher = nullptr;
    std::shared_ptr<TSaveProgress> FProgress;
    std::shared_ptr<QSemaphore> FSaveEnded;   // released when the save's work ends
    QString FSavingFile;
    QProgressDialog *FProgressDialog = nullptr;
    QTimer *FProgressTimer = nullptr;
    TSaveResult FLastResult;
};
