#pragma once

#include <QFileDialog>
#include <QString>

#include <functional>

class QDialog;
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

// Qt's own file dialog for the name of a file to write, which asks Refusal about the file chosen
// before it closes: a file refused is not taken, a message says why (Refusal's words), and the
// dialog stays open with the name, to be mended. A folder typed is entered, the name field
// emptied for the file's name. The desktop's own dialog has closed when its name comes back: that
// name goes on unasked.
class TSaveFileDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;
    // Why the file cannot be written, as the user reads it; empty if it can.
    std::function<QString(const QString &FileName)> Refusal;

protected:
    void accept() override;
};

// Qt's own file dialog's name field starts with Name (none: empty), all of it selected, so that
// what the user types replaces it. Nothing where the desktop's dialog is used.
void SuggestName(QFileDialog &Dialog, const QString &Name);
