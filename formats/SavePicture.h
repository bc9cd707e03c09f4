#pragma once

#include "AtomicFile.h"
#include "PictureSource.h"
#include "SaveResult.h"

#include <QImage>
#include <QPageSize>

class QThreadPool;
class TMemoryLease;

// Whether the picture at the ratio can be made as Format at all (TooLarge, with the limit passed,
// if not): checked before a save starts, by the window and the command line alike. A raster picture
// within the format's sides (PictureSideLimit), a BMP's file under 4 GiB, a WebP, drawn whole,
// within WebpMostPixels; a PDF's drawing area within its sides in logical pixels; an SVG of any
// size.
TSaveResult CheckPictureSize(TPictureFormat Format, const TPictureSource &Source, qreal Ratio);
// The most pixels a WebP may have, drawn whole with libwebp's work beside it within the process's
// memory budget.
qint64 WebpMostPixels();

// Draws, encodes and writes the picture as FileName in Format at the device-pixel ratio (raster
// formats), as TAtomicFile writes a target: a regular file atomically, where a failure or a cancel
// leaves an existing file as it was and no temporary file behind, and nothing empty or partial is
// ever written; a pipe, a character device or an open descriptor's name straight, in order (what
// went out before a failure or a cancel stays out). Pipe says whether a named pipe's reader is
// waited for. PNG, JPEG, BMP and TIFF are drawn and encoded in bands of rows, so their memory is
// bounded by a band (and TIFF's compressed file, made in memory); WebP is drawn whole. Shown, when not null, is the picture already drawn at that
// ratio (the screen's), used instead of drawing it again. A PDF has the drawing area's size, or
// Page when it is a valid one. A PNG is drawn and encoded on the threads of Pool, or on the
// calling thread alone when it is null; the calling thread may be one of Pool's. Memory is what
// the save holds of the process's memory budget: SaveMemory, taken by the caller (a PNG adds
// bands drawn ahead while they fit, and gives them back); without it, the save takes that much at
// once, fit or not. Runs on any thread.
TSaveResult SavePictureFile(const QString &FileName, TPictureFormat Format, const TPictureSource &Source,
    qreal Ratio, const QImage &Shown = {}, TSaveProgress *Progress = nullptr, TPipeOpen Pipe = TPipeOpen::NoWait,
    const QPageSize &Page = {}, QThreadPool *Pool = nullptr, TMemoryLease *Memory = nullptr);

// The least memory a save of Format at Pixels (a raster's, after the ratio) holds while it runs: a
// PNG's bands (PngSaveMemory); a JPEG's, BMP's or TIFF's band and its painting room, and TIFF's
// file; WebP's image, drawn whole, with what its encoder takes beside it; a vector document.
qint64 SaveMemory(TPictureFormat Format, QSize Pixels);

// The threads a save in the background draws and encodes on while a window stays responsive:
// every core but one, which stays the window's (one thread at least).
QThreadPool *BackgroundSaveThreads();
