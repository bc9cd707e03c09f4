#pragma once

#include "SettingsRecord.h"

#include <QByteArrayView>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

class QFile;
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
// The settings a WebP file carries in its XMP chunk, with its canvas's size (VP8X) and the
// resolution its packet states. Walks the RIFF chunks' headers, each within the file, as far as
// that chunk.
TReadResult ReadWebpSettings(QIODevice &Webp);
// The settings a PDF carries in its XMP packet, as QPdfWriter writes it: not compressed, between
// the xpacket wrapper's start and end; the last packet where there are several. Reads the file
// once, a piece at a time, then that packet. A PDF that other programs have rewritten, its
// streams compressed, is refused as carrying none.
TReadResult ReadPdfSettings(QIODevice &Pdf);

// What an input is, told by its first bytes and nothing else, in this order: PNG, JPEG, TIFF,
// WebP, PDF and BMP by their signatures; then, after white space, a settings record by its "{"
// and an SVG document by its "<" (or its byte-order mark).
enum class TPictureKind { Png, Jpeg, Tiff, Webp, Pdf, Bmp, Record, Svg, None };
// As much of an input's start as tells its kind: as far as a record with white space around it
// may reach.
inline constexpr qsizetype KindLookahead = SettingsRecordLimit + 1;
TPictureKind KindOf(QByteArrayView Start);
// The one reader every other goes through: the settings of a picture on a device (a regular file,
// or bytes), from its start, by the kind its first bytes tell (found once, given in Kind). A BMP
// carries none; text is read up to what a record may be, an SVG up to SvgSizeLimit.
TReadResult ReadPicture(QIODevice &Input, TPictureKind *Kind = nullptr);
// Opens a file to be read, without waiting for a writer if it is a named pipe; what refuses it:
// a failure of the system's (a folder's too), or a file that is not a regular one.
std::optional<TReadFailure> OpenRegularFile(QFile &File, const QString &FileName);

// The settings of a picture file (ReadPicture), by what it holds whatever its name says; a file
// that cannot be read is refused with the system's reason.
TReadResult ReadPictureFile(const QString &FileName);
// The same, of bytes already read (standard input, say).
TReadResult ReadPictureBytes(QByteArrayView Bytes);
// The types of the clipboard that may carry a picture's settings, in the order they are tried.
const QStringList &ClipboardPictureTypes();
// The settings of a picture on the clipboard: the first of ClipboardPictureTypes offered that
// opens (each read as bytes are, by what it holds), else a record given as text (the record alone,
// white space around it allowed). A text that is no record counts as no picture.
TReadResult ReadPictureData(const QMimeData &Data);
