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
    // Do this before anything opens a file, which could otherwise get the number of a closed
    // standard descriptor.
    PlugClosedStandardDescriptors();
    // Handle the raw arguments first: help, the version, wrong usage and writing a file need
    // neither an application object nor a display.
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
    // Read settings given as options, and standard input (FILE "-"), before the window opens, so
    // that a FILE that cannot be read makes the command fail.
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
    // Remove a save's temporary file however the program ends: SIGINT and SIGHUP end the process
    // as they do by default, after removing it; SIGTERM closes the window, which cancels the save;
    // and a save that a cancel cannot reach has its file removed at exit (OnWorkLeft).
    RemoveTemporaryFilesOnSignals({SIGINT, SIGHUP});
    application.OnWorkLeft = RemoveTemporaryFiles;
    Application->Initialize();
    Application->CreateForm(Form1);
    // Once the event loop runs, the form exists; the settings or the file are applied right after
    // its first picture is drawn.
    if (settings)
        QTimer::singleShot(0, [settings] { Form1->OpenCommands->ApplyAfterFirstPicture(*settings); });
    else if (!line.File.isEmpty())
        QTimer::singleShot(0, [file = line.File] { Form1->OpenCommands->OpenAfterFirstPicture(file); });
    return Application->Run();
}
