#pragma once

// Helpers for the readers: numbers in either byte order, and a walk through a PNG's chunks on a
// device, each chunk checked against the device's size before any of it is read.

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>

#include <algorithm>
#include <optional>

#include <zlib.h>

// The unsigned number of Size bytes (at most 4) at Bytes, most significant byte first.
inline quint32 BigEndian(const char *Bytes, int Size = 4)
{
    const auto *b = reinterpret_cast<const unsigned char *>(Bytes);
    quint32 value = 0;
    for (int i = 0; i < Size; ++i)
        value = value << 8 | b[i];
    return value;
}

// The same, least significant byte first.
inline quint32 LittleEndian(const char *Bytes, int Size = 4)
{
    const auto *b = reinterpret_cast<const unsigned char *>(Bytes);
    quint32 value = 0;
    for (int i = Size - 1; i >= 0; --i)
        value = value << 8 | b[i];
    return value;
}

inline const QByteArray PngSignature("\x89PNG\r\n\x1a\n", 8);

// Walks a PNG's chunks in order, starting after the signature. The first chunk must be an IHDR of
// 13 bytes; each chunk must have a four-letter type and a length below 2³¹ that stays within the
// device. After Next(), the device is positioned at the chunk's data; Data() or Skip() moves past
// the data and the CRC.
class TPngChunks {
public:
    explicit TPngChunks(QIODevice &Png)
        : FPng(Png)
        , FSigned(Png.read(PngSignature.size()) == PngSignature)
    {
    }
    // Whether the device started with PNG's signature.
    bool Signed() const { return FSigned; }
    qint64 Length() const { return FLength; }
    QByteArrayView Type() const { return QByteArrayView(FType.constData(), 4); }
    int Index() const { return FIndex; }

    // Reads the next chunk's header. Returns false at the device's end or if the bytes are not a
    // valid chunk header. Unless Within is false (when only the start of a file was read, for its
    // header), a chunk whose data and CRC run past the device's end is refused too.
    bool Next(bool Within = true)
    {
        if (!FSigned)
            return false;
        ++FIndex;
        FType = FPng.read(8);
        if (FType.size() != 8)
            return false;
        FLength = BigEndian(FType.constData());
        FType.remove(0, 4);
        if (FLength > 0x7FFFFFFF || !IsChunkType(Type()) || (FIndex == 0 && (Type() != "IHDR" || FLength != 13)))
            return false;
        return !Within || FPng.pos() + FLength + 4 <= FPng.size();
    }
    // Reads the chunk's data and checks its CRC. Returns none if the CRC is wrong or the device ends
    // first.
    std::optional<QByteArray> Data()
    {
        const QByteArray data = FPng.read(FLength);
        const QByteArray crc = FPng.read(4);
        if (data.size() != FLength || crc.size() != 4 || Crc(data) != BigEndian(crc.constData()))
            return std::nullopt;
        return data;
    }
    // Reads the chunk's data without checking its CRC.
    std::optional<QByteArray> DataUnchecked()
    {
        QByteArray data = FPng.read(FLength);
        if (data.size() != FLength)
            return std::nullopt;
        FPng.seek(FPng.pos() + 4);
        return data;
    }
    // Reads the chunk's data a bounded piece at a time, then its CRC, and returns whether the CRC
    // is right.
    bool CheckCrc()
    {
        char buffer[65536];
        uLong crc = crc32(0, reinterpret_cast<const Bytef *>(FType.constData()), 4);
        for (qint64 left = FLength; left > 0;) {
            const qint64 got = FPng.read(buffer, std::min<qint64>(left, sizeof buffer));
            if (got <= 0)
                return false;
            crc = crc32(crc, reinterpret_cast<const Bytef *>(buffer), uInt(got));
            left -= got;
        }
        const QByteArray stored = FPng.read(4);
        return stored.size() == 4 && BigEndian(stored.constData()) == crc;
    }
    bool Skip() { return FPng.seek(FPng.pos() + FLength + 4); }

private:
    static bool IsChunkType(QByteArrayView Type)
    {
        for (const char c : Type)
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
                return false;
        return true;
    }
    quint32 Crc(const QByteArray &Data) const
    {
        return quint32(crc32(crc32(0, reinterpret_cast<const Bytef *>(FType.constData()), 4),
            reinterpret_cast<const Bytef *>(Data.constData()), uInt(Data.size())));
    }
    QIODevice &FPng;
    bool FSigned;
    QByteArray FType;
    qint64 FLength = 0;
    int FIndex = -1;
};
