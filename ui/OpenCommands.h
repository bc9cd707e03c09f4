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
// (Ctrl+O) with a file dialog, "粘贴" (Ctrl+V) of a picture or of a record as text on the
// clipboard, a file dropped on the window, and a file named on the command line. The settings are
// set through the controls themselves, so that labels, parameters and screen readers update as
// after a change by hand, and only one picture is drawn for all of them: the saved one. Opening is
// one undo step. Everything waits for the first picture, because its timer tick would reset a, b
// and c; until then the entries are not in the drawing area's menu.
//
// The picture is read on a worker thread, one at a time: meanwhile the window still repaints, the
// cursor over it shows busy, and opening and pasting are disabled (a dropped file is refused).
class TOpenCommands : public QObject {
public:
    // The entries go into the box's context menu before the action Before (the copy entry). The
    // dialog starts in LastFolder, and opening a file updates it.
    TOpenCommands(const TSettingsControls &Controls, TPaintBox &Box, TUndoHistory &History, TLastFolder &LastFolder,
        QAction *Before);
    // Waits for a read that is still running.
    ~TOpenCommands() override;

    // Shows the file dialog and opens the file the user chooses.
    void OpenPictureDialog();
    // Starts reading the file. Once it is read, its settings are applied as one undo step, or a
    // window-modal message box says why they cannot be, and nothing changes. Returns whether the
    // read started; it does not before the first picture or while another picture is being read.
    bool StartOpen(const QString &FileName);
    // The same for the picture on the clipboard; its data is fetched here, on the UI thread.
    bool StartPaste();
    bool IsReading() const { return FWatcher != nullptr; }
    // Waits for the running read and finishes it; returns whether the picture was opened.
    bool WaitForReading();
    // StartOpen or StartPaste, then WaitForReading.
    bool OpenPicture(const QString &FileName);
    bool PastePicture();
    // Opens the file once the first picture has been drawn (at once if it has).
    void OpenAfterFirstPicture(const QString &FileName);
    // Applies the settings given on the command line the way opening a picture does, once the
    // first picture has been drawn: one redraw, one undo step.
    void ApplyAfterFirstPicture(const TSettings &Settings);

    QFileDialog *Dialog() const { return FDialog; }

    QAction *const OpenAction;
    QAction *const PasteAction;

protected:
    // Handles files dropped on the window.
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    bool Ready() const;
    void AfterFirstPicture(const std::function<void()> &Open);
    void AddActions(QAction *Before);
    // Starts a read on a worker thread. What names the picture in a message, StepName names the
    // undo step, and FileName is the file (empty for the clipboard).
    bool StartReading(
        std::function<TReadResult()> Read, const QString &What, const QString &StepName, const QString &FileName);
    void ReadingFinished(QFutureWatcher<TReadResult> *Watcher);
    bool Apply(const TReadResult &Read, const QString &What, const QString &StepName);
    void SetControls(const TSettings &Settings);
    // Applies Change's changes to the controls and redraws the picture only once for all of them.
    void ChangeTogether(const std::function<void()> &Change);

    const TSettingsControls FControls;
    TPaintBox &FBox;
    TUndoHistory &FHistory;
    TLastFolder &FLastFolder;
    QFileDialog *FDialog = nullptr;   // created on first use, then kept

    // The running read, and what it reads.
    QFutureWatcher<TReadResult> *FWatcher = nullptr;
    QString FWhat, FStepName, FFileName;
    bool FOpened = false;   // whether the last read opened its picture
};
