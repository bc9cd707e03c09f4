#pragma once

#include "AtomicFile.h"
#include "PictureSource.h"
#include "SaveResult.h"

#include <QImage>

// Saves the picture as a lossless WebP file through libwebp. Every pixel's colour is kept as
// drawn, even where it is fully transparent, so the pixels are the same as the PNG's. The picture
// is drawn whole, or taken from Shown, the picture on the screen, if it is the picture at Ratio.
// WebP has no fields for texts or resolution, so the title, the description, the program, the
// resolution and the settings record go into its XMP chunk (XmpPacket.h), added with libwebpmux.
// The file is built in memory, because its header holds its size, and then written in one piece;
// File is committed after that.
TSaveResult SaveWebp(
    TAtomicFile &File, const TPictureSource &Source, qreal Ratio, const QImage &Shown, TSaveProgress *Progress);
