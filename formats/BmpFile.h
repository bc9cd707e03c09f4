#pragma once

#include "AtomicFile.h"
#include "PictureSource.h"
#include "SaveResult.h"

#include <QImage>

// A BMP file of the picture, drawn in bands from the bottom (PictureBands.h), as a BMP's rows run
// bottom-up, so that memory is bounded by a band whatever the picture's size. An opaque picture
// is 24-bit BGR with a BITMAPINFOHEADER, each row padded to 4 bytes; one that is not keeps its
// alpha: 32-bit BGRA with straight alpha, its masks in a BITMAPV4HEADER. Its pixels are the
// PNG's; its resolution is in pixels per metre. A BMP has no texts. Commits File when every row
// went out.
TSaveResult SaveBmp(
    TAtomicFile &File, const TPictureSource &Source, qreal Ratio, const QImage &Shown, TSaveProgress *Progress);

// The bytes of a BMP file of Pixels, with or without alpha: what may not reach 2^32.
qint64 BmpFileBytes(QSize Pixels, bool Alpha);
