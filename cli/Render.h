#pragma once

#include "CommandLine.h"

#include <QString>

#include <optional>

// The settings the command line starts from: those of its FILE, read as opening a picture reads
// them, or the defaults; with the options over them. Without them, Error says in one line why
// FILE cannot be read.
std::optional<TSettings> StartSettings(const TCommandLine &Line, QString &Error);

// Writes the picture, or every frame of the series, that the command line asks for, without a
// window or a display: each file as the window's save writes it (a regular file atomically; a
// pipe, a character device or a descriptor's name straight, a pipe once its reader is there).
// Returns the exit status (0 when every file was written, else 1, having said on stderr what
// failed). SIGTERM, SIGINT, SIGHUP and SIGPIPE end the run as they end any program, after the
// temporary files of the frames in flight are removed.
int WritePictures(const TCommandLine &Line);
