#include "PictureHeader.h"

#include "PictureReader.h"

#include <QFile>
#include <QXmlStreamReader>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
quint32 BigEndian(QByteArrayView Bytes, qsizetype At)
{
    const auto *b = reinterpret_cast<const unsigned char *>(Bytes.data() + At);
    return quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | quint32(b[3]);
}

std::optional<TPictureHeader> PngHeader(QByteArrayView Png)
{
    // The signature, then IHDR: its length (13), its type, the width and the height.
    if (Png.size() < 33 || BigEndian(Png, 8) != 13 || Png.sliced(12, 4) != "IHDR")
        return std::nullopt;
    TPictureHeader header {TPictureFormat::Png, QSizeF(BigEndian(Png, 16), BigEndian(Png, 20))};
    // The chunks after it, up to the image data or as far as the start read goes, for pHYs in
    // pixels per metre, alike both ways.
    for (qsizetype at = 33; at + 8 <= Png.size();) {
        const qint64 length = BigEndian(Png, at);
        const QByteArrayView type = Png.sliced(at + 4, 4);
        if (type == "IDAT" || length > Png.size())
            break;
        if (type == "pHYs" && length == 9 && at + 17 <= Png.size()) {
            const quint32 x = BigEndian(Png, at + 8), y = BigEndian(Png, at + 12);
            if (x == y && Png[at + 16] == 1 && x <= 0x7FFFFFFF)
                header.PixelsPerMetre = int(x);
            break;
        }
        at += 12 + length;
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
// Whether the last bytes of an SVG end it as the program ends one: with the root's end tag, and
// white space.
bool EndsWhole(QByteArrayView Svg)
{
    return Svg.trimmed().endsWith("</svg>");
}
}   // namespace

std::optional<TPictureHeader> PictureHeaderOf(QByteArrayView Start)
{
    Start = Start.first(std::min(Start.size(), PictureHeaderLimit));
    if (Start.startsWith("\x89PNG\r\n\x1a\n"))
        return PngHeader(Start);
    return SvgHeader(Start);
}

TWholePicture ReadWholePicture(const QString &FileName)
{
    // Not blocking: a named pipe would wait for a writer.
    const auto refused = [](TReadFailure Failure) { return TWholePicture {TReadResult::Refused(Failure), std::nullopt}; };
    const int descriptor = ::open(QFile::encodeName(FileName).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0)
        return refused({TReadFault::System, errno});
    QFile file;
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return refused({TReadFault::System, EIO});
    }
    struct stat status;
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))
        return refused({TReadFault::NotRegularFile});
    const QByteArray start = file.peek(PictureHeaderLimit);
    if (start.startsWith("\x89PNG\r\n\x1a\n")) {
        // The texts before the image data, then every chunk from the start again.
        TWholePicture png {ReadPngSettings(file), std::nullopt};
        if (png.Read.Settings && file.seek(0) && PngIsWhole(file))
            png.Header = PictureHeaderOf(start);
        return png;
    }
    if (status.st_size > SvgSizeLimit)
        return refused({TReadFault::FileTooLarge});
    const QByteArray bytes = file.read(SvgSizeLimit + 1);
    TWholePicture svg {ReadPictureBytes(bytes), std::nullopt};
    if (svg.Read.Settings && EndsWhole(bytes) && SvgParsesWhole(bytes))
        svg.Header = PictureHeaderOf(bytes);
    return svg;
}

bool TellsItsPicture(TPictureFormat Format)
{
    return Format == TPictureFormat::Png || Format == TPictureFormat::Svg || Format == TPictureFormat::PlotterSvg;
}
