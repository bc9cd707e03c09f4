#pragma once

#include <QKeySequence>
#include <QString>

class QAction;
class QObject;

// Creates a window command: its shortcut works wherever the focus is in the window, and the
// drawing area's context menu shows the shortcut beside the command's name.
QAction *NewCommand(QObject *Parent, const QString &Text, const QKeySequence &Key);
