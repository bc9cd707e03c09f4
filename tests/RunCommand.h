#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// Runs a command; true if it succeeded. Output, if given, gets what it printed.
inline bool Run(const QString &Program, const QStringList &Arguments, QByteArray *Output = nullptr)
{
    QProcess process;
    process.start(Program, Arguments);
    const bool succeeded =
        process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (Output)
        *Output = process.readAllStandardOutput();
    return succeeded;
}
