/*
 * Recovers a picture's settings from a PNG or an SVG, out of a file or clipboard data, without
 * decoding the image. ReadPictureFile and ReadPictureData find out which kind they have and hand
 * it to ReadPngSettings or ReadSvgSettings. Both of these return as soon as they meet a settings
 * record, and fall back on the description's text only when the search ends without one. Failures
 * travel back as a refused TReadResult with a reason for the user. File sizes, text lengths, chunk
 * counts and nesting are bounded on the way.
 */
#include "PictureReader.h"

#include <QBuffer>
#include <QFile>
#include <QMimeData>
#include <QXmlStreamReader>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {
const QByteArray PngSignature("\x89PNG\r\n\x1a\n", 8);
// A text chunk that is read, compressed or inflated, is at most this long; the record and the
// description need a few hundred bytes.
constexpr qint64 TextLimit = 1024 * 1024;
// Far more chunks before the image data than any encoder writes.
constexpr int ChunkLimit = 10000;
// SVG documents nest a few levels; an editor's a few dozen.
constexpr int NestingLimit = 256;

QString CannotRead(const QString &Reason)
{
    return QStringLiteral("无法读取：%1").arg(Reason);
}

QString SystemReason(int Error)
{
    return QString::fromLocal8Bit(std::strerror(Error));
}

// The bytes are read as unsigned because a plain char may be signed, and a byte of 0x80 or more
// would then fill the higher bits with ones. 00 00 00 0D gives 13.
quint32 BigEndian(const char *Bytes)
{
    const auto *b = reinterpret_cast<const unsigned char *>(Bytes);
    return quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | quint32(b[3]);
}

bool IsChunkType(QByteArrayView Type)
{
    for (const char c : Type)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return false;
    return true;
}

// Whole means the zlib stream reached its own end mark; input that runs out before it is Damaged.
enum class TInflated { Whole, Damaged, TooLarge };

// Inflates zlib data, giving up once the output passes Limit: a chunk of a few kilobytes may
// inflate to gigabytes.
TInflated Inflate(QByteArrayView Data, QByteArray &Out)
{
    z_stream stream {};
    if (inflateInit(&stream) != Z_OK)
        return TInflated::Damaged;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(Data.data()));
    stream.avail_in = uInt(Data.size());
    TInflated result = TInflated::Damaged;
    char buffer[16384];
    for (;;) {
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = sizeof buffer;
        // When the input is used up before the stream's end, inflate comes to report Z_BUF_ERROR
        // instead of Z_OK. That leaves the loop with Damaged, so cut data cannot keep it running.
        const int status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END)
            break;
        Out.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
        // Checked after each piece of at most 16384 bytes, so Out passes the limit by no more than
        // one piece.
        if (Out.size() > TextLimit) {
            result = TInflated::TooLarge;
            break;
        }
        if (status == Z_STREAM_END) {
            result = TInflated::Whole;
            break;
        }
    }
    inflateEnd(&stream);
    return result;
}

// A text chunk's text after its keyword and the null that ends it, inflated if need be.
std::optional<TReadResult> ChunkText(QByteArrayView Type, QByteArrayView Data, QByteArray &Text)
{
    // A returned value is a refusal; no value means that Text has been filled. The keyword's null
    // is required because the rest of the chunk is found from it.
    if (!Data.contains('\0'))
        return TReadResult::Refused(DamagedReason());
    QByteArrayView rest = Data.sliced(Data.indexOf('\0') + 1);
    bool compressed = Type == "zTXt";
    if (Type == "zTXt") {
        if (rest.isEmpty() || rest[0] != 0)   // the only method: zlib
            return TReadResult::Refused(DamagedReason());
        rest = rest.sliced(1);
    } else if (Type == "iTXt") {
        // Compressed or not, the method, the language and the translated keyword.
        if (rest.size() < 2 || (rest[0] != 0 && rest[0] != 1) || rest[1] != 0)
            return TReadResult::Refused(DamagedReason());
        compressed = rest[0] == 1;
        rest = rest.sliced(2);
        // Skips the language and the translated keyword, each ended by a null and possibly empty:
        // the bytes 00 00 "abc" leave "abc".
        for (int field = 0; field < 2; ++field) {
            const qsizetype end = rest.indexOf('\0');
            if (end < 0)
                return TReadResult::Refused(DamagedReason());
            rest = rest.sliced(end + 1);
        }
    }
    if (!compressed)
        Text = rest.toByteArray();
    else if (const TInflated inflated = Inflate(rest, Text); inflated != TInflated::Whole)
        return TReadResult::Refused(
            inflated == TInflated::TooLarge ? QStringLiteral("图片中的文字过大") : DamagedReason());
    return std::nullopt;
}

