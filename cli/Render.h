#pragma once

#include "CommandLine.h"

#include <QString>

#include <optional>

// The most of standard input read as FILE "-": a picture's settings come in far less.
inline constexpr qint64 StandardInputLimit = 16 * 1024 * 1024;

// The settings the command line starts from: those of its FILE, read as opening a picture reads
// them (FILE "-": standard input, read whole up to StandardInputLimit, as hostile as a file), or
// the defaults; with the options over them. Without them, Error says in one line why
// FILE cannot be read. DrawingSize, if given, gets the drawing area to write them in: --size, else
// the one FILE states (its record's, or what an older file's header tells), else OpeningDrawingSize.
std::optional<TSettings> StartSettings(const TCommandLine &Line, QString &Error, QSize *DrawingSize = nullptr);

// Writes the picture, or the frames of the series, that the command line asks for, without a
// window or a display: each file as the window's save writes it (a regular file atomically; a
// pipe, a character device or a descriptor's name straight, a pipe once its reader is there); a
// series to standard output one whole file after the other, in order. On a terminal, a series
// says how many frames it writes before the first, and how far it has come.
// Returns the exit status (0 when every file was written, else 1, having said on stderr what
// failed; 2 when FILE's own drawing area, with no --size, is too large at --scale). SIGTERM, SIGINT, SIGHUP and SIGPIPE end the run as they end any program, after the
// temporary files of the frames in flight are removed.
int WritePictures(const TCommandLine &Line);
