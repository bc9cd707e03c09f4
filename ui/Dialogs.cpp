#include "Dialogs.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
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

void ReturnToWindowOnClose(QDialog &Dialog)
{
    QObject::connect(&Dialog, &QDialog::finished, &Dialog, [dialog = &Dialog] {
        // A completion list is a window of its own, which the dialog's closing leaves up.
        for (QCompleter *completer : dialog->findChildren<QCompleter *>())
            if (completer->completionMode() != QCompleter::InlineCompletion)
                completer->popup()->hide();
        // The window, or the question its closing has asked meanwhile ("replace?").
        QWidget *next = QApplication::activeModalWidget();
        if (!next && dialog->parentWidget())
            next = dialog->parentWidget()->window();
        if (next && next != dialog && next->isVisible())
            next->activateWindow();
    });
}

void SuggestName(QFileDialog &Dialog, const QString &Name)
{
    auto *field = Dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    if (!field)
        return;
    field->setText(Name);
    field->selectAll();
}
