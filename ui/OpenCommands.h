#pragma once

#include "SettingsRecord.h"

#include <QFutureWatcher>
#include <QObject>
#include <QString>

#include <functional>

class QAction;
class QCheckBox;
class QFileDialog;
class TComboColorBox;
class TLastFolder;
class TPaintBox;
class TTrackBar;
class TUndoHistory;

// The controls that hold a picture's settings.
struct TSettingsControls {
    TTrackBar *X, *Y, *Distance;
    TComboColorBox *GridColor, *CurveColor, *BackgroundColor;
    QCheckBox *Grid;
};

// Opening a picture the program saved (PNG, JPEG or SVG) or its settings record: "打开图片…"
// (Ctrl+O) with a file dialog, "粘贴" (Ctrl+V) of a picture or a record as text on the clipboard,
// a file dropped on the window, and a file named on the command line. Its settings are set
// through the controls themselves, so that labels, parameters and screen readers follow as after
// a change by hand, and one picture shows for them all: the saved one. Opening is one undo step.
// All of it waits for the first picture, whose tick would reset a, b and c; until then the
// entries are not in the drawing area's menu.
//
// The picture is read off the UI thread, one at a time: the window repaints meanwhile, the
// cursor over it is busy, and opening and pasting are disabled (a file dropped is refused).
class TOpenCommands : public QObject {
public:
    // The entries go into the box's context menu before Before (the copy entry). The dialog
    // starts in LastFolder, and a file opened sets it.
    TOpenCommands(const TSettingsControls &Controls, TPaintBox &Box, TUndoHistory &History, TLastFolder &LastFolder,
        QAction *Before);
    // A reading still running is waited for.
    ~TOpenCommands() override;

    // Opens the file dialog; it opens the file the user chooses.
    void OpenPictureDialog();
    // Starts reading the file; once read, its settings are set as one undo step, or a
    // window-modal box says why they cannot be, changing nothing. Returns whether the reading
    // started: not before the first picture, nor while another picture is read.
    bool StartOpen(const QString &FileName);
    // The same for the picture on the clipboard, whose data is taken here, on the UI thread.
    bool StartPaste();
    bool IsReading() const { return FWatcher != nullptr; }
    // Waits for the running reading and finishes it: whether the picture was opened.
    bool WaitForReading();
    // StartOpen or StartPaste, then WaitForReading.
    bool OpenPicture(const QString &FileName);
    bool PastePicture();
    // Opens the file once the first picture is there (at once if it is).
    void OpenAfterFirstPicture(const QString &FileName);
    // Sets the settings (given on the command line) as opening a picture does, once the first
    // picture is there: one picture, one undo step.
    void ApplyAfterFirstPicture(const TSettings &Settings);

    QFileDialog *Dialog() const { return FDialog; }

    QAction *const OpenAction;
    QAction *const PasteAction;

protected:
    // Files dropped on the window.
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    bool Ready() const;
    void AfterFirstPicture(const std::function<void()> &Open);
    void AddActions(QAction *Before);
    // Reads on a worker; What names the picture in a message, StepName the undo step, FileName
    // the file (none for the clipboard).
    bool StartReading(
        std::function<TReadResult()> Read, const QString &What, const QString &StepName, const QString &FileName);
    void ReadingFinished(QFutureWatcher<TReadResult> *Watcher);
    bool Apply(const TReadResult &Read, const QString &What, const QString &StepName);
    void SetControls(const TSettings &Settings);
    // Makes Change's changes to the controls with one picture for them all.
    void ChangeTogether(const std::function<void()> &Change);

    const TSettingsControls FControls;
    TPaintBox &FBox;
    TUndoHistory &FHistory;
    TLastFolder &FLastFolder;
    QFileDialog *FDialog = nullptr;   // made at the first use, then kept

    // The running reading, and what it reads.
    QFutureWatcher<TReadResult> *FWatcher = nullptr;
    QString FWhat, FStepName, FFileName;
    bool FOpened = false;   // whether the last reading opened its picture
};
