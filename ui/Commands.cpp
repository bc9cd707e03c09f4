/*
 * Builds the QAction behind a window command, owned by Parent and carrying its own shortcut.
 */
#include "Commands.h"

#include <QAction>

QAction *NewCommand(QObject *Parent, const QString &Text, const QKeySequence &Key)
{
    auto *action = new QAction(Text, Parent);
    action->setShortcut(Key);
    action->setShortcutContext(Qt::WindowShortcut);
    action->setShortcutVisibleInContextMenu(true);
    return action;
}
