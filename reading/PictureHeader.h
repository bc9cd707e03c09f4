#pragma once

#include "PictureFormats.h"
#include "SettingsRecord.h"

#include <QByteArrayView>
#include <QSizeF>
#include <QString>

#include <optional>

// What the start of a picture file says about the picture, read without decoding anything: its
// format, size and resolution, as the program writes them. Together with the settings record
// (ReadPictureFile), it identifies the picture a file holds without drawing it again.
struct TPictureHeader {
    TPictureFormat Format = TPictureFormat::Png;
    QSizeF Size;   // a raster's pixels; an SVG's viewBox, in logical pixels
    int PixelsPerMetre = 0;   // a raster's resolution (PNG's pHYs); 0 where none is stated
    bool operator==(const TPictureHeader &) const = default;
};

// The most bytes read from the start of a file for its header.
inline constexpr qsizetype PictureHeaderLimit = 64 * 1024;

// Reads the header of a PNG (its IHDR and pHYs chunks before the image data) or of an SVG (the
// root element's viewBox, and for the plotter's SVG its width in millimetres) from the first
// PictureHeaderLimit bytes of a file. Returns none for anything else.
std::optional<TPictureHeader> PictureHeaderOf(QByteArrayView Start);

// What a picture file holds, from opening it once: its settings as ReadPictureFile reads them (the
// kind found once by ReadPicture), and its header if the file is complete. A PNG is complete if
// every chunk's CRC is right up to the IEND chunk that ends the file (PngIsWhole); an SVG if it is
// within SvgSizeLimit, ends with the root's end tag and parses completely (SvgParsesWhole). There
// is no header for an incomplete file or one of another format, nor for a file that cannot be read
// or is not a regular file.
struct TWholePicture {
    TReadResult Read;
    std::optional<TPictureHeader> Header;
};
TWholePicture ReadWholePicture(const QString &FileName);

// Whether files of this format can be identified by their settings record and header: true for
// PNG and the SVGs.
bool TellsItsPicture(TPictureFormat Format);
