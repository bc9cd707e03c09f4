#pragma once

#include "AtomicFile.h"
#include "PictureFormats.h"

#include <QSize>
#include <QString>

#include <atomic>

// A save in progress, shared between the thread that runs it and the one that watches it.
struct TSaveProgress {
    std::atomic<bool> Cancelled = false;
    std::atomic<int> Done = 0;   // of Total steps (rows)
    std::atomic<int> Total = 1;
};

// Why a save did not end with the file written: a code, with what its words need. Each front end
// words the codes: the window in Chinese, the command line in English.
enum class TSaveFailure {
    None,
    Cancelled,           // nothing written, an old file as it was
    System,              // a system call failed: Errno (or UnwritableKindError)
    TooLarge,            // Pixels beyond the format's limit (Limit, Most), or none at all
    CannotWriteFormat,   // this system has no writer for Format
    OutOfMemory,         // for a picture of Pixels
    EncoderFailed,       // the encoder of Format gave up
    NotMade,             // the document of Format could not be made
    Exception,           // Detail: what an unexpected exception said
};

// Which of a format's limits a picture too large passed: its most pixels a side
// (PictureSideLimit; logical pixels for PDF), its most pixels in all (what the memory budget holds
// of a WebP, drawn whole), or its most bytes of file (a BMP's 4 GiB).
enum class TSizeLimit { Side, Pixels, Bytes };

struct TSaveResult {
    TSaveFailure Failure = TSaveFailure::None;
    int Errno = 0;
    TPictureFormat Format = TPictureFormat::Png;
    QSize Pixels {};
    QString Detail {};
    TSizeLimit Limit = TSizeLimit::Side;   // TooLarge: the limit passed,
    qint64 Most = 0;                       // and its value
    bool Ok() const { return Failure == TSaveFailure::None; }
};

// For the writers: the end of a save once every byte went to File. Commits it unless the save was
// cancelled meanwhile (what went straight to a pipe or a device is out by then: a cancel only
// stops it).
TSaveResult FinishSave(TAtomicFile &File, TSaveProgress *Progress);
