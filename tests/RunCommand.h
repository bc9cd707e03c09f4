#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// Runs a command; true if it succeeded.
inline bool Run(const QString &Program, const QStringList &Arguments)
{
    QProcess process;
    process.start(Program, Arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}
