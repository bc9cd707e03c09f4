#pragma once

// Pictures to read, made byte by byte: PNG chunks, JPEG segments and SVG documents, well-formed or
// not, with a settings record or without, and the hostile ones (bombs, a billion laughs, deep
// nesting).

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QStringEncoder>
#include <QtEndian>

#include <zlib.h>

namespace Samples {
inline QByteArray BigEndian(quint32 Value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(Value, bytes.data());
    return bytes;
}

inline QByteArray Chunk(const QByteArray &Type, const QByteArray &Data)
{
    const QByteArray typed = Type + Data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(typed.constData()), uInt(typed.size()));
    return BigEndian(quint32(Data.size())) + typed + BigEndian(quint32(crc));
}

// Data as zlib compresses it; Size zero bytes when Data is empty and Size is given, compressed
// as they stream, so that a bomb of hundreds of megabytes needs no such buffer.
inline QByteArray Deflated(const QByteArray &Data, qint64 Size = -1)
{
    z_stream stream {};
    deflateInit(&stream, Z_BEST_COMPRESSION);
    const QByteArray zeros(1 << 20, '\0');
    QByteArray out;
    char buffer[65536];
    qint64 left = Size < 0 ? Data.size() : Size;
    do {
        const QByteArray &in = Size < 0 ? Data : zeros;
        const qint64 now = std::min<qint64>(left, in.size());
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
        stream.avail_in = uInt(now);
        left -= now;
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = reinterpret_cast<Bytef *>(buffer);
            stream.avail_out = sizeof buffer;
            deflate(&stream, flush);
            out.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
        } while (stream.avail_out == 0);
    } while (left > 0);
    deflateEnd(&stream);
    return out;
}

inline QByteArray Text(const QByteArray &Keyword, const QByteArray &Text)
{
    return Chunk("tEXt", Keyword + '\0' + Text);
}
inline QByteArray CompressedText(const QByteArray &Keyword, const QByteArray &Text)
{
    return Chunk("zTXt", Keyword + '\0' + '\0' + Deflated(Text));
}
inline QByteArray InternationalText(const QByteArray &Keyword, const QByteArray &Text, bool Compressed)
{
    return Chunk(
        "iTXt", Keyword + '\0' + char(Compressed) + '\0' + "zh" + '\0' + '\0' + (Compressed ? Deflated(Text) : Text));
}

// A PNG of Width x Height pixels whose header is followed by Chunks: its image data are a few
// bytes, never read.
inline QByteArray Png(const QList<QByteArray> &Chunks, quint32 Width = 8, quint32 Height = 8)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    png += Chunk("IHDR", BigEndian(Width) + BigEndian(Height) + QByteArray("\x08\x02\x00\x00\x00", 5));
    for (const QByteArray &chunk : Chunks)
        png += chunk;
    return png + Chunk("IDAT", Deflated(QByteArray(16, '\0'))) + Chunk("IEND", {});
}

// A picture as another program writes it in Format ("png", "jpeg"): pixels, no text.
inline QByteArray ForeignPicture(const char *Format)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(0xFFFF0000);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, Format);
    return bytes;
}

inline QByteArray ForeignPng()
{
    return ForeignPicture("png");
}

// A JPEG segment: its marker, its length (which counts itself) and Data.
inline QByteArray Segment(quint8 Marker, const QByteArray &Data)
{
    const auto length = quint16(Data.size() + 2);
    const char header[] {'\xFF', char(Marker), char(length >> 8), char(length & 0xFF)};
    return QByteArray(header, 4) + Data;
}

// A comment segment as Qt's JPEG writer writes an image's text: "keyword: text".
inline QByteArray Comment(const QByteArray &Keyword, const QByteArray &Text)
{
    return Segment(0xFE, Keyword + ": " + Text);
}

// A JPEG whose start of image is followed by Segments, then a scan of a few bytes, never read.
inline QByteArray Jpeg(const QList<QByteArray> &Segments)
{
    QByteArray jpeg("\xFF\xD8", 2);
    jpeg += Segment(0xE0, QByteArray("JFIF\0\1\1\0\0\1\0\1\0\0", 14));
    for (const QByteArray &segment : Segments)
        jpeg += segment;
    return jpeg + Segment(0xDA, QByteArray("\1\1\0\0\x3F\0", 6)) + QByteArray(16, '\x55') + "\xFF\xD9";
}

