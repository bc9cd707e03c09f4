#pragma once

#include "SettingsRecord.h"

#include <QObject>
#include <QString>

#include <functional>

class QAction;
class QCheckBox;
class QFileDialog;
class TComboColorBox;
class TPaintBox;
class TTrackBar;
class TUndoHistory;

// The controls that hold a picture's settings.
struct TSettingsControls {
    TTrackBar *X, *Y, *Distance;
    TComboColorBox *GridColor, *CurveColor, *BackgroundColor;
    QCheckBox *Grid;
};

// Opening a picture the program saved: "打开图片…" (Ctrl+O) with a file dialog, "粘贴" (Ctrl+V)
// of a picture on the clipboard, a file dropped on the window, and a file named on the command
// line. Its settings are set through the controls themselves, so that labels, parameters and
// screen readers follow as after a change by hand, and one picture shows for them all: the
// saved one. Opening is one undo step. All of it waits for the first picture, whose tick would
// reset a, b and c; until then the entries are not in the drawing area's menu.
class TOpenCommands : public QObject {
public:
    // The entries go into the box's context menu before Before (the copy entry).
    TOpenCommands(const TSettingsControls &Controls, TPaintBox &Box, TUndoHistory &History, QAction *Before);

    // Opens the file dialog; it opens the file the user chooses.
    void OpenPictureDialog();
    // Sets the file's settings, as one undo step; or says in a window-modal box why it cannot,
    // changing nothing. Returns whether it opened the file.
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
    bool Apply(const TReadResult &Read, const QString &What, const QString &StepName);
    void SetControls(const TSettings &Settings);
    // Makes Change's changes to the controls with one picture for them all.
    void ChangeTogether(const std::function<void()> &Change);

    const TSettingsControls FControls;
    TPaintBox &FBox;
    TUndoHistory &FHistory;
    QFileDialog *FDialog = nullptr;   // made at the first use, then kept with the last folder
};
