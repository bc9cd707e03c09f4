#pragma once

#include "AtomicFile.h"
#include "PictureFormats.h"

#include <QSize>
#include <QString>

#include <atomic>

// The progress of a save, shared between the thread that runs it and the thread that watches it.
struct TSaveProgress {
    std::atomic<bool> Cancelled = false;
    std::atomic<int> Done = 0;   // steps (rows) done, out of Total
    std::atomic<int> Total = 1;
};

// Why a save did not write the file: a code, with the details its message needs. Each front end
// turns the codes into text: the window in Chinese, the command line in English.
enum class TSaveFailure {
    None,
    Cancelled,           // nothing written; an existing file is unchanged
    System,              // a system call failed: Errno (or UnwritableKindError)
    TooLarge,            // Pixels exceed the format's limit (Limit, Most), or are zero
    CannotWriteFormat,   // this system has no writer for Format
    OutOfMemory,         // not enough memory for a picture of Pixels
    EncoderFailed,       // the encoder of Format failed
    NotMade,             // the document of Format could not be made
    Exception,           // Detail holds the message of an unexpected exception
};

// Which of a format's limits a too large picture exceeds: the most pixels a side
// (PictureSideLimit; logical pixels for PDF), the most pixels in total (for a WebP, which is drawn
// whole within the memory budget), or the largest file size in bytes (a BMP's 4 GiB).
enum class TSizeLimit { Side, Pixels, Bytes };

struct TSaveResult {
    TSaveFailure Failure = TSaveFailure::None;
    int Errno = 0;
    TPictureFormat Format = TPictureFormat::Png;
    QSize Pixels {};
    QString Detail {};
    TSizeLimit Limit = TSizeLimit::Side;   // for TooLarge: the limit exceeded
    qint64 Most = 0;                       // and its value
    bool Ok() const { return Failure == TSaveFailure::None; }
};

// Called by the writers once every byte has gone to File: commits File unless the save was
// cancelled meanwhile. (What was written directly to a pipe or a device has been sent already; a
// cancel can only stop it.)
TSaveResult FinishSave(TAtomicFile &File, TSaveProgress *Progress);
