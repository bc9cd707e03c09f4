#include "PictureFormats.h"

#include <QImageWriter>

namespace {
struct TFormatInfo {
    TPictureFormat Format;
    const char *Name;
    const char *Writer;   // Qt's image writer, or none for the program's own
    QList<QString> Extensions;
    int MaxSide;   // the format's own limit on width and height; none (0) for a vector one
    // Whether a file says where it ends, so that files written one after another are told apart:
    // PNG by its IEND chunk, JPEG by its end-of-image marker, BMP and WebP (RIFF) by the size in
    // their header. A TIFF's directories may lie anywhere in it and nothing gives its length; an
    // SVG's root element and a PDF's trailer allow nothing after them.
    bool Delimited;
};

const QList<TFormatInfo> &Formats()
{
    static const QList<TFormatInfo> formats {
        {TPictureFormat::Png, "PNG", nullptr, {QStringLiteral("png")}, 1000000, true},
        {TPictureFormat::Svg, "SVG", nullptr, {QStringLiteral("svg")}, 0, false},
        {TPictureFormat::Jpeg, "JPEG", "jpeg", {QStringLiteral("jpg"), QStringLiteral("jpeg")}, 65500, true},
        {TPictureFormat::Bmp, "BMP", "bmp", {QStringLiteral("bmp")}, 1 << 20, true},
        {TPictureFormat::Webp, "WebP", nullptr, {QStringLiteral("webp")}, 16383, true},
        {TPictureFormat::Tiff, "TIFF", nullptr, {QStringLiteral("tif"), QStringLiteral("tiff")}, 1 << 20, false},
        // After the plain SVG: a name's .svg says that one.
        {TPictureFormat::PlotterSvg, "plotter SVG", nullptr, {QStringLiteral("svg")}, 0, false},
        {TPictureFormat::Pdf, "PDF", nullptr, {QStringLiteral("pdf")}, 0, false},
    };
    return formats;
}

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
    return Info(Format).MaxSide == 0;
}

bool IsDelimited(TPictureFormat Format)
{
    return Info(Format).Delimited;
}

std::optional<TPictureFormat> PictureFormatOf(const QString &FileName)
{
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

QStringList PictureExtensions(TPictureFormat Format)
{
    return Info(Format).Extensions;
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
    return !writer || QImageWriter::supportedImageFormats().contains(writer);
}

QStringList PictureExtensions()
{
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
    return IsVector(Format) ? 0 : std::min(Info(Format).MaxSide, PainterMaxSide);
}

