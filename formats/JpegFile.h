#pragma once

#include "AtomicFile.h"
#include "PictureSource.h"
#include "SaveResult.h"

#include <QImage>

// Saves the picture as a baseline JPEG file through libjpeg, at quality 95. The picture is drawn in
// bands (PictureBands.h) and fed to the encoder row by row, so that memory use is bounded by one
// band whatever the picture's size. A picture with transparency is laid over white, because JPEG
// has no alpha. The JFIF segment holds the resolution (per inch, or per centimetre where that is
// more exact), and each of the picture's texts, the settings record among them, goes into a
// comment segment of its own as "keyword: text". Commits File once every row has been written.
TSaveResult SaveJpeg(
    TAtomicFile &File, const TPictureSource &Source, qreal Ratio, const QImage &Shown, TSaveProgress *Progress);
