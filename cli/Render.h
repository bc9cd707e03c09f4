#pragma once

#include "CommandLine.h"

#include <QString>

#include <optional>

// The most bytes read from standard input for FILE "-"; a picture's settings need far fewer.
inline constexpr qint64 StandardInputLimit = 16 * 1024 * 1024;

// The settings the command line starts from: those of its FILE, read as opening a picture reads
// them (for FILE "-", standard input up to StandardInputLimit, treated as hostile like a file), or
// else the defaults, with the options applied on top. If FILE cannot be read, returns none and
// Error gives the reason in one line. DrawingSize, if given, receives the drawing area to write
// in: --size, else the one FILE states (in its record, or taken from an older file's header), else
// OpeningDrawingSize.
std::optional<TSettings> StartSettings(const TCommandLine &Line, QString &Error, QSize *DrawingSize = nullptr);

// Writes the picture, or the frames of the series, that the command line asks for, without a
// window or a display. Each file is written as the window's save writes it: a regular file
// atomically; a pipe, a character device or a descriptor's name directly (a pipe once its reader
// has opened it). A series sent to standard output is written one complete file after another, in
// order. On a terminal, a series first shows how many frames it writes, then its progress.
// Returns the exit status: 0 when every file was written; 1 otherwise, after printing what failed
// on stderr; 2 when FILE's own drawing area, without --size, is too large at --scale. SIGTERM,
// SIGINT, SIGHUP and SIGPIPE end the run as they end any program, after the temporary files of
// the frames in progress are removed.
int WritePictures(const TCommandLine &Line);
