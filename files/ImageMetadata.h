#pragma once

#include <QByteArray>
#include <QString>

// A raster picture's texts, as the TIFF and WebP files that Qt's writers make get them afterwards
// (those writers take none of QImage's texts).
struct TImageTexts {
    QString Title;
    QString Description;
    QString Software;
    QByteArray Xmp;   // the XMP packet (XmpPacket.h), with the settings record
};

// Adds the texts to the first directory of a classic TIFF file, in place: DocumentName (269) the
// title (the baseline tag for a name, which tiffinfo and exiftool show and tiffcp keeps),
// ImageDescription (270), Software (305), each in UTF-8 (the readers take it as it is, where TIFF
// asks for ASCII), and the XMP packet (700). Entries of those tags it had are replaced; its pixels
// and other entries stay as they are. The new directory and its values are appended and the
// header points to it. False, and the file unchanged, if it is no classic TIFF with a readable
// first directory or would outgrow 4 GiB.
bool AddTiffTexts(QByteArray &Tiff, const TImageTexts &Texts);

// Makes a simple lossless WebP file (RIFF, "WEBP", one "VP8L" chunk) an extended one that carries
// the XMP packet, in place: a "VP8X" chunk with the XMP flag, the alpha flag of the bitstream and
// its canvas size, then the "VP8L" chunk unchanged, then an "XMP " chunk. False, and the file
// unchanged, for anything else.
bool AddWebpXmp(QByteArray &Webp, const QByteArray &Xmp);
