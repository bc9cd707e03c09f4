#pragma once

#include <QString>

class QDialog;
class QFileDialog;
class QWidget;

// Where the user last opened a picture from or saved one to, in this run: the open and the save
// dialogs both start there. At first the pictures folder, or home where there is none.
class TLastFolder {
public:
    QString Folder() const;
    // Remembers the folder of the file.
    void Remember(const QString &FileName);

private:
    QString FFolder;
};

// Once the dialog has closed, nothing of it stays on the screen and the keys go to its window
// again: the completion list of a name field is hidden (Qt's file dialog, accepted by Enter
// while the list shows, leaves it up above the window, holding the keyboard), and the window is
// activated, or the question its closing asked (without a window manager nothing else gives
// them the keyboard back).
void ReturnToWindowOnClose(QDialog &Dialog);

// Qt's own file dialog's name field starts with Name (none: empty), all of it selected, so that
// what the user types replaces it. Nothing where the desktop's dialog is used.
void SuggestName(QFileDialog &Dialog, const QString &Name);
