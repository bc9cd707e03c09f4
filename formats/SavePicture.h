#pragma once

#include "AtomicFile.h"
#include "PictureSource.h"
#include "SaveResult.h"

#include <QImage>
#include <QPageSize>

class QThreadPool;
class TMemoryLease;

// Checks whether the picture at the ratio can be saved as Format at all; if not, returns TooLarge
// with the limit that was exceeded. The window and the command line both call it before a save
// starts. A raster picture must fit the format's largest side (PictureSideLimit), a BMP file must
// stay under 4 GiB, and a WebP, which is drawn whole, must stay within WebpMostPixels. A PDF's
// drawing area must fit its largest side in logical pixels. An SVG may have any size.
TSaveResult CheckPictureSize(TPictureFormat Format, const TPictureSource &Source, qreal Ratio);
// The most pixels a WebP may have, so that the whole picture and libwebp's working memory fit in
// the process's memory budget.
qint64 WebpMostPixels();

// Draws, encodes and writes the picture to FileName in Format, at the device-pixel ratio for raster
// formats, the way TAtomicFile writes a target. A regular file is written atomically: a failure or
// a cancel leaves an existing file unchanged and no temporary file behind, and an empty or partial
// file is never written. A pipe, a character device or the name of an open descriptor is written
// directly, in order, and what was written before a failure or a cancel stays written. Pipe says
// whether to wait for the reader of a named pipe.
// PNG, JPEG, BMP and TIFF are drawn and encoded in bands of rows, so their memory use is bounded
// by a band (plus, for TIFF, the compressed file, built in memory); WebP is drawn whole. Shown, if
// not null, is the picture already drawn at that ratio (the one on the screen) and is used instead
// of drawing it again. A PDF page has the drawing area's size, or the size of Page if it is valid.
// A PNG is drawn and encoded on the threads of Pool, or only on the calling thread if Pool is
// null; the calling thread may be one of Pool's.
// Memory is the save's share of the process's memory budget: SaveMemory, taken by the caller (a
// PNG adds bands drawn ahead while they fit, and gives them back). If Memory is null, the save
// takes that much at once, whether it fits or not. Runs on any thread.
TSaveResult SavePictureFile(const QString &FileName, TPictureFormat Format, const TPictureSource &Source,
    qreal Ratio, const QImage &Shown = {}, TSaveProgress *Progress = nullptr, TPipeOpen Pipe = TPipeOpen::NoWait,
    const QPageSize &Page = {}, QThreadPool *Pool = nullptr, TMemoryLease *Memory = nullptr);

// The minimum memory a save of Format at Pixels (for a raster, after applying the ratio) holds
// while it runs: for a PNG its bands (PngSaveMemory); for a JPEG, BMP or TIFF one band and its
// scratch image, plus the compressed file for TIFF; for a WebP the whole image and the encoder's
// working memory; for a vector format the document.
qint64 SaveMemory(TPictureFormat Format, QSize Pixels);

// The thread pool for saves that run in the background while the window stays responsive: one
// thread for every core but one, which is left for the window (at least one thread).
QThreadPool *BackgroundSaveThreads();
