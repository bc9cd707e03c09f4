#include "ImageMetadata.h"

#include <QMap>
#include <QtEndian>

#include <limits>

namespace {
constexpr qint64 MaxOffset = std::numeric_limits<quint32>::max();

// Numbers in a TIFF file's byte order.
class TTiffOrder {
public:
    explicit TTiffOrder(bool BigEndian)
        : Big(BigEndian)
    {
    }
    quint16 U16(const char *At) const { return Big ? qFromBigEndian<quint16>(At) : qFromLittleEndian<quint16>(At); }
    quint32 U32(const char *At) const { return Big ? qFromBigEndian<quint32>(At) : qFromLittleEndian<quint32>(At); }
    QByteArray Bytes16(quint16 Value) const { return Bytes(Value); }
    QByteArray Bytes32(quint32 Value) const { return Bytes(Value); }

private:
    template <typename T> QByteArray Bytes(T Value) const
    {
        QByteArray bytes(sizeof(T), Qt::Uninitialized);
        if (Big)
            qToBigEndian(Value, bytes.data());
        else
            qToLittleEndian(Value, bytes.data());
        return bytes;
    }
    bool Big;
};

QByteArray Little32(quint32 Value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToLittleEndian(Value, bytes.data());
    return bytes;
}

// An ASCII field's value: the text and its terminating NUL.
QByteArray Ascii(const QString &Text)
{
    return Text.toUtf8() + '\0';
}
}   // namespace

bool AddTiffTexts(QByteArray &Tiff, const TImageTexts &Texts)
{
    enum : quint16 { DocumentName = 269, ImageDescription = 270, Software = 305, XmpTag = 700 };
    enum : quint16 { ByteType = 1, AsciiType = 2 };
    if (Tiff.size() < 8 || !(Tiff.startsWith("II") || Tiff.startsWith("MM")))
        return false;
    const TTiffOrder order(Tiff.startsWith("MM"));
    const qint64 size = Tiff.size();
    if (order.U16(Tiff.constData() + 2) != 42)
        return false;
    const qint64 directory = order.U32(Tiff.constData() + 4);
    if (directory < 8 || directory + 2 > size)
        return false;
    const int count = order.U16(Tiff.constData() + directory);
    const qint64 nextOffset = directory + 2 + 12 * qint64(count);
    if (nextOffset + 4 > size)
        return false;

    // The entries kept as they are, by tag (the order a directory is in): their values stay where
    // they are in the file.
    QMap<quint16, QByteArray> entries;
    for (int i = 0; i < count; ++i) {
        const QByteArray entry = Tiff.mid(directory + 2 + 12 * i, 12);
        entries.insert(order.U16(entry.constData()), entry);
    }
    const QByteArray next = Tiff.mid(nextOffset, 4);

    // Values start on a word boundary.
    const auto align = [&Tiff] {
        if (Tiff.size() % 2 != 0)
            Tiff.append('\0');
    };
    const auto add = [&](quint16 Tag, quint16 Type, const QByteArray &Value) {
        QByteArray entry = order.Bytes16(Tag) + order.Bytes16(Type) + order.Bytes32(quint32(Value.size()));
        if (Value.size() <= 4) {
            entry += Value + QByteArray(4 - Value.size(), '\0');
        } else {
            align();
            entry += order.Bytes32(quint32(Tiff.size()));
            Tiff += Value;
        }
        entries.insert(Tag, entry);
    };
    add(DocumentName, AsciiType, Ascii(Texts.Title));
    add(ImageDescription, AsciiType, Ascii(Texts.Description));
    add(Software, AsciiType, Ascii(Texts.Software));
    add(XmpTag, ByteType, Texts.Xmp);
    align();
    const qint64 newDirectory = Tiff.size();
    Tiff += order.Bytes16(quint16(entries.size()));
    for (const QByteArray &entry : std::as_const(entries))
        Tiff += entry;
    Tiff += next;
    // Classic TIFF's offsets have 32 bits: every one written above is below the end, so none
    // was cut short if the whole file stays within them.
    if (Tiff.size() > MaxOffset || entries.size() > 0xFFFF) {
        Tiff.truncate(size);
        return false;
    }
    const QByteArray pointer = order.Bytes32(quint32(newDirectory));
    Tiff.replace(4, 4, pointer);
    return true;
}

bool AddWebpXmp(QByteArray &Webp, const QByteArray &Xmp)
{
    // "RIFF", its size, "WEBP", "VP8L", the chunk's size, the bitstream's signature and header.
    if (Webp.size() < 25 || !Webp.startsWith("RIFF") || Webp.mid(8, 8) != "WEBPVP8L" || uchar(Webp.at(20)) != 0x2f)
        return false;
    const qint64 riffSize = qFromLittleEndian<quint32>(Webp.constData() + 4);
    const qint64 chunkSize = qFromLittleEndian<quint32>(Webp.constData() + 16);
    if (riffSize + 8 != Webp.size() || 20 + chunkSize + chunkSize % 2 != Webp.size())
        return false;
    const qint64 size = Webp.size() + 18 + 8 + Xmp.size() + Xmp.size() % 2;
    if (size - 8 > MaxOffset)
        return false;
    // The bitstream's header: 14 bits of the width - 1, 14 of the height - 1, whether alpha is used.
    const quint32 header = qFromLittleEndian<quint32>(Webp.constData() + 21);
    const quint32 widthLess1 = header & 0x3FFF;
    const quint32 heightLess1 = header >> 14 & 0x3FFF;
    const bool alpha = (header >> 28 & 1) != 0;

    // Flags (alpha 0x10, XMP 0x04) and 3 reserved bytes, then the canvas in 24 bits a side.
    QByteArray extended = "VP8X" + Little32(10) + Little32(alpha ? 0x14 : 0x04);
    extended += Little32(widthLess1).left(3) + Little32(heightLess1).left(3);
    Webp.insert(12, extended);
    Webp += "XMP " + Little32(quint32(Xmp.size())) + Xmp;
    if (Xmp.size() % 2 != 0)
        Webp.append('\0');
    Webp.replace(4, 4, Little32(quint32(Webp.size() - 8)));
    return true;
}
