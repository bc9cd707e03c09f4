#pragma once

#include "PictureSource.h"
#include "SaveResult.h"

#include <QPageSize>

// Saves the picture as a PDF file, drawn on Qt's PDF writer with the same calls that draw it on the
// screen: the lines stay vectors, the dots are a dash pattern, and no image is embedded. Without a
// page size, the page is the drawing area at 96 logical units to the inch, rounded up to whole
// points (Qt's page sizes hold whole points); the picture sits at the top-left and its background
// fills the remaining strip of less than a point. With a page size, the picture is fitted to that
// page: as large as possible, centred, keeping its aspect ratio, in landscape when the picture is
// wider than high. The file carries the title, the creator, an XMP packet with the title, the
// description and the settings record, and the record as an attached file
// "epitrochoid-settings.json". Commits File when the writer is done.
TSaveResult SavePdf(TAtomicFile &File, const TPictureSource &Source, const QPageSize &Page, TSaveProgress *Progress);

// The page size named by a key as QPageSize::key() returns it ("A4", "Letter", "A0", "AnsiC"; in
// any case), or an invalid page size for an unknown key.
QPageSize PageSizeOf(const QString &Key);
