#pragma once

#include "PictureSource.h"
#include "SaveResult.h"

#include <QByteArray>
#include <QImage>

// PNG files of a picture, through the band writer of PngWriter.h.

class QThreadPool;
class TMemoryLease;

// Draws and encodes the picture into File on the threads of Pool (only on the calling thread if
// Pool is null). Bands of rows are drawn in parallel, each on its own image, so that memory use is
// bounded by a few bands whatever the picture's size. Their rows are compressed in parallel as
// pieces of one zlib stream (PngStream.h) and written in order. If Shown is the picture at Ratio,
// it is encoded as it is instead of being drawn again.
// Memory holds the minimum the save needs (PngSaveMemory), taken by the caller. Each extra band
// drawn ahead is added to it while the process's budget has room (at most two per worker thread)
// and given back at the end; compressed pieces count in it until they are written. If Memory is
// null, the minimum is taken at once, whether it fits or not. A failure or a cancel anywhere stops
// the whole save, and every worker thread finishes with it. Commits File once every row has been
// written.
TSaveResult SavePng(TAtomicFile &File, const TPictureSource &Source, qreal Ratio, const QImage &Shown,
    TSaveProgress *Progress, QThreadPool *Pool = nullptr, TMemoryLease *Memory = nullptr);
// The minimum memory needed to save a PNG of Pixels: a few bands and one scratch image.
qint64 PngSaveMemory(QSize Pixels);

// Encodes an image at a device-pixel ratio as PNG bytes, with the texts and the resolution; returns
// empty bytes on failure.
QByteArray PngBytes(const QImage &Image, qreal Ratio, bool Opaque, const QList<std::pair<QString, QString>> &Texts);
// Draws the whole picture at the ratio and encodes it as PNG bytes, with the picture's texts;
// returns empty bytes on failure.
QByteArray PicturePng(const TPictureSource &Source, qreal Ratio);
