#pragma once

#include "PictureSource.h"

#include <QByteArray>
#include <QString>

// The XMP packet of a picture, in UTF-8: its title, its description, the program and the settings
// record. It is carried by the formats whose own fields cannot hold all of these (PDF, TIFF, WebP).
// MimeType is the file's type ("image/tiff") and becomes dc:format. For a raster picture, Ratio is
// its device-pixel ratio, and the packet then also states the resolution (tiff:XResolution,
// tiff:YResolution in pixels per inch), for which a WebP file has no other place. For a vector
// picture Ratio is 0.
QByteArray XmpPacket(const TPictureSource &Source, const QString &MimeType, qreal Ratio = 0);
