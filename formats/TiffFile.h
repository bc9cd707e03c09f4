#pragma once

#include "AtomicFile.h"
#include "PictureSource.h"
#include "SaveResult.h"

#include <QImage>

// A TIFF file of the picture through libtiff: RGB, with unassociated alpha where the picture is
// not opaque (so its pixels are the PNG's), in LZW-compressed strips, each drawn on its own
// (PictureBands.h; or taken from the one on the screen, Shown, when it is the picture at Ratio).
// Its tags hold the title (DocumentName), the
// description (ImageDescription) in UTF-8, the program (Software), the resolution, and the XMP
// packet (XmpPacket.h) with the settings record. The file is made in memory, as libtiff goes back
// in what it writes, and written whole; File is committed when it is. Its memory is a strip's
// and the compressed file's.
TSaveResult SaveTiff(
    TAtomicFile &File, const TPictureSource &Source, qreal Ratio, const QImage &Shown, TSaveProgress *Progress);