// A JPEG frame's header (baseline): its width and height in pixels.
inline QByteArray Frame(quint16 Width, quint16 Height)
{
    const char data[] {8, char(Height >> 8), char(Height & 0xFF), char(Width >> 8), char(Width & 0xFF), 1, 1, 0x11, 0};
    return Segment(0xC0, QByteArray(data, sizeof data));
}

// The XMP packet as the program writes it into TIFF and WebP files, with Record as the text of its
// element (escaped as XML escapes it).
inline QByteArray Xmp(const QByteArray &Record)
{
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
           " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
           "  <rdf:Description rdf:about=\"\" xmlns:epitrochoid=\"urn:epitrochoid:settings:1\">\n"
           "   <epitrochoid:settings>"
        + QByteArray(Record).replace("&", "&amp;").replace("\"", "&quot;").replace("<", "&lt;")
        + "</epitrochoid:settings>\n  </rdf:Description>\n </rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";
}

// A TIFF directory entry: its tag, type and count, and its values' bytes (little-endian).
struct TTiffEntry {
    quint16 Tag, Type;
    quint32 Count;
    QByteArray Values;
};
inline QByteArray Little(quint32 Value, int Size = 4)
{
    QByteArray bytes;
    for (int i = 0; i < Size; ++i)
        bytes += char(Value >> 8 * i & 0xFF);
    return bytes;
}
inline TTiffEntry TiffShort(quint16 Tag, quint16 Value)
{
    return {Tag, 3, 1, Little(Value, 2)};
}
inline TTiffEntry TiffRational(quint16 Tag, quint32 Numerator, quint32 Denominator)
{
    return {Tag, 5, 1, Little(Numerator) + Little(Denominator)};
}
inline TTiffEntry TiffXmp(const QByteArray &Packet)
{
    return {700, 1, quint32(Packet.size()), Packet};
}
// The ImageDescription entry of a text, ASCII ended by its NUL.
inline TTiffEntry TiffDescription(const QByteArray &Text)
{
    return {270, 2, quint32(Text.size() + 1), Text + '\0'};
}
// A little-endian classic TIFF of Width x Height pixels whose first directory holds those and
// Entries; values longer than four bytes follow the directory. Its pixels are a few bytes, never read.
inline QByteArray Tiff(const QList<TTiffEntry> &Entries, quint32 Width = 8, quint32 Height = 8)
{
    QList<TTiffEntry> entries {{256, 4, 1, Little(Width)}, {257, 4, 1, Little(Height)}};
    entries += Entries;
    QByteArray tiff = QByteArray("II*\0", 4) + Little(8);
    const quint32 valuesAt = quint32(8 + 2 + 12 * entries.size() + 4);
    QByteArray directory = Little(quint32(entries.size()), 2), values;
    for (const TTiffEntry &entry : entries) {
        directory += Little(entry.Tag, 2) + Little(entry.Type, 2) + Little(entry.Count);
        if (entry.Values.size() <= 4) {
            directory += entry.Values.leftJustified(4, '\0');
        } else {
            directory += Little(valuesAt + quint32(values.size()));
            values += entry.Values;
        }
    }
    return tiff + directory + Little(0) + values;
}

// A RIFF chunk: its type, its size, its data, and a byte of padding after an odd size.
inline QByteArray RiffChunk(const QByteArray &Type, const QByteArray &Data)
{
    return Type + Little(quint32(Data.size())) + Data + QByteArray(Data.size() % 2, '\0');
}
// A WebP file of Width x Height pixels: the extended header (VP8X) that announces an XMP chunk, a
// few bytes of image data (never read), then Chunks.
inline QByteArray Webp(const QList<QByteArray> &Chunks, quint32 Width = 8, quint32 Height = 8)
{
    QByteArray body = "WEBP"
        + RiffChunk("VP8X", QByteArray(1, '\x04') + QByteArray(3, '\0') + Little(Width - 1, 3) + Little(Height - 1, 3))
        + RiffChunk("VP8L", QByteArray(5, '\0'));
    for (const QByteArray &chunk : Chunks)
        body += chunk;
    return "RIFF" + Little(quint32(body.size())) + body;
}
// A PDF as QPdfWriter writes one, a catalogue whose metadata streams (not compressed) hold Packets,
// and After its last object.
inline QByteArray Pdf(const QList<QByteArray> &Packets, const QByteArray &After = {})
{
    QByteArray pdf
        = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<<\n/Type /Catalog\n/Pages 2 0 R\n/Metadata 3 0 R\n>>\nendobj\n"
          "2 0 obj\n<<\n/Type /Pages\n/Kids []\n/Count 0\n>>\nendobj\n";
    int object = 3;
    for (const QByteArray &packet : Packets)
        pdf += QByteArray::number(object++) + " 0 obj\n<<\n/Type /Metadata /Subtype /XML\n/Length "
            + QByteArray::number(packet.size()) + "\n>>\nstream\n" + packet + "\nendstream\nendobj\n";
    return pdf + After + "xref\n0 0\ntrailer\n<<\n/Root 1 0 R\n>>\nstartxref\n0\n%%EOF\n";
}
// The header of a BMP file of 1 x 1 pixel, and its pixel.
inline QByteArray Bmp()
{
    return "BM" + Little(58) + Little(0) + Little(54) + Little(40) + Little(1) + Little(1) + Little(1, 2)
        + Little(24, 2) + QByteArray(24, '\0') + QByteArray(4, '\0');
}

