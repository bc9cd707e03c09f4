#include "Dialogs.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QStandardPaths>

QString TLastFolder::Folder() const
{
    if (!FFolder.isEmpty())
        return FFolder;
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return QDir(pictures).exists() ? pictures : QDir::homePath();
}

void TLastFolder::Remember(const QString &FileName)
{
    FFolder = QFileInfo(FileName).absolutePath();
}

namespace {
// Hides the name field's completion list. The list is a separate window, and pressing Enter in
// the name field leaves it open over the dialog, or over the main window once the dialog has
// closed, where it keeps the keyboard.
void HideCompletions(QDialog &Dialog)
{
    for (QCompleter *completer : Dialog.findChildren<QCompleter *>())
        if (completer->completionMode() != QCompleter::InlineCompletion)
            completer->popup()->hide();
}
}   // namespace

void ReturnToWindowOnClose(QDialog &Dialog)
{
    QObject::connect(&Dialog, &QDialog::finished, &Dialog, [dialog = &Dialog] {
        HideCompletions(*dialog);
        // The window, or a question box opened as the dialog closed ("replace?").
        QWidget *next = QApplication::activeModalWidget();
        if (!next && dialog->parentWidget())
            next = dialog->parentWidget()->window();
        if (next && next != dialog && next->isVisible())
            next->activateWindow();
    });
}

void TSaveFileDialog::accept()
{
    auto *field = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    if (!field) {   // the desktop's native dialog, which has closed already
        QFileDialog::accept();
        return;
    }
    // If a folder name was typed, the dialog enters the folder and empties the name field for the
    // file's name. (Otherwise Qt's dialog would add the type's extension to a name without a dot
    // and save "sub.png" beside the folder "sub".)
    if (const QFileInfo typed(directory().absoluteFilePath(field->text())); !field->text().isEmpty() && typed.isDir()) {
        HideCompletions(*this);
        setDirectory(typed.absoluteFilePath());
        field->clear();
        return;
    }
    const QString file = selectedFiles().value(0);
    if (Refusal && !file.isEmpty() && !QFileInfo(file).isDir()) {
        if (const QString refusal = Refusal(file); !refusal.isEmpty()) {
            HideCompletions(*this);
            auto *box = new QMessageBox(QMessageBox::Warning, windowTitle(), refusal, QMessageBox::Ok, this);
            box->setAttribute(Qt::WA_DeleteOnClose);
            ReturnToWindowOnClose(*box);
            box->open();
            return;
        }
    }
    QFileDialog::accept();
}

void SuggestName(QFileDialog &Dialog, const QString &Name)
{
    auto *field = Dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    if (!field)
        return;
    field->setText(Name);
    field->selectAll();
}
