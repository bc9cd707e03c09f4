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
// Every extension of the formats this system can write: ".png", ".svg", ".jpg", ...
QStringList PictureExtensions();
// Whether this system can write the format (JPEG and BMP need Qt's image writers).
bool CanWritePictureFormat(TPictureFormat Format);
// Whether the format is a vector one (the SVGs, PDF), drawn as lines rather than pixels.
bool IsVector(TPictureFormat Format);
// Whether files of the format may follow one another in one stream (a series to a pipe) and be
// told apart again: each says where it ends.
bool IsDelimited(TPictureFormat Format);
// A format's name as users know it: "PNG", "JPEG", ...; "plotter SVG".
QString PictureFormatName(TPictureFormat Format);
// The most pixels a raster picture of the format may have a side (the format's own limit, or the
// painter's); 0 for a vector one.
int PictureSideLimit(TPictureFormat Format);

// Qt's name of the image writer that writes the format ("jpeg"), or none for a format the
// program writes itself.
const char *QtWriterOf(TPictureFormat Format);
