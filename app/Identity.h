#pragma once

class TApplication;

// Who the program is, said once: its name and version, which the files it writes carry, the
// desktop id that its launcher and icon go by, and the language its forms are written in. The
// rest of the program reads them from Qt (QCoreApplication::applicationName() and
// applicationVersion(), QGuiApplication::desktopFileName()) and from the application object.
void SetProgramIdentity(TApplication &Application);
// The name, version and desktop id alone, for the command line: no application object is needed.
void SetProgramName();
