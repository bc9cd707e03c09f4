#pragma once

#include "PictureSource.h"
#include "SaveResult.h"

// JPEG and BMP files of a picture, through Qt's image writers: the picture drawn whole (or the one
// on the screen, Shown, when it is the picture at Ratio), laid over white for JPEG, which has no
// alpha, with the picture's texts as JPEG's comments; a BMP has none. Commits File when the
// writer is done.
TSaveResult SaveWithQt(TAtomicFile &File, TPictureFormat Format, const TPictureSource &Source, qreal Ratio,
    const QImage &Shown, TSaveProgress *Progress);
