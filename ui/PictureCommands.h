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

// Keeping the picture: "复制图片" (Ctrl+C) puts it on the clipboard, "复制设置" (Ctrl+Shift+C) its
// settings record as text, "图片另存为…" (Ctrl+S) saves it as PNG at the screen's size or twice or
// four times it, as SVG, as SVG for a pen plotter or a cutter, as PDF, or as JPEG, BMP, WebP or
// TIFF at the screen's size (those the system can write). They sit in the drawing area's context
// menu and work wherever the focus is in the window; they are disabled while there is no picture
// to keep, and copying the picture and saving while a save runs.
//
// A save runs off the UI thread: the window repaints and every control works meanwhile (the save
// goes on with the picture of the moment it was asked for), the cursor over the window is busy,
// and a save that lasts more than half a second shows its progress in a window of its own that
// does not block the main one, with 取消.
class TPictureCommands : public QObject {
public:
    // The file types of the dialog, in its order (a type the system cannot write is left out).
    enum TFileType { PngAsOnScreen, PngTwice, PngFourTimes, Svg, PlotterSvg, Pdf, Jpeg, Bmp, Webp, Tiff };

    // The commands keep the picture on the paint box's screen, whose settings ShownSettings gives: what the
    // last redraw drew (a colour picked since shows at the next redraw, here too). They sit in the
    // paint box's context menu and are enabled while it shows a picture. The dialog starts in
    // LastFolder, and a picture saved sets it.
    TPictureCommands(TPaintBox &Box, std::function<TSettings()> ShownSettings, TLastFolder &LastFolder);
    // A save still running is cancelled and waited for (TApplication::EndingWaitMs at most): no
    // half file is left.
    ~TPictureCommands() override;

    void CopyPicture();
    // The settings record of the picture shown, as text.
    void CopySettings();
    // Opens the file dialog; it saves when the user accepts it.
    void SavePictureAs();
    // Starts saving the picture as the file, in the format its extension says (a name without one
    // takes Type's); Type sets a raster picture's size, and which SVG a .svg is. Refuses, with a
    // message naming the file and the reason, an extension the program does not write, a format
    // this system cannot write and a size that cannot be made. Returns whether the save started.
    bool StartSave(const QString &FileName, TFileType Type);
    // What accepting the dialog does with the name chosen: a name without an extension takes
    // Type's, and if that names a file that exists, which a desktop's own dialog never asked
    // about, the user is asked whether to replace it before anything is written.
    void SaveChosenFile(const QString &FileName, TFileType Type);
    // StartSave, then waits for the end: whether the file was written. On failure shows the
    // message as the asynchronous save does.
    bool SavePicture(const QString &FileName, TFileType Type);
    bool IsSaving() const { return FWatcher != nullptr; }
    // Ends the running save: no new file, an existing one as it was.
    void CancelSave();

    // What the picture is, for a file's name: "epitrochoid-a15-b0.2-c5".
    QString SuggestedBaseName() const;
    // The name the dialog suggests for a type: "….png", "…@2x.png", "…@4x.png", "….svg",
    // "…-plotter.svg", "….pdf", "….jpg", "….bmp", "….webp", "….tif".
    QString SuggestedFileName(TFileType Type) const;
    // Whether the name is one the dialog suggests for some type, whatever its extension.
    bool IsSuggestedName(const QString &FileName) const;
    QFileDialog *Dialog() const { return FDialog; }
    // The progress window of the running save (made at its start, shown after half a second).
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
    // Why the picture cannot be saved as the file (with its extension) with the type, in the
    // window's words; empty if it can.
    QString Refusal(const QString &FileName, TFileType Type) const;
    void SaveFinished(QFutureWatcher<TSaveResult> *Watcher);
    void ShowProgress();
    void TypeChosen(const QString &Filter);

    TPaintBox &FBox;
    const std::function<TSettings()> FShownSettings;
    TLastFolder &FLastFolder;
    QFileDialog *FDialog = nullptr;   // made at the first use, then kept with the last type

    // The running save.
    QFutureWatcher<TSaveResult> *FWatcher = nullptr;
    std::shared_ptr<TSaveProgress> FProgress;
    std::shared_ptr<QSemaphore> FSaveEnded;   // released as the save's work ends
    QString FSavingFile;
    QProgressDialog *FProgressDialog = nullptr;
    QTimer *FProgressTimer = nullptr;
    TSaveResult FLastResult;
};
