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
// rendered. The time and the peak heap a read takes grow only with the input's size, whatever the
// input holds; the heap stays within 16 MiB and four times the input's size.

// Larger SVG documents are refused before they are read.
inline constexpr qint64 SvgSizeLimit = 16 * 1024 * 1024;

// Each reader also returns the size of the drawing area the picture was drawn in. The record
// states it; files written by versions 1.0.0 and 1.1.0 have no such field, so it is taken from the
// file's header instead: an SVG's viewBox, or a raster image's pixels and resolution
// (DrawingSizeOfRaster). A record given as text without a drawing area returns none.

// Returns the drawing area, in logical pixels, that a raster picture of Pixels at the given
// resolution was drawn in. The pixel ratio is the resolution divided by 96 per inch, rounded to a
// hundredth as the window and the command line round it, and must lie between 1 and 8 as the
// program writes it. Each side is the one that, multiplied by that ratio and rounded up, gives the
// picture's pixels. Returns nothing if the resolution gives no such ratio, or if no side within the
// record's ranges gives those pixels back.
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
// The settings an SVG document carries: the record in its metadata, or else the description
// written by version 1.0.0. Parsing stops once the record is found. A document type with an
// internal subset, which the program never writes and whose entities can expand to any size, is
// refused before anything is parsed.
TReadResult ReadSvgSettings(QByteArrayView Svg);
// The settings an XMP packet carries: the record as the text of its element (or the value of its
// attribute) "settings" in the namespace "urn:epitrochoid:settings:1". The packet is parsed like
// an SVG document, after the same checks of its markup.
TReadResult ReadXmpSettings(QByteArrayView Xmp);
// The settings a classic TIFF carries in the XMP packet of its first directory (tag 700), with
// its width, height and resolution. Reads that directory's entries and the values they point to,
// nothing else.
TReadResult ReadTiffSettings(QIODevice &Tiff);
// Whether a PNG is whole: its chunks, from the signature and IHDR on, each with its CRC right, up
// to IEND, which ends the file. Reads every byte once, a bounded piece at a time.
bool PngIsWhole(QIODevice &Png);
// Whether an SVG document parses as complete XML: its root element is closed and only comments,
// processing instructions and white space follow it. The same limits as in ReadSvgSettings apply:
// an oversized document, or markup that would make reading more costly, is refused.
bool SvgParsesWhole(QByteArrayView Svg);
// The settings a WebP file carries in its XMP chunk, with its canvas's size (VP8X) and the
// resolution its packet states. Only the RIFF chunk headers up to that chunk are read, and each
// chunk must lie within the file.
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
// How many bytes from the start of an input KindOf needs to tell its kind: enough to hold a whole
// record with white space around it.
inline constexpr qsizetype KindLookahead = SettingsRecordLimit + 1;
TPictureKind KindOf(QByteArrayView Start);
// The reader that all the others go through: reads the settings of a picture on a device (a
// regular file, or bytes) from its start. The kind is found once from the first bytes and returned
// in Kind. A BMP carries no settings; text is read up to the largest size a record may have, and an
// SVG document up to SvgSizeLimit.
TReadResult ReadPicture(QIODevice &Input, TPictureKind *Kind = nullptr);
// Opens a file for reading without blocking if it is a named pipe with no writer. Returns the
// failure if the system refuses to open it (also for a folder) or if it is not a regular file.
std::optional<TReadFailure> OpenRegularFile(QFile &File, const QString &FileName);

// Reads the settings of a picture file (through ReadPicture), by its contents and not by its
// name's extension. A file that cannot be read is refused with the system's reason.
TReadResult ReadPictureFile(const QString &FileName);
// The same, of bytes already read (standard input, say).
TReadResult ReadPictureBytes(QByteArrayView Bytes);
// The types of the clipboard that may carry a picture's settings, in the order they are tried.
const QStringList &ClipboardPictureTypes();
// Reads the settings of a picture on the clipboard: from the first type in ClipboardPictureTypes
// that is offered and opens (each read by its contents, as bytes are), or else from a record given
// as plain text (the record alone, with white space around it allowed). Text that is not a record
// counts as no picture.
TReadResult ReadPictureData(const QMimeData &Data);
