#pragma once

#include "PictureSource.h"

#include <QByteArray>
#include <QString>

// The XMP packet of a picture, in UTF-8: its title, its description, the program and the settings
// record, as the formats whose own fields hold only some of them carry it (PDF, TIFF, WebP).
// MimeType is the file's ("image/tiff"), its dc:format. Ratio, for a raster picture, is its
// device-pixel ratio: the packet then says its resolution too (tiff:XResolution, tiff:YResolution
// in pixels per inch), which a WebP file has no other place for. None (0) for a vector one.
QByteArray XmpPacket(const TPictureSource &Source, const QString &MimeType, qreal Ratio = 0);
