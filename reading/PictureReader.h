#pragma once

#include "SettingsRecord.h"

#include <QByteArrayView>
#include <QSize>
#include <QString>

#include <optional>

class QIODevice;
class QMimeData;

// Reading a picture's settings back from a file or the clipboard. Whatever is read is treated
// as hostile: sizes are checked before anything is parsed, no pixel is decoded and no SVG is
// rendered, and reading costs what reading the bytes costs: its time and its peak heap (at most
// 16 MiB and four times the input's size) follow the input's size, whatever the input holds.

// Larger SVG documents are refused before they are read.
inline constexpr qint64 SvgSizeLimit = 16 * 1024 * 1024;

// Each reader also gives the drawing area the picture was drawn in: the one its record states,
// else, for the files of 1.0.0 and 1.1.0, what their header tells: an SVG's viewBox; a raster's
// pixels and resolution (DrawingSizeOfRaster). None for a record given as text without one.

// The drawing area, in logical pixels, a raster picture of Pixels at a resolution was drawn in:
// the ratio is the resolution over 96 per inch, snapped to a hundredth (as the window's and the
// options' ratios are), from 1 to 8 as the program writes; each side is the one whose pixels at
// that ratio, rounded up, are the picture's. None where the resolution gives no such ratio, or no
// side of the record's ranges gives those pixels back.
std::optional<QSize> DrawingSizeOfRaster(QSize Pixels, double PixelsPerInch);

// The settings a PNG carries in its text chunks before the image data: the record (tEXt, zTXt
// or iTXt with the keyword "epitrochoid"), or else the description of version 1.0.0. Reads
// only those chunks, inflating none beyond a small limit, and the header and pHYs chunks.
TReadResult ReadPngSettings(QIODevice &Png);
// The settings a JPEG carries in its comment segments before the image data: the record (the
// comment "epitrochoid: " and the record, as the JPEG writer writes the picture's texts). Walks the
// segments' headers up to the image data, reading only that comment, the JFIF segment's density
// and the frame's size.
TReadResult ReadJpegSettings(QIODevice &Jpeg);
// The settings an SVG document carries: the record in its metadata, or else the description of
// version 1.0.0. Stops at the record. A document type with an internal subset, which the program
// never writes and whose entities expand to any size, is refused before anything is parsed.
TReadResult ReadSvgSettings(QByteArrayView Svg);
// The settings an XMP packet carries: the record as the text of its element (or the value of its
// attribute) "settings" in the namespace "urn:epitrochoid:settings:1". Read as an SVG is, after
// the same look at its markup.
TReadResult ReadXmpSettings(QByteArrayView Xmp);
// The settings a classic TIFF carries in the XMP packet of its first directory (tag 700), with
// its width, height and resolution. Reads that directory's entries and the values they point to,
// nothing else.
TReadResult ReadTiffSettings(QIODevice &Tiff);
// Whether a PNG is whole: its chunks, from the signature and IHDR on, each with its CRC right, up
// to IEND, which ends the file. Reads every byte once, a bounded piece at a time.
bool PngIsWhole(QIODevice &Png);
// Whether an SVG document parses whole as XML, its root element ended and nothing but comments,
// processing instructions and white space after it; within the bounds ReadSvgSettings keeps (its
// size, and markup that would make reading cost more, refused).
bool SvgParsesWhole(QByteArrayView Svg);
// The settings of a picture file: PNG, JPEG, TIFF, SVG or a bare settings record as text (white
// space around it allowed), by what it holds whatever its name says; a file that cannot be read is
// refused with the system's reason.
TReadResult ReadPictureFile(const QString &FileName);
// The same, of bytes already read (standard input, say).
TReadResult ReadPictureBytes(QByteArrayView Bytes);
// The settings of a picture on the clipboard: its SVG, else its PNG, else its JPEG, else a record
// given as text (the record alone, white space around it allowed). A text that is no record
// counts as no picture.
TReadResult ReadPictureData(const QMimeData &Data);
