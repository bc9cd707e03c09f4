#pragma once

#include "PictureSource.h"
#include "SaveResult.h"

#include <QPageSize>

// PDF files of a picture, drawn by the same calls as the screen on Qt's PDF writer: vector lines,
// the dots a dash pattern, no image. The page is the drawing area at 96 logical units to the inch,
// rounded up to whole points (Qt's page sizes hold whole points) with the picture at its top-left
// and its background filling the rest, under a point; or, with a page size given, that page with the picture fitted to
// it (as large as it goes, centred, its aspect kept; landscape when the picture is wider).
// Title, creator, an XMP packet with the title, the description and the settings record, and the
// record as an attached file "epitrochoid-settings.json". Commits File when the writer is done.
TSaveResult SavePdf(TAtomicFile &File, const TPictureSource &Source, const QPageSize &Page, TSaveProgress *Progress);

// The page size a key names, as QPageSize::key() has it ("A4", "Letter", "A0", "AnsiC"; any case),
// or an invalid one.
QPageSize PageSizeOf(const QString &Key);
