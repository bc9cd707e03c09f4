#pragma once

class TApplication;

// Sets the program's identity in one place: its name and version, which the files it writes carry,
// the desktop id of its launcher and icon, and the language of its forms. The rest of the program
// reads them from Qt (QCoreApplication::applicationName() and applicationVersion(),
// QGuiApplication::desktopFileName()) and from the application object.
void SetProgramIdentity(TApplication &Application);
// Sets only the name, version and desktop id, for the command line, which has no application
// object.
void SetProgramName();
