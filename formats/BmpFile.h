#pragma once

#include "AtomicFile.h"
#include "PictureSource.h"
#include "SaveResult.h"

#include <QImage>

// Saves the picture as a BMP file. The picture is drawn in bands starting from the bottom
// (PictureBands.h), because a BMP stores its rows bottom-up; memory use is bounded by one band
// whatever the picture's size. An opaque picture is written as 24-bit BGR with a
// BITMAPINFOHEADER, each row padded to 4 bytes; a picture with transparency keeps its alpha as
// 32-bit BGRA with straight alpha, its masks in a BITMAPV4HEADER. The pixels are the same as the
// PNG's; the resolution is in pixels per metre. A BMP has no texts. Commits File once every row
// has been written.
TSaveResult SaveBmp(
    TAtomicFile &File, const TPictureSource &Source, qreal Ratio, const QImage &Shown, TSaveProgress *Progress);

// The size in bytes of a BMP file of Pixels, with or without alpha; it must stay below 2^32.
qint64 BmpFileBytes(QSize Pixels, bool Alpha);
