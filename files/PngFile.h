#pragma once

#include "PictureSource.h"
#include "SaveResult.h"

#include <QByteArray>
#include <QImage>

// PNG files of a picture, through the band writer of PngWriter.h.

// Draws and encodes the picture into File a band of rows at a time, so that its memory is bounded
// by a band whatever the picture's size; Shown, when it is the picture at Ratio, is encoded as it
// is instead. Commits File when every row went out.
TSaveResult SavePng(TAtomicFile &File, const TPictureSource &Source, qreal Ratio, const QImage &Shown,
    TSaveProgress *Progress);

// An image at a device-pixel ratio as PNG bytes, with the texts and its resolution; empty if they
// could not be made.
QByteArray PngBytes(const QImage &Image, qreal Ratio, bool Opaque, const QList<std::pair<QString, QString>> &Texts);
// The picture drawn whole at the ratio as PNG bytes, with the picture's texts; empty if it could
// not be made.
QByteArray PicturePng(const TPictureSource &Source, qreal Ratio);
