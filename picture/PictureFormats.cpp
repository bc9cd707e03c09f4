#include "PictureFormats.h"

#include <QList>

namespace {
struct TFormatInfo {
    TPictureFormat Format;
    const char *Name;
    QList<QString> Extensions;
    bool Vector;
    int MaxSide;   // the format's own limit on width and height (logical pixels for PDF's page)
    // Whether a file says where it ends, so that files written one after another are told apart:
    // PNG by its IEND chunk, JPEG by its end-of-image marker, BMP and WebP (RIFF) by the size in
    // their header. A TIFF's directories may lie anywhere in it and nothing gives its length; an
    // SVG's root element and a PDF's trailer allow nothing after them.
    bool Delimited;
};

const QList<TFormatInfo> &Formats()
{
    static const QList<TFormatInfo> formats {
        // PNG's and TIFF's sides are 32-bit, but a band of rows beyond 65535 pixels wide would
        // pass the memory budget; BMP's size in bytes is 32-bit, and its sides are kept to the
        // same bound.
        {TPictureFormat::Png, "PNG", {QStringLiteral("png")}, false, 65535, true},
        {TPictureFormat::Svg, "SVG", {QStringLiteral("svg")}, true, 0, false},
        {TPictureFormat::Jpeg, "JPEG", {QStringLiteral("jpg"), QStringLiteral("jpeg")}, false, 65500, true},
        {TPictureFormat::Bmp, "BMP", {QStringLiteral("bmp")}, false, 65535, true},
        {TPictureFormat::Webp, "WebP", {QStringLiteral("webp")}, false, 16383, true},
        {TPictureFormat::Tiff, "TIFF", {QStringLiteral("tif"), QStringLiteral("tiff")}, false, 65535, false},
        // After the plain SVG: a name's .svg says that one.
        {TPictureFormat::PlotterSvg, "plotter SVG", {QStringLiteral("svg")}, true, 0, false},
        // Its page of 14400 points, what PDF readers take, at 96 logical pixels an inch.
        {TPictureFormat::Pdf, "PDF", {QStringLiteral("pdf")}, true, 19200, false},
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

}   // namespace

bool IsVector(TPictureFormat Format)
{
    return Info(Format).Vector;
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

QStringList PictureExtensions()
{
    QStringList extensions;
    for (const TFormatInfo &info : Formats())
        for (const QString &extension : info.Extensions)
            if (!extensions.contains(QLatin1Char('.') + extension))
                extensions << QLatin1Char('.') + extension;
    return extensions;
}

int PictureSideLimit(TPictureFormat Format)
{
    return Info(Format).MaxSide;
}

