#pragma once

#include "PictureSource.h"
#include "SaveResult.h"

#include <QByteArray>
#include <QImage>

// PNG files of a picture, through the band writer of PngWriter.h.

class QThreadPool;
class TMemoryLease;

// Draws and encodes the picture into File on the threads of Pool (on this thread alone if null):
// bands of rows drawn side by side, each on its own image, so that memory is bounded by bands
// whatever the picture's size; and their rows compressed side by side in pieces of one zlib stream
// (PngStream.h), written in order. Shown, when it is the picture at Ratio, is encoded as it is
// instead. Memory holds the least the save needs (PngSaveMemory), taken by the caller; bands drawn
// ahead beyond one are taken into it while the process's budget has room for them (at most two a
// worker) and given back at the end, and pieces compressed count in it until they are written.
// Without it, the least is taken at once, fit or not. A failure or a cancel anywhere ends the
// whole save, every worker done with it. Commits File when every row went out.
TSaveResult SavePng(TAtomicFile &File, const TPictureSource &Source, qreal Ratio, const QImage &Shown,
    TSaveProgress *Progress, QThreadPool *Pool = nullptr, TMemoryLease *Memory = nullptr);
// The least memory a PNG of Pixels is saved in: a few bands and the room one is painted in.
qint64 PngSaveMemory(QSize Pixels);

// An image at a device-pixel ratio as PNG bytes, with the texts and its resolution; empty if they
// could not be made.
QByteArray PngBytes(const QImage &Image, qreal Ratio, bool Opaque, const QList<std::pair<QString, QString>> &Texts);
// The picture drawn whole at the ratio as PNG bytes, with the picture's texts; empty if it could
// not be made.
QByteArray PicturePng(const TPictureSource &Source, qreal Ratio);
