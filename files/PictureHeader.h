#pragma once

#include "PictureFormats.h"

#include <QByteArrayView>
#include <QSizeF>
#include <QString>

#include <optional>

// What a picture file says of itself at its start, read without decoding anything: its format, its
// size and its resolution, as the program writes them. With the settings record
// (ReadPictureFile), it tells which picture a file holds without drawing it again.
struct TPictureHeader {
    TPictureFormat Format = TPictureFormat::Png;
    QSizeF Size;   // a raster's pixels; an SVG's viewBox, in logical pixels
    int PixelsPerMetre = 0;   // a raster's resolution (PNG's pHYs); 0 where none is stated
    bool operator==(const TPictureHeader &) const = default;
};

// At most this much of a file's start is read for its header.
inline constexpr qsizetype PictureHeaderLimit = 64 * 1024;

// The header of a PNG (its IHDR and pHYs chunks, before the image data) or of an SVG (its root
// element: the viewBox, and the plotter's by its width in millimetres), from the first
// PictureHeaderLimit bytes of a file; none for anything else.
std::optional<TPictureHeader> PictureHeaderOf(QByteArrayView Start);
// The same of a regular file's start, if its last bytes end it as its format ends a file; none for
// a file cut short, one that cannot be read or is no regular file.
std::optional<TPictureHeader> ReadPictureHeader(const QString &FileName);

// Whether a file of the format tells which picture it holds by its settings record and its
// header: PNG and the SVGs.
bool TellsItsPicture(TPictureFormat Format);
