#pragma once

#include "AtomicFile.h"
#include "PictureSource.h"
#include "SaveResult.h"

#include <QImage>

// A baseline JPEG file of the picture through libjpeg, at quality 95: drawn in bands
// (PictureBands.h) and fed to the encoder row by row, so that memory is bounded by a band whatever
// the picture's size. A picture that is not opaque is laid over white, as JPEG has no alpha. The
// JFIF segment holds the resolution (per inch, or per centimetre where that is closer), and a
// comment segment each of the picture's texts, "keyword: text", the settings record among them.
// Commits File when every row went out.
TSaveResult SaveJpeg(
    TAtomicFile &File, const TPictureSource &Source, qreal Ratio, const QImage &Shown, TSaveProgress *Progress);
