#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The kinds of file a picture is saved as, each known by its extensions (any case). A plotter's
// SVG is asked for by name: its extension says Svg.
enum class TPictureFormat { Png, Svg, Jpeg, Bmp, Webp, Tiff, PlotterSvg, Pdf };
// The format a file name's extension says, or none for an extension not in the list (or none).
std::optional<TPictureFormat> PictureFormatOf(const QString &FileName);
// The extension a name without one gets ("png").
QString PictureExtension(TPictureFormat Format);
// Every extension of the format, that one first: {"jpg", "jpeg"}.
QStringList PictureExtensions(TPictureFormat Format);
// Every extension of the formats: ".png", ".svg", ".jpg", ...
QStringList PictureExtensions();
// Whether the format is a vector one (the SVGs, PDF), drawn as lines rather than pixels.
bool IsVector(TPictureFormat Format);
// Whether files of the format may follow one another in one stream (a series to a pipe) and be
// told apart again: each says where it ends.
bool IsDelimited(TPictureFormat Format);
// A format's name as users know it: "PNG", "JPEG", ...; "plotter SVG".
QString PictureFormatName(TPictureFormat Format);
// The most pixels a picture of the format may have a side, the format's own limit: 65535 for PNG,
// TIFF and BMP, 65500 for JPEG, 16383 for WebP; logical pixels for PDF (19200, 14400 points); 0
// for the SVGs, which have none. (A BMP's file must also stay under 4 GiB, and a WebP, drawn
// whole, within the memory budget: SavePicture.h's CheckPictureSize.)
int PictureSideLimit(TPictureFormat Format);
