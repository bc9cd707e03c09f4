/*
 * Keeps one table of picture formats and answers questions about a format from its row:
 * extensions, name, Qt writer and size limit. Info finds the row of a format, while
 * PictureFormatOf goes the other way, from a file name's extension to a format. The order of the
 * rows matters, because the first match wins. The table is built on first use and not changed
 * afterwards.
 */
#include "PictureFormats.h"

#include <QImageWriter>

namespace {
struct TFormatInfo {
    TPictureFormat Format;
    const char *Name;
    const char *Writer;   // Qt's image writer, or none for the program's own
    QList<QString> Extensions;
    int MaxSide;   // the format's own limit on width and height; none (0) for a vector one
};

const QList<TFormatInfo> &Formats()
{
    static const QList<TFormatInfo> formats {
        {TPictureFormat::Png, "PNG", nullptr, {QStringLiteral("png")}, 1000000},
        {TPictureFormat::Svg, "SVG", nullptr, {QStringLiteral("svg")}, 0},
        {TPictureFormat::Jpeg, "JPEG", "jpeg", {QStringLiteral("jpg"), QStringLiteral("jpeg")}, 65500},
        {TPictureFormat::Bmp, "BMP", "bmp", {QStringLiteral("bmp")}, 1 << 20},
        {TPictureFormat::Webp, "WebP", "webp", {QStringLiteral("webp")}, 16383},
        {TPictureFormat::Tiff, "TIFF", "tiff", {QStringLiteral("tif"), QStringLiteral("tiff")}, 1 << 20},
        // After the plain SVG: a name's .svg says that one.
        {TPictureFormat::PlotterSvg, "plotter SVG", nullptr, {QStringLiteral("svg")}, 0},
        {TPictureFormat::Pdf, "PDF", nullptr, {QStringLiteral("pdf")}, 0},
    };
    return formats;
}

// A format without a row gets the first one, PNG's, so a new format needs a row in the table too.
const TFormatInfo &Info(TPictureFormat Format)
{
    for (const TFormatInfo &info : Formats())
        if (info.Format == Format)
            return info;
    return Formats().front();
}

// The painter's coordinates are 26.6 fixed point: beyond this many pixels it cannot draw.
constexpr int PainterMaxSide = 1 << 20;

}   // namespace

bool IsVector(TPictureFormat Format)
{
    // The 0 is what marks a vector format, so a raster row must state a limit above 0.
    return Info(Format).MaxSide == 0;
}

std::optional<TPictureFormat> PictureFormatOf(const QString &FileName)
{
    // Looking only behind the last slash keeps the dot in "a.b/picture" from counting. A leading
    // dot starts no extension either: ".png" alone gives no format.
    const QString name = FileName.section(QLatin1Char('/'), -1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return std::nullopt;
    const QString extension = name.mid(dot + 1).toLower();
    for (const TFormatInfo &info : Formats())
        if (info.Extensions.contains(extension))
            return info.Format;
    return std::nullopt;
}

QString PictureExtension(TPictureFormat Format)
{
    return Info(Format).Extensions.front();
}

QString PictureFormatName(TPictureFormat Format)
{
    return QString::fromUtf8(Info(Format).Name);
}

const char *QtWriterOf(TPictureFormat Format)
{
    return Info(Format).Writer;
}

bool CanWritePictureFormat(TPictureFormat Format)
{
    const char *writer = QtWriterOf(Format);
    // A null writer settles the answer before Qt is asked.
    return !writer || QImageWriter::supportedImageFormats().contains(writer);
}

QStringList PictureExtensions()
{
    // The extension "svg" stands in two rows but is listed once.
    QStringList extensions;
    for (const TFormatInfo &info : Formats())
        if (CanWritePictureFormat(info.Format))
            for (const QString &extension : info.Extensions)
                if (!extensions.contains(QLatin1Char('.') + extension))
                    extensions << QLatin1Char('.') + extension;
    return extensions;
}

int PictureSideLimit(TPictureFormat Format)
{
    // WebP gives min(16383, 1048576) = 16383; a vector format gives 0, for no limit.
    return IsVector(Format) ? 0 : std::min(Info(Format).MaxSide, PainterMaxSide);
}

