#pragma once

#include "AtomicFile.h"
#include "PictureSource.h"
#include "SaveResult.h"

#include <QImage>

// A WebP file of the picture through libwebp: lossless, every pixel's colour kept as drawn, even
// where it is wholly transparent (so its pixels are the PNG's), drawn whole (or the one on the
// screen, Shown, when it is the picture at Ratio). WebP has no fields for texts or resolution:
// the title, the description, the program, the resolution and the settings record go in its XMP
// chunk (XmpPacket.h), put together with libwebpmux. The file is made in memory, as its header
// holds its size, and written whole; File is committed when it is.
TSaveResult SaveWebp(
    TAtomicFile &File, const TPictureSource &Source, qreal Ratio, const QImage &Shown, TSaveProgress *Progress);