// Whether the bytes start as an XML document does: a byte-order mark, white space, then "<".
bool LooksLikeXml(QByteArrayView Start)
{
    if (Start.startsWith("\xEF\xBB\xBF"))
        Start = Start.sliced(3);
    else if (Start.startsWith("\xFF\xFE") || Start.startsWith("\xFE\xFF"))
        return true;   // UTF-16
    // White space alone, or no bytes at all, does not count as XML.
    for (const char c : Start)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return c == '<';
    return false;
}
}   // namespace

// The device must be open, stand at the PNG's first byte and be seekable, since chunks are skipped
// by seeking and their lengths are checked against size().
TReadResult ReadPngSettings(QIODevice &Png)
{
    if (Png.read(PngSignature.size()) != PngSignature)
        return TReadResult::Refused(NotOursReason());
    QString description;
    for (int chunk = 0;; ++chunk) {
        if (chunk == ChunkLimit)
            return TReadResult::Refused(DamagedReason());
        const QByteArray header = Png.read(8);
        if (header.size() != 8)
            return TReadResult::Refused(DamagedReason());
        const qint64 length = BigEndian(header.constData());
        const QByteArrayView type = QByteArrayView(header).sliced(4);
        // The data and its CRC must end within the file, so the reads and seeks below stay inside
        // it. IHDR's data starts at 16, after the signature and the chunk header, so 16 + 13 + 4 =
        // 33 bytes must exist. The sum is 64-bit, so a huge length cannot overflow it.
        if (length > 0x7FFFFFFF || !IsChunkType(type) || (chunk == 0 && (type != "IHDR" || length != 13))
            || Png.pos() + length + 4 > Png.size())
            return TReadResult::Refused(DamagedReason());
        // Text chunks behind the start of the image data are not looked for, so the search ends
        // early even in a large picture.
        if (type == "IDAT" || type == "IEND")
            break;
        if (type == "tEXt" || type == "zTXt" || type == "iTXt") {
            // PNG keywords have at most 79 bytes.
            const QByteArray start = Png.peek(std::min<qint64>(length, 80));
            const QByteArray keyword = start.left(start.indexOf('\0'));
            const bool record = keyword == "epitrochoid";
            if (record || (keyword == "Description" && description.isNull())) {
                if (length > TextLimit)
                    return TReadResult::Refused(QStringLiteral("图片中的文字过大"));
                const QByteArray data = Png.read(length);
                const QByteArray crc = Png.read(4);
                // The CRC covers the type and the data but not the length, hence the two chained
                // calls. It is checked only for chunks whose text is used.
                if (data.size() != length || crc.size() != 4
                    || crc32(crc32(0, reinterpret_cast<const Bytef *>(type.data()), 4),
                           reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size()))
                        != BigEndian(crc.constData()))
                    return TReadResult::Refused(DamagedReason());
                QByteArray text;
                if (auto refused = ChunkText(type, data, text))
                    return *refused;
                // The record decides at once, even when it is refused: a description read earlier
                // is not tried instead.
                if (record)
                    return ParseSettingsRecord(text);
                // UTF-8 in iTXt, Latin-1 in the others.
                description = type == "iTXt" ? QString::fromUtf8(text) : QString::fromLatin1(text);
                continue;
            }
        }
        if (!Png.seek(Png.pos() + length + 4))
            return TReadResult::Refused(DamagedReason());
    }
    if (description.isNull())
        return TReadResult::Refused(NotOursReason());
    return ParseDescription(description);
}

