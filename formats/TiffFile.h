#pragma once

#include "AtomicFile.h"
#include "PictureSource.h"
#include "SaveResult.h"

#include <QImage>

// Saves the picture as a TIFF file through libtiff: RGB, with unassociated alpha if the picture is
// not opaque (so its pixels are the same as the PNG's), in LZW-compressed strips, each drawn
// separately (PictureBands.h), or taken from Shown, the picture on the screen, if it is the picture
// at Ratio. The tags hold the title (DocumentName), the description (ImageDescription) in UTF-8,
// the program (Software), the resolution, and the XMP packet (XmpPacket.h) with the settings
// record. The file is built in memory, because libtiff seeks back in what it writes, and then
// written in one piece; File is committed after that. Memory use is one strip plus the compressed
// file.
TSaveResult SaveTiff(
    TAtomicFile &File, const TPictureSource &Source, qreal Ratio, const QImage &Shown, TSaveProgress *Progress);
