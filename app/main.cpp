#include "Application.h"
#include "AtomicFile.h"
#include "CommandLine.h"
#include "Identity.h"
#include "OpenCommands.h"
#include "PictureSource.h"
#include "Render.h"
#include "StandardStreams.h"
#include "Unit1.h"

#include <QTimer>

#include <csignal>
#include <cstdio>

#include <unistd.h>

int main(int argc, char *argv[])
{
    // Before anything opens a descriptor that could take a closed one's number.
    PlugClosedStandardDescriptors();
    // Decided on the raw arguments: help, the version, wrong usage and writing a file need no
    // application object and no display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const TCommandLine line = ParseCommandLine(arguments, ::isatty(STDIN_FILENO), ::isatty(STDOUT_FILENO));
    switch (line.Action) {
    case TCommandLine::Help:
        std::fputs(qPrintable(HelpText()), stdout);
        return 0;
    case TCommandLine::Version:
        SetProgramName();
        std::printf("%s\n", qPrintable(ProgramNameAndVersion()));
        return 0;
    case TCommandLine::Usage:
        std::fprintf(stderr, "%s\n", qPrintable(line.Error));
        return 2;
    case TCommandLine::Write:
        SetProgramName();
        return WritePictures(line);
    case TCommandLine::Window:
        break;
    }
    // Settings given as options are read before the window opens, and so is standard input (FILE
    // "-"): a FILE that cannot be read with them is a failure of the command.
    std::optional<TSettings> settings;
    if (line.Settings.Any() || line.File == QLatin1String("-")) {
        QString error;
        settings = StartSettings(line, error);
        if (!settings) {
            std::fprintf(stderr, "epitrochoid: %s\n", qPrintable(error));
            return 1;
        }
    }

    TApplication application(argc, argv);
    SetProgramIdentity(application);
    // A save's temporary file goes however the window's run ends: SIGINT and SIGHUP end it as
    // they do by default, SIGTERM closes the window, which cancels the save, and a save that a
    // cancel cannot reach is left at the end.
    RemoveTemporaryFilesOnSignals({SIGINT, SIGHUP});
    application.OnWorkLeft = RemoveTemporaryFiles;
    Application->Initialize();
    Application->CreateForm(Form1);
    // Once the loop runs, the form exists; the settings or the file apply right after its first picture.
    if (settings)
        QTimer::singleShot(0, [settings] { Form1->OpenCommands->ApplyAfterFirstPicture(*settings); });
    else if (!line.File.isEmpty())
        QTimer::singleShot(0, [file = line.File] { Form1->OpenCommands->OpenAfterFirstPicture(file); });
    return Application->Run();
}