TReadResult ReadSvgSettings(QByteArrayView Svg)
{
    if (Svg.size() > SvgSizeLimit)
        return TReadResult::Refused(TooLargeReason());
    const QString svgNamespace = QStringLiteral("http://www.w3.org/2000/svg");
    // No copy is made here, so the bytes behind Svg must stay in place while the reader is in use.
    QXmlStreamReader reader(QByteArray::fromRawData(Svg.data(), Svg.size()));
    // A few nested entities, not a billion laughs.
    reader.setEntityExpansionLimit(1024);
    int depth = 0;
    QString description;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::EndElement) {
            --depth;
        } else if (token == QXmlStreamReader::StartElement) {
            if (++depth > NestingLimit)
                return TReadResult::Refused(DamagedReason());
            if (depth == 1 && (reader.name() != QLatin1String("svg") || reader.namespaceUri() != svgNamespace))
                return TReadResult::Refused(NotOursReason());
            // The record may sit at any depth, while the description must be a direct child of the
            // root. Returning from here leaves the rest of the document unread, so an error
            // further on goes unnoticed.
            if (reader.name() == QLatin1String("settings")
                && reader.namespaceUri() == QLatin1String("urn:epitrochoid:settings:1")) {
                const QString record = reader.readElementText();
                // A child element inside the record makes readElementText raise an error, so such
                // a record counts as damaged.
                if (reader.hasError())
                    return TReadResult::Refused(DamagedReason());
                return ParseSettingsRecord(record.toUtf8());
            }
            if (depth == 2 && reader.name() == QLatin1String("desc") && reader.namespaceUri() == svgNamespace
                && description.isNull()) {
                description = reader.readElementText();
                // The call has consumed the end tag that the loop would have counted. Without this
                // step the depth would stay at 2 instead of returning to 1, and later elements
                // would reach NestingLimit a level early.
                --depth;   // past its end
            }
        }
    }
    // The loop also ends on a parse error, so the description is used only if the whole document
    // was well formed.
    if (reader.hasError())
        return TReadResult::Refused(DamagedReason());
    if (description.isNull())
        return TReadResult::Refused(NotOursReason());
    // The sentence, then the program's name and version on a line of its own.
    return ParseDescription(description.section(QLatin1Char('\n'), 0, 0));
}

TReadResult ReadPictureFile(const QString &FileName)
{
    // Not blocking: a named pipe would wait for a writer.
    const int descriptor
        = ::open(QFile::encodeName(FileName).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0)
        return TReadResult::Refused(CannotRead(SystemReason(errno)));
    QFile file;
    // On success the file owns the descriptor and closes it on each return below; on failure it
    // has to be closed by hand.
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return TReadResult::Refused(CannotRead(file.errorString()));
    }
    struct stat status;
    if (::fstat(descriptor, &status) != 0)
        return TReadResult::Refused(CannotRead(SystemReason(errno)));
    // A directory can be opened for reading without an error, so the fitting one is supplied here.
    if (S_ISDIR(status.st_mode))
        return TReadResult::Refused(CannotRead(SystemReason(EISDIR)));
    if (!S_ISREG(status.st_mode))
        return TReadResult::Refused(CannotRead(QStringLiteral("这不是普通文件")));

    // Peeked rather than read, because ReadPngSettings expects to read the signature itself.
    const QByteArray start = file.peek(256);
    if (start.startsWith(PngSignature))
        return ReadPngSettings(file);
    if (!LooksLikeXml(start))
        return TReadResult::Refused(NotPictureReason());
    if (status.st_size > SvgSizeLimit)
        return TReadResult::Refused(TooLargeReason());
    // The one byte more catches a file that has grown since fstat: ReadSvgSettings then refuses it
    // as too large instead of parsing a cut document.
    const QByteArray svg = file.read(SvgSizeLimit + 1);
    if (file.error() != QFileDevice::NoError)
        return TReadResult::Refused(CannotRead(file.errorString()));
    return ReadSvgSettings(svg);
}

TReadResult ReadPictureData(const QMimeData &Data)
{
    // Holds the SVG's refusal while the PNG is tried. If neither gives settings, the SVG's reason
    // is the one reported.
    std::optional<TReadResult> first;
    const QString svg = QStringLiteral("image/svg+xml");
    if (Data.hasFormat(svg)) {
        TReadResult read = ReadSvgSettings(Data.data(svg));
        if (read.Settings)
            return read;
        first = read;
    }
    const QString png = QStringLiteral("image/png");
    if (Data.hasFormat(png)) {
        QByteArray bytes = Data.data(png);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        TReadResult read = ReadPngSettings(buffer);
        if (read.Settings || !first)
            return read;
    }
    if (first)
        return *first;
    // An image of another program's, in no type that could carry a record.
    return TReadResult::Refused(Data.hasImage() ? NotOursReason() : QStringLiteral("剪贴板中没有图片"));
}
