#pragma once

#include "PictureSource.h"
#include "SaveResult.h"

// JPEG, BMP, WebP and TIFF files of a picture, through Qt's image writers: the picture drawn
// whole (or the one on the screen, Shown, when it is the picture at Ratio), laid over white for a
// format without alpha, with the picture's texts where the format holds them: JPEG's comments
// through Qt, and added to the files of Qt's TIFF and WebP writers, which take none, TIFF's tags
// and XMP packet and WebP's XMP chunk (ImageMetadata.h); a BMP has none. Commits File when the
// writer is done.
TSaveResult SaveWithQt(TAtomicFile &File, TPictureFormat Format, const TPictureSource &Source, qreal Ratio,
    const QImage &Shown, TSaveProgress *Progress);