inline QByteArray Svg(const QByteArray &Inside)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" "
           "height=\"10\">\n"
        + Inside + "\n<rect width=\"10\" height=\"10\"/>\n</svg>\n";
}
inline QByteArray SvgWithRecord(const QByteArray &Record)
{
    return Svg("<metadata><settings xmlns=\"urn:epitrochoid:settings:1\">" + Record + "</settings></metadata>");
}

// A document declaring a 1000-character entity in its internal subset and referring to it 100000
// times, in 300 KB: in the description, in the record or in an attribute, 100 MB once expanded.
inline QByteArray FlatEntity(const QByteArray &Where)
{
    const QByteArray references = QByteArray("&e;").repeated(100000);
    const QByteArray inside = Where == "desc" ? "<desc>" + references + "</desc>"
        : Where == "settings"
        ? "<metadata><settings xmlns=\"urn:epitrochoid:settings:1\">" + references + "</settings></metadata>"
        : "<g id=\"" + references + "\"/>";
    return Svg(inside).replace("?>\n", "?>\n<!DOCTYPE svg [\n<!ENTITY e \"" + QByteArray(1000, 'e') + "\">\n]>\n");
}

// 300 KB of references to a parameter entity in the internal subset, each declaring an entity:
// expanded while the subset is parsed.
inline QByteArray ParameterEntities()
{
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE svg [\n<!ENTITY % a \"<!ENTITY b "
           "'bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb'>\">\n"
        + QByteArray("%a;").repeated(100000) + "\n]>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n";
}

// A document of small elements, Size bytes long: what reading any document of its size costs.
inline QByteArray HarmlessSvg(qsizetype Size)
{
    const QByteArray element = "<g id=\"a\"/>\n";
    const QByteArray svg = Svg({});
    return Svg(element.repeated((Size - svg.size()) / element.size()));
}

// The document in UTF-16 or UTF-32 (with their byte-order mark, or without), declared so.
inline QByteArray Encoded(const QByteArray &Utf8, QStringConverter::Encoding Encoding, bool Mark = true)
{
    const QByteArray name = QStringConverter::nameForEncoding(Encoding);
    QStringEncoder encoder(Encoding, Mark ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
    return encoder(
        QString::fromUtf8(QByteArray(Utf8).replace("encoding=\"UTF-8\"", "encoding=\"" + name.left(6) + '"')));
}

// Ten levels of ten entities each: a billion "lol"s once expanded.
inline QByteArray BillionLaughs()
{
    QByteArray dtd = "<!DOCTYPE svg [\n<!ENTITY lol0 \"lol\">\n";
    for (int i = 1; i <= 9; ++i) {
        dtd += "<!ENTITY lol" + QByteArray::number(i) + " \"";
        for (int j = 0; j < 10; ++j)
            dtd += "&lol" + QByteArray::number(i - 1) + ';';
        dtd += "\">\n";
    }
    return "<?xml version=\"1.0\"?>\n" + dtd
        + "]>\n<svg xmlns=\"http://www.w3.org/2000/svg\"><desc>&lol9;</desc></svg>\n";
}

inline QByteArray DeeplyNested(int Depth)
{
    return Svg(QByteArray("<g>").repeated(Depth) + QByteArray("</g>").repeated(Depth));
}
}   // namespace Samples
