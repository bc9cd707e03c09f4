#pragma once

#include "PictureFormats.h"
#include "SettingsRecord.h"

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

// What a picture file holds, opened once: its settings, as ReadPictureFile reads them (its kind
// found once, by ReadPicture), and its header if it is whole: a PNG whose every chunk's CRC is
// right, up to the IEND that ends the file (PngIsWhole); an SVG, within SvgSizeLimit, that ends in
// its root's end tag and parses whole (SvgParsesWhole). No header for a file that is not whole or
// not one of those, nor for one that cannot be read or is no regular file.
struct TWholePicture {
    TReadResult Read;
    std::optional<TPictureHeader> Header;
};
TWholePicture ReadWholePicture(const QString &FileName);

// Whether a file of the format tells which picture it holds by its settings record and its
// header: PNG and the SVGs.
bool TellsItsPicture(TPictureFormat Format);
