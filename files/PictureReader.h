#pragma once

#include "SettingsRecord.h"

#include <QByteArrayView>
#include <QString>

class QIODevice;
class QMimeData;

// Reading a picture's settings back from a file or the clipboard. Whatever is read is treated
// as hostile: sizes are checked before anything is parsed, no pixel is decoded and no SVG is
// rendered, and reading costs what reading the bytes costs: its time and its peak heap (at most
// 16 MiB and four times the input's size) follow the input's size, whatever the input holds.

// Larger SVG documents are refused before they are read.
inline constexpr qint64 SvgSizeLimit = 16 * 1024 * 1024;

// The settings a PNG carries in its text chunks before the image data: the record (tEXt, zTXt
// or iTXt with the keyword "epitrochoid"), or else the description of version 1.0.0. Reads
// only those chunks, inflating none beyond a small limit.
TReadResult ReadPngSettings(QIODevice &Png);
// The settings a JPEG carries in its comment segments before the image data: the record (the
// comment "epitrochoid: " and the record, as Qt's JPEG writer writes an image's text). Walks the
// segments' headers up to the image data, reading only that comment.
TReadResult ReadJpegSettings(QIODevice &Jpeg);
// The settings an SVG document carries: the record in its metadata, or else the description of
// version 1.0.0. Stops at the record. A document type with an internal subset, which the program
// never writes and whose entities expand to any size, is refused before anything is parsed.
TReadResult ReadSvgSettings(QByteArrayView Svg);
// Whether a PNG is whole: its chunks, from the signature and IHDR on, each with its CRC right, up
// to IEND, which ends the file. Reads every byte once, a bounded piece at a time.
bool PngIsWhole(QIODevice &Png);
// Whether an SVG document parses whole as XML, its root element ended and nothing but comments,
// processing instructions and white space after it; within the bounds ReadSvgSettings keeps (its
// size, and markup that would make reading cost more, refused).
bool SvgParsesWhole(QByteArrayView Svg);
// The settings of a picture file: PNG, JPEG, SVG or a bare settings record as text (white space
// around it allowed), by what it holds whatever its name says; a file that cannot be read is
// refused with the system's reason.
TReadResult ReadPictureFile(const QString &FileName);
// The same, of bytes already read (standard input, say).
TReadResult ReadPictureBytes(QByteArrayView Bytes);
// The settings of a picture on the clipboard: its SVG, else its PNG, else its JPEG, else a record
// given as text (the record alone, white space around it allowed). A text that is no record
// counts as no picture.
TReadResult ReadPictureData(const QMimeData &Data);
