#pragma once

#include "SaveResult.h"
#include "SettingsRecord.h"

#include <QString>

// The command line's words for why a picture could not be read or written, in English: ASCII but
// for a slider's name (X值, as --help writes it).

// "the file is damaged", "Permission denied", ...
QString CommandLineText(const TReadFailure &Failure);
// "No space left on device", "out of memory for a picture of 16384 x 16384 pixels", ...; empty for
// a save that succeeded or was cancelled.
QString CommandLineText(const TSaveResult &Result);
