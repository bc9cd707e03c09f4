#include "PictureHeader.h"

#include "ByteReading.h"
#include "PictureReader.h"

#include <QBuffer>
#include <QFile>
#include <QXmlStreamReader>

namespace {
std::optional<TPictureHeader> PngHeader(QByteArrayView Png)
{
    QByteArray bytes = QByteArray::fromRawData(Png.data(), Png.size());
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    // The signature, then the IHDR chunk with the width and the height.
    TPngChunks chunks(device);
    const std::optional<QByteArray> ihdr = chunks.Next() ? chunks.DataUnchecked() : std::nullopt;
    if (!ihdr)
        return std::nullopt;
    TPictureHeader header {TPictureFormat::Png, QSizeF(BigEndian(ihdr->constData()), BigEndian(ihdr->constData() + 4))};
    // The following chunks, up to the image data or the end of the bytes read, are searched for a
    // pHYs chunk in pixels per metre with the same density both ways.
    while (chunks.Next() && chunks.Type() != "IDAT") {
        if (chunks.Type() == "pHYs" && chunks.Length() == 9) {
            if (const std::optional<QByteArray> data = chunks.DataUnchecked()) {
                const quint32 x = BigEndian(data->constData()), y = BigEndian(data->constData() + 4);
                if (x == y && data->at(8) == 1 && x <= 0x7FFFFFFF)
                    header.PixelsPerMetre = int(x);
            }
            break;
        }
        chunks.Skip();
    }
    return header;
}

std::optional<TPictureHeader> SvgHeader(QByteArrayView Svg)
{
    QXmlStreamReader reader(QByteArray::fromRawData(Svg.data(), Svg.size()));
    reader.setEntityExpansionLimit(1024);
    while (!reader.atEnd() && reader.readNext() != QXmlStreamReader::StartElement) { }
    if (!reader.isStartElement() || reader.name() != QLatin1String("svg")
        || reader.namespaceUri() != QLatin1String("http://www.w3.org/2000/svg"))
        return std::nullopt;
    const QXmlStreamAttributes attributes = reader.attributes();
    const QList<QStringView> box = attributes.value(QLatin1String("viewBox")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    bool ok[4] = {};
    if (box.size() != 4 || box[0].toDouble(&ok[0]) != 0 || box[1].toDouble(&ok[1]) != 0)
        return std::nullopt;
    const QSizeF size(box[2].toDouble(&ok[2]), box[3].toDouble(&ok[3]));
    if (!ok[0] || !ok[1] || !ok[2] || !ok[3])
        return std::nullopt;
    const bool millimetres = attributes.value(QLatin1String("width")).endsWith(QLatin1String("mm"));
    return TPictureHeader {millimetres ? TPictureFormat::PlotterSvg : TPictureFormat::Svg, size};
}
// Whether an SVG ends as the program's SVGs end: with the root's end tag and white space.
bool EndsWhole(QByteArrayView Svg)
{
    return Svg.trimmed().endsWith("</svg>");
}
}   // namespace

std::optional<TPictureHeader> PictureHeaderOf(QByteArrayView Start)
{
    Start = Start.first(std::min(Start.size(), PictureHeaderLimit));
    if (KindOf(Start) == TPictureKind::Png)
        return PngHeader(Start);
    return SvgHeader(Start);
}

TWholePicture ReadWholePicture(const QString &FileName)
{
    QFile file;
    if (const auto refused = OpenRegularFile(file, FileName))
        return {TReadResult::Refused(*refused), std::nullopt};
    TPictureKind kind = TPictureKind::None;
    TWholePicture picture {ReadPicture(file, &kind), std::nullopt};
    if (!picture.Read.Settings)
        return picture;
    if (kind == TPictureKind::Png) {
        // Reads every chunk again from the start and checks its CRC; then reads the header from the
        // file's start.
        if (file.seek(0) && PngIsWhole(file) && file.seek(0))
            picture.Header = PictureHeaderOf(file.read(PictureHeaderLimit));
    } else if (kind == TPictureKind::Svg && file.seek(0)) {
        // Reads at most SvgSizeLimit bytes, as ReadPicture did.
        const QByteArray bytes = file.read(SvgSizeLimit);
        if (EndsWhole(bytes) && SvgParsesWhole(bytes))
            picture.Header = PictureHeaderOf(bytes);
    }
    return picture;
}

bool TellsItsPicture(TPictureFormat Format)
{
    return Format == TPictureFormat::Png || Format == TPictureFormat::Svg || Format == TPictureFormat::PlotterSvg;
}
