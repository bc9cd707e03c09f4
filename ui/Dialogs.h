#pragma once

#include <QFileDialog>
#include <QString>

#include <functional>

class QDialog;
class QWidget;

// The folder the user last opened a picture from or saved one to in this run; the open and the
// save dialogs both start there. Initially the pictures folder, or the home folder if there is
// none.
class TLastFolder {
public:
    QString Folder() const;
    // Remembers the folder of the file.
    void Remember(const QString &FileName);

private:
    QString FFolder;
};

// Makes sure that, once the dialog has closed, nothing of it stays on the screen and the keyboard
// goes back to its window. The completion list of a name field is hidden: if Qt's file dialog is
// accepted with Enter while the list shows, the list stays up above the window and keeps the
// keyboard. Then the window is activated, or the question box the dialog opened as it closed;
// without a window manager, nothing else would give them the keyboard back.
void ReturnToWindowOnClose(QDialog &Dialog);

// Qt's own file dialog for choosing a file to write. Before it closes, it asks Refusal about the
// chosen file: if the file is refused, a message shows Refusal's reason and the dialog stays open
// with the name, so that the user can correct it. If a folder name is typed, the dialog enters the
// folder and empties the name field. The desktop's native dialog has already closed when it
// returns a name, so that name is not checked here.
class TSaveFileDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;
    // Returns why the file cannot be written, as a message for the user; empty if it can.
    std::function<QString(const QString &FileName)> Refusal;

protected:
    void accept() override;
};

// Fills the name field of Qt's own file dialog with Name (or leaves it empty) and selects all of
// it, so that typing replaces it. Does nothing when the desktop's native dialog is used.
void SuggestName(QFileDialog &Dialog, const QString &Name);
