#include "PictureReader.h"

#include "ByteReading.h"

#include <QBuffer>
#include <QFile>
#include <QLocale>
#include <QMimeData>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {
// The longest text chunk that is read, before or after inflating; the record and the
// description need a few hundred bytes.
constexpr qint64 TextLimit = 1024 * 1024;
// The most chunks (PNG) or segments (JPEG) read before the image data: far more than any encoder
// writes.
constexpr int ChunkLimit = 10000;
// The most fill bytes allowed before a JPEG marker; encoders write none or a few.
constexpr int JpegFillLimit = 64;
// The deepest nesting of SVG elements allowed. The program's documents nest a few levels, an
// editor's a few dozen.
constexpr int NestingLimit = 256;
// The most attributes allowed on an SVG element; real ones have a few dozen at most. Qt's reader
// compares each attribute with every other one of its element, and looks up each prefixed name
// among the namespaces declared around it.
constexpr int AttributeLimit = 128;
constexpr int NamespaceLimit = 64;
// The longest text gathered from an element; the record and the description need a few hundred
// bytes.
constexpr qsizetype ElementTextLimit = SettingsRecordLimit;

TReadResult SystemFailure(int Error)
{
    return TReadResult::Refused({TReadFault::System, Error != 0 ? Error : EIO});
}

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
        const int status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END)
            break;
        Out.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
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

// Returns in Text the text of a text chunk, after its keyword and the null byte that ends the
// keyword, inflated if the chunk is compressed.
std::optional<TReadResult> ChunkText(QByteArrayView Type, QByteArrayView Data, QByteArray &Text)
{
    if (!Data.contains('\0'))
        return TReadResult::Refused(TReadFault::Damaged);
    QByteArrayView rest = Data.sliced(Data.indexOf('\0') + 1);
    bool compressed = Type == "zTXt";
    if (Type == "zTXt") {
        if (rest.isEmpty() || rest[0] != 0)   // zlib is the only compression method
            return TReadResult::Refused(TReadFault::Damaged);
        rest = rest.sliced(1);
    } else if (Type == "iTXt") {
        // The compression flag, the method, the language tag and the translated keyword.
        if (rest.size() < 2 || (rest[0] != 0 && rest[0] != 1) || rest[1] != 0)
            return TReadResult::Refused(TReadFault::Damaged);
        compressed = rest[0] == 1;
        rest = rest.sliced(2);
        for (int field = 0; field < 2; ++field) {
            const qsizetype end = rest.indexOf('\0');
            if (end < 0)
                return TReadResult::Refused(TReadFault::Damaged);
            rest = rest.sliced(end + 1);
        }
    }
    if (!compressed)
        Text = rest.toByteArray();
    else if (const TInflated inflated = Inflate(rest, Text); inflated != TInflated::Whole)
        return TReadResult::Refused(inflated == TInflated::TooLarge ? TReadFault::TextTooLarge : TReadFault::Damaged);
    return std::nullopt;
}

// Whether the bytes start as an XML document does: a byte-order mark, white space, then "<".
bool LooksLikeXml(QByteArrayView Start)
{
    if (Start.startsWith("\xEF\xBB\xBF"))
        Start = Start.sliced(3);
    else if (Start.startsWith("\xFF\xFE") || Start.startsWith("\xFE\xFF"))
        return true;   // UTF-16
    for (const char c : Start)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return c == '<';
    return false;
}

// Whether the bytes start as a settings record given as text does: white space, then "{".
bool LooksLikeRecord(QByteArrayView Start)
{
    for (const char c : Start)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return c == '{';
    return false;
}

// A record given as text: the record alone, with white space around it.
TReadResult ReadRecordText(QByteArrayView Text)
{
    if (Text.size() > SettingsRecordLimit)
        return TReadResult::Refused(TReadFault::RecordTooLarge);
    return ParseSettingsRecord(Text.trimmed());
}

// A document's code units as Qt's reader decodes them: UTF-8 (or a single-byte encoding the
// document declares), UTF-16 or UTF-32, recognised by the byte-order mark or by how the first "<"
// is encoded. The markup is ASCII, so it can be found among the units without decoding them.
class TCodeUnits {
public:
    explicit TCodeUnits(QByteArrayView Bytes)
        : Bytes(Bytes)
    {
        const auto starts = [&](std::string_view Mark) { return Bytes.startsWith(QByteArrayView(Mark)); };
        using namespace std::string_view_literals;
        if (starts("\0\0\xFE\xFF"sv) || starts("\0\0\0<"sv))
            Form(4, true, starts("\0\0\xFE\xFF"sv));
        else if (starts("\xFF\xFE\0\0"sv) || starts("<\0\0\0"sv))
            Form(4, false, starts("\xFF\xFE\0\0"sv));
        else if (starts("\xEF\xBB\xBF"sv))
            Start = 3;
        else if (starts("\xFE\xFF"sv) || starts("\0<"sv))
            Form(2, true, starts("\xFE\xFF"sv));
        else if (starts("\xFF\xFE"sv) || starts("<\0"sv))
            Form(2, false, starts("\xFF\xFE"sv));
    }
    int Width = 1;
    qsizetype Start = 0;   // past the byte-order mark
    qsizetype Size() const { return Bytes.size() / Width; }
    char32_t operator[](qsizetype I) const
    {
        const auto *unit = reinterpret_cast<const unsigned char *>(Bytes.data()) + I * Width;
        char32_t value = 0;
        for (int k = 0; k < Width; ++k)
            value |= char32_t(unit[k]) << 8 * (BigEndian ? Width - 1 - k : k);
        return value;
    }
    // Whether the units from I on are the ASCII Text.
    bool StartsAt(qsizetype I, std::string_view Text) const
    {
        if (I + qsizetype(Text.size()) > Size())
            return false;
        for (const char c : Text)
            if ((*this)[I++] != char32_t(c))
                return false;
        return true;
    }
    // Returns the index just past the next occurrence of Text at or after I, or Size() if there
    // is none.
    qsizetype After(qsizetype I, std::string_view Text) const
    {
        for (; I < Size(); ++I)
            if (StartsAt(I, Text))
                return I + qsizetype(Text.size());
        return Size();
    }

private:
    void Form(int UnitWidth, bool Big, bool Marked)
    {
        Width = UnitWidth;
        BigEndian = Big;
        Start = Marked ? 1 : 0;
    }
    QByteArrayView Bytes;
    bool BigEndian = false;
};

bool IsSpace(char32_t Unit)
{
    return Unit == ' ' || Unit == '\t' || Unit == '\r' || Unit == '\n';
}

// Whether the encoding named by the XML declaration at I (if any) leaves the markup where
// TCodeUnits finds it, that is, an encoding of the units' width in which ASCII characters keep
// their codes. Any other (UTF-7, EBCDIC, UTF-16 in single bytes) would hide the markup from the
// check in CostlyMarkup.
bool KeepsMarkup(const TCodeUnits &Units, qsizetype I)
{
    const qsizetype end = Units.After(I, "?>");
    I = Units.After(I, "encoding");
    if (I >= end)
        return true;   // UTF-8, or what the mark says
    QString name;
    while (I < end && IsSpace(Units[I]))
        ++I;
    if (I < end && Units[I] == '=')
        ++I;
    while (I < end && IsSpace(Units[I]))
        ++I;
    const char32_t quote = I < end ? Units[I] : 0;
    for (++I; I < end && Units[I] != quote && Units[I] < 0x80 && name.size() < 32; ++I)
        name += QChar(char16_t(Units[I]));
    static const QRegularExpression byWidth[]
        = {QRegularExpression(QStringLiteral("^(utf-8|us-ascii|iso-8859-[0-9]+|windows-125[0-8])$"),
               QRegularExpression::CaseInsensitiveOption),
            QRegularExpression(QStringLiteral("^utf-16(le|be)?$"), QRegularExpression::CaseInsensitiveOption),
            QRegularExpression(QStringLiteral("^utf-32(le|be)?$"), QRegularExpression::CaseInsensitiveOption)};
    return byWidth[Units.Width / 2].match(name).hasMatch();
}

// Scans a document's markup before Qt's reader parses any of it, for anything that would make
// parsing cost more than reading the bytes: a document type with an internal subset (its general
// or parameter entities can expand to any size, the latter while the subset is parsed), an
// encoding that would hide the markup from this scan, or elements nested too deep, with too many
// attributes or with too many namespaces in scope. Other malformed markup is left to the reader,
// which stops there. Returns the reason for refusing the document, if any.
std::optional<TReadFault> CostlyMarkup(QByteArrayView Svg)
{
    const TCodeUnits units(Svg);
    const qsizetype size = units.Size();
    qsizetype i = units.Start;
    if (units.StartsAt(i, "<?xml") && i + 5 < size && IsSpace(units[i + 5]) && !KeepsMarkup(units, i))
        return TReadFault::NotOurs;
    // The prolog: the XML declaration, white space, comments, processing instructions and the
    // document type.
    for (;;) {
        while (i < size && IsSpace(units[i]))
            ++i;
        if (units.StartsAt(i, "<?")) {
            i = units.After(i + 2, "?>");
        } else if (units.StartsAt(i, "<!--")) {
            i = units.After(i + 4, "-->");
        } else if (units.StartsAt(i, "<!DOCTYPE")) {
            char32_t quote = 0;   // a literal may hold "[" and ">"
            for (i += 9; i < size; ++i) {
                const char32_t unit = units[i];
                if (quote != 0) {
                    if (unit == quote)
                        quote = 0;
                } else if (unit == '"' || unit == '\'') {
                    quote = unit;
                } else if (unit == '[') {
                    return TReadFault::NotOurs;
                } else if (unit == '>') {
                    ++i;
                    break;
                }
            }
        } else if (units.StartsAt(i, "<") && !units.StartsAt(i, "<!")) {
            break;   // the root element
        } else if (i == size) {
            return std::nullopt;   // no root element: the reader says what is missing
        } else {
            return TReadFault::Damaged;   // a declaration or text the prolog may not have
        }
    }
    // The elements: for each open element, how many namespaces it declares.
    std::vector<int> declared;
    int namespaces = 0;
    while (i < size) {
        if (units[i] != '<') {
            ++i;
        } else if (units.StartsAt(i, "<!--")) {
            i = units.After(i + 4, "-->");
        } else if (units.StartsAt(i, "<![CDATA[")) {
            i = units.After(i + 9, "]]>");
        } else if (units.StartsAt(i, "<?")) {
            i = units.After(i + 2, "?>");
        } else if (units.StartsAt(i, "<!")) {
            return TReadFault::Damaged;   // Qt's reader takes even a document type here
        } else if (units.StartsAt(i, "</")) {
            if (!declared.empty()) {
                namespaces -= declared.back();
                declared.pop_back();
            }
            i = units.After(i + 2, ">");
        } else {
            int attributes = 0;
            int declarations = 0;
            char32_t quote = 0;
            char32_t last = '<';
            for (++i; i < size; ++i) {
                const char32_t unit = units[i];
                if (quote != 0) {
                    if (unit == quote)
                        quote = 0;
                } else if (unit == '"' || unit == '\'') {
                    quote = unit;
                } else if (unit == '=') {
                    ++attributes;
                } else if (unit == '>') {
                    break;
                } else if (IsSpace(last) && units.StartsAt(i, "xmlns")) {
                    ++declarations;
                }
                last = unit;
            }
            if (attributes > AttributeLimit || namespaces + declarations > NamespaceLimit)
                return TReadFault::Damaged;
            if (last != '/') {   // not an empty element: open until its end tag
                declared.push_back(declarations);
                namespaces += declarations;
                if (declared.size() > NestingLimit)
                    return TReadFault::Damaged;
            }
            ++i;
        }
    }
    return std::nullopt;
}

enum class TText { Whole, TooLong, Damaged };

// Gathers into Text the text of the element the reader has just started, up to its end tag. Keeps
// at most Limit code units (the first Limit of a longer text), and only the first line if
// FirstLine is set.
TText ElementText(QXmlStreamReader &Reader, QString &Text, qsizetype Limit, bool FirstLine)
{
    bool tooLong = false;
    bool lineEnded = false;
    for (;;) {
        switch (Reader.readNext()) {
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::EntityReference:
            if (!lineEnded && !tooLong) {
                QStringView piece = Reader.text();
                if (FirstLine && piece.contains(u'\n')) {
                    piece = piece.first(piece.indexOf(u'\n'));
                    lineEnded = true;
                }
                tooLong = Text.size() + piece.size() > Limit;
                Text += piece.first(std::min(piece.size(), Limit - Text.size()));
            }
            break;
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::ProcessingInstruction:
            break;
        case QXmlStreamReader::EndElement:
            return tooLong ? TText::TooLong : TText::Whole;
        default:   // an element within, or the end of what the reader could read
            return TText::Damaged;
        }
    }
}

// What a raster file's header says about its pixels: their number, and their print resolution.
struct TRaster {
    QSize Pixels;
    double PixelsPerInch = 0;   // 0: not stated
};

// Returns the result of a read, with the drawing area taken from the raster header if the record
// does not state one.
TReadResult WithRasterSize(TReadResult Read, const TRaster &Raster)
{
    if (Read.Settings && !Read.DrawingSize)
        Read.DrawingSize = DrawingSizeOfRaster(Raster.Pixels, Raster.PixelsPerInch);
    return Read;
}

// The drawing area stated by an SVG's viewBox, if it has the form the program writes
// ("0 0 WIDTH HEIGHT") with whole logical pixels within the record's ranges; otherwise none.
std::optional<QSize> ViewBoxSize(QStringView ViewBox)
{
    // The program writes a few dozen characters; a much longer viewBox is not one of its own.
    if (ViewBox.size() > 256)
        return std::nullopt;
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    const QStringList box = ViewBox.toString().split(separators, Qt::SkipEmptyParts);
    if (box.size() != 4)
        return std::nullopt;
    double numbers[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        numbers[i] = QLocale::c().toDouble(box[i], &ok);
        if (!ok || !std::isfinite(numbers[i]) || numbers[i] != std::floor(numbers[i]))
            return std::nullopt;
    }
    if (numbers[0] != 0 || numbers[1] != 0 || !(numbers[2] >= DrawingWidthRange.Min && numbers[2] <= DrawingWidthRange.Max)
        || !(numbers[3] >= DrawingHeightRange.Min && numbers[3] <= DrawingHeightRange.Max))
        return std::nullopt;
    return QSize(int(numbers[2]), int(numbers[3]));
}

// The resolution in pixels per inch given by an XMP rational ("1137/5") or a plain number; 0 for
// any other text.
double XmpResolution(const QString &Text)
{
    const QStringList parts = Text.trimmed().split(QLatin1Char('/'));
    bool ok[2] = {false, true};
    const double numerator = QLocale::c().toDouble(parts[0], &ok[0]);
    const double denominator = parts.size() == 2 ? QLocale::c().toDouble(parts[1], &ok[1]) : 1;
    if (parts.size() > 2 || !ok[0] || !ok[1] || !(denominator > 0) || !std::isfinite(numerator / denominator))
        return 0;
    return numerator / denominator;
}

// Reads the settings an XMP packet carries. If PixelsPerInch is given, it also returns the
// resolution (tiff:XResolution, per inch as the program writes it) stated before the record; a
// WebP file keeps its resolution there.
TReadResult ReadXmp(QByteArrayView Xmp, double *PixelsPerInch)
{
    if (Xmp.size() > TextLimit)
        return TReadResult::Refused(TReadFault::TextTooLarge);
    if (const auto refused = CostlyMarkup(Xmp))
        return TReadResult::Refused(*refused);
    QByteArray bytes = QByteArray::fromRawData(Xmp.data(), Xmp.size());
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    QXmlStreamReader reader(&device);
    reader.setEntityExpansionLimit(1024);
    const QString settingsNamespace = QStringLiteral("urn:epitrochoid:settings:1");
    while (!reader.atEnd() && reader.readNext() != QXmlStreamReader::Invalid) {
        if (!reader.isStartElement())
            continue;
        // The program writes the record as an element; an editor may keep it as an attribute.
        if (reader.name() == QLatin1String("settings") && reader.namespaceUri() == settingsNamespace) {
            QString record;
            if (ElementText(reader, record, SettingsRecordLimit + 1, false) == TText::Damaged)
                return TReadResult::Refused(TReadFault::Damaged);
            return ParseSettingsRecord(record.toUtf8());
        }
        if (PixelsPerInch && reader.name() == QLatin1String("XResolution")
            && reader.namespaceUri() == QLatin1String("http://ns.adobe.com/tiff/1.0/")) {
            QString resolution;
            if (ElementText(reader, resolution, 64, true) == TText::Whole)
                *PixelsPerInch = XmpResolution(resolution);
            continue;
        }
        for (const QXmlStreamAttribute &attribute : reader.attributes())
            if (attribute.name() == QLatin1String("settings") && attribute.namespaceUri() == settingsNamespace)
                return ParseSettingsRecord(attribute.value().toUtf8());
    }
    return TReadResult::Refused(reader.hasError() ? TReadFault::Damaged : TReadFault::NotOurs);
}

// Returns up to Limit bytes of a device from its current position. The bytes of a QBuffer are
// returned in place, without a copy; those of a file are read into Storage.
QByteArrayView Upto(QIODevice &Input, qint64 Limit, QByteArray &Storage)
{
    const qint64 size = std::clamp<qint64>(Input.size() - Input.pos(), 0, Limit);
    if (const auto *buffer = qobject_cast<QBuffer *>(&Input))
        return QByteArrayView(buffer->data()).sliced(Input.pos(), size);
    Storage = Input.read(size);
    return Storage;
}
}   // namespace

std::optional<QSize> DrawingSizeOfRaster(QSize Pixels, double PixelsPerInch)
{
    const double ratio = std::round(PixelsPerInch / 96 * 100) / 100;
    if (!(ratio >= 1 && ratio <= 8))
        return std::nullopt;
    int sides[2];
    for (int i = 0; i < 2; ++i) {
        const TSettingRange &range = i == 0 ? DrawingWidthRange : DrawingHeightRange;
        const int pixels = i == 0 ? Pixels.width() : Pixels.height();
        // Finds the side that, multiplied by the ratio and rounded up, gives the pixels. At a ratio
        // of 1 or more at most one side does. The side below the quotient is tried too, because
        // the quotient may fall just short of a whole number.
        const double quotient = std::floor(pixels / ratio);
        bool found = false;
        for (const double side : {quotient, quotient + 1}) {
            if (side >= range.Min && side <= range.Max && std::ceil(side * ratio) == pixels) {
                sides[i] = int(side);
                found = true;
                break;
            }
        }
        if (!found)
            return std::nullopt;
    }
    return QSize(sides[0], sides[1]);
}

TReadResult ReadPngSettings(QIODevice &Png)
{
    TPngChunks chunks(Png);
    if (!chunks.Signed())
        return TReadResult::Refused(TReadFault::NotOurs);
    QString description;
    std::optional<TReadResult> record;
    TRaster raster;
    // A problem found before the record refuses the file. Once the record is read, only the
    // resolution is still looked for, and a problem just ends the search.
    const auto stop = [&](TReadFault Fault) {
        return record ? WithRasterSize(*record, raster) : TReadResult::Refused(Fault);
    };
    for (;;) {
        if (chunks.Index() + 1 == ChunkLimit || !chunks.Next())
            return stop(TReadFault::Damaged);
        const QByteArrayView type = chunks.Type();
        const qint64 length = chunks.Length();
        if (type == "IDAT" || type == "IEND")
            break;
        // The width and height from IHDR, and the first pHYs chunk in pixels per metre, with the
        // same density both ways.
        if (chunks.Index() == 0 || (type == "pHYs" && length == 9 && raster.PixelsPerInch == 0)) {
            const std::optional<QByteArray> data = chunks.DataUnchecked();
            if (!data)
                return stop(TReadFault::Damaged);
            const quint32 x = BigEndian(data->constData()), y = BigEndian(data->constData() + 4);
            if (chunks.Index() == 0 && x <= 0x7FFFFFFF && y <= 0x7FFFFFFF)
                raster.Pixels = QSize(int(x), int(y));
            else if (chunks.Index() != 0 && x == y && data->at(8) == 1)
                raster.PixelsPerInch = x * 0.0254;
            if (record && raster.PixelsPerInch > 0)
                break;
            continue;
        }
        if (!record && (type == "tEXt" || type == "zTXt" || type == "iTXt")) {
            // PNG keywords have at most 79 bytes.
            const QByteArray start = Png.peek(std::min<qint64>(length, 80));
            const QByteArray keyword = start.left(start.indexOf('\0'));
            const bool isRecord = keyword == "epitrochoid";
            if (isRecord || (keyword == "Description" && description.isNull())) {
                if (length > TextLimit)
                    return TReadResult::Refused(TReadFault::TextTooLarge);
                const std::optional<QByteArray> data = chunks.Data();
                if (!data)
                    return TReadResult::Refused(TReadFault::Damaged);
                QByteArray text;
                if (auto refused = ChunkText(type, *data, text))
                    return *refused;
                if (isRecord) {
                    record = ParseSettingsRecord(text);
                    // After the record, reading goes on only if the resolution is still needed.
                    if (!record->Settings || record->DrawingSize || raster.PixelsPerInch > 0)
                        break;
                    continue;
                }
                // UTF-8 in iTXt, Latin-1 in the others.
                description = type == "iTXt" ? QString::fromUtf8(text) : QString::fromLatin1(text);
                continue;
            }
        }
        if (!chunks.Skip())
            return stop(TReadFault::Damaged);
    }
    if (record)
        return WithRasterSize(*record, raster);
    if (description.isNull())
        return TReadResult::Refused(TReadFault::NotOurs);
    return WithRasterSize(ParseDescription(description), raster);
}

bool PngIsWhole(QIODevice &Png)
{
    TPngChunks chunks(Png);
    while (chunks.Next(false)) {
        if (!chunks.CheckCrc())
            return false;
        if (chunks.Type() == "IEND")
            return Png.atEnd();
    }
    return false;
}

bool SvgParsesWhole(QByteArrayView Svg)
{
    if (Svg.size() > SvgSizeLimit || CostlyMarkup(Svg))
        return false;
    QByteArray bytes = QByteArray::fromRawData(Svg.data(), Svg.size());
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    QXmlStreamReader reader(&device);
    reader.setEntityExpansionLimit(1024);
    while (!reader.atEnd())
        reader.readNext();
    return !reader.hasError();
}

TReadResult ReadJpegSettings(QIODevice &Jpeg)
{
    if (Jpeg.read(2) != "\xFF\xD8")
        return TReadResult::Refused(TReadFault::NotOurs);
    // The JPEG writer (like Qt's before it) puts each of the picture's texts in a comment segment of
    // its own, "keyword: text", after the JFIF segment with the resolution and before the frame's header
    // with the size in pixels.
    const QByteArray recordStart = "epitrochoid: ";
    std::optional<TReadResult> record;
    TRaster raster;
    // A problem found before the record refuses the file. Once the record is read, only the
    // frame's size is still looked for, and a problem just ends the search.
    const auto stop = [&](TReadFault Fault) {
        return record ? WithRasterSize(*record, raster) : TReadResult::Refused(Fault);
    };
    for (int segment = 0; segment < ChunkLimit; ++segment) {
        char byte = 0;
        if (!Jpeg.getChar(&byte) || byte != '\xFF')
            return stop(TReadFault::Damaged);
        // The marker's code, after fill bytes if any.
        for (int fill = 0; byte == '\xFF'; ++fill)
            if (fill > JpegFillLimit || !Jpeg.getChar(&byte))
                return stop(TReadFault::Damaged);
        const auto marker = quint8(byte);
        // The start of the image data (SOS) or the end of the image (EOI): no record came before.
        if (marker == 0xDA || marker == 0xD9)
            return stop(TReadFault::NotOurs);
        // Refuses a byte that is not a marker, a second start of image, and the markers that only
        // appear inside the image data (restarts, TEM).
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8))
            return stop(TReadFault::Damaged);
        const QByteArray size = Jpeg.read(2);
        if (size.size() != 2)
            return stop(TReadFault::Damaged);
        // The length counts its own two bytes.
        const qint64 length = qint64(BigEndian(size.constData(), 2)) - 2;
        if (length < 0 || Jpeg.pos() + length > Jpeg.size())
            return stop(TReadFault::Damaged);
        // A frame's header (SOF0 to SOF15 but DHT, JPG and DAC): precision, height, width.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame || marker == 0xE0) {
            const QByteArray start = Jpeg.peek(std::min<qint64>(length, 14));
            const auto word = [&start](int At) { return int(BigEndian(start.constData() + At, 2)); };
            if (frame && start.size() >= 5) {
                raster.Pixels = QSize(word(3), word(1));
                if (record)
                    break;
            } else if (marker == 0xE0 && start.size() == 14 && start.startsWith(QByteArrayView("JFIF\0", 5))
                       && word(8) == word(10)) {
                // Its density: per inch (1) or per centimetre (2); 0 gives an aspect alone.
                const int units = quint8(start[7]);
                raster.PixelsPerInch = units == 1 ? word(8) : units == 2 ? word(8) * 2.54 : 0;
            }
        } else if (!record && marker == 0xFE && length >= recordStart.size()
                   && Jpeg.peek(recordStart.size()) == recordStart) {
            const QByteArray comment = Jpeg.read(length);
            if (comment.size() != length)
                return TReadResult::Refused(TReadFault::Damaged);
            record = ParseSettingsRecord(QByteArrayView(comment).sliced(recordStart.size()));
            // After the record, reading goes on only for the frame's size, if the record does not
            // state a drawing area.
            if (!record->Settings || record->DrawingSize)
                break;
            continue;
        }
        if (!Jpeg.seek(Jpeg.pos() + length))
            return stop(TReadFault::Damaged);
    }
    return stop(TReadFault::Damaged);
}

TReadResult ReadSvgSettings(QByteArrayView Svg)
{
    if (Svg.size() > SvgSizeLimit)
        return TReadResult::Refused(TReadFault::FileTooLarge);
    if (const auto refused = CostlyMarkup(Svg))
        return TReadResult::Refused(*refused);
    const QString svgNamespace = QStringLiteral("http://www.w3.org/2000/svg");
    // Reading from a device makes the reader decode a few kilobytes at a time instead of the whole
    // document at once.
    QByteArray bytes = QByteArray::fromRawData(Svg.data(), Svg.size());
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    QXmlStreamReader reader(&device);
    // Only the predefined entities can occur, since CostlyMarkup refuses an internal subset.
    reader.setEntityExpansionLimit(1024);
    int depth = 0;
    QString description;
    bool hasDescription = false;
    // The drawing area stated by the root's viewBox, used if the record does not state one.
    std::optional<QSize> viewBox;
    const auto withViewBox = [&viewBox](TReadResult Read) {
        if (Read.Settings && !Read.DrawingSize)
            Read.DrawingSize = viewBox;
        return Read;
    };
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::EndElement) {
            --depth;
        } else if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (depth == 1 && (reader.name() != QLatin1String("svg") || reader.namespaceUri() != svgNamespace))
                return TReadResult::Refused(TReadFault::NotOurs);
            if (depth == 1)
                viewBox = ViewBoxSize(reader.attributes().value(QLatin1String("viewBox")));
            if (reader.name() == QLatin1String("settings")
                && reader.namespaceUri() == QLatin1String("urn:epitrochoid:settings:1")) {
                QString record;
                // Gathers one code unit more than a record may have, so that a longer one is refused
                // as too large.
                if (ElementText(reader, record, SettingsRecordLimit + 1, false) == TText::Damaged)
                    return TReadResult::Refused(TReadFault::Damaged);
                return withViewBox(ParseSettingsRecord(record.toUtf8()));
            }
            if (depth == 2 && reader.name() == QLatin1String("desc") && reader.namespaceUri() == svgNamespace
                && !hasDescription) {
                hasDescription = true;
                const TText read = ElementText(reader, description, ElementTextLimit, true);
                if (read == TText::Damaged)
                    return TReadResult::Refused(TReadFault::Damaged);
                if (read == TText::TooLong)
                    description.clear();   // not the description written by 1.0.0
                --depth;   // the element has ended
            }
        }
    }
    if (reader.hasError())
        return TReadResult::Refused(TReadFault::Damaged);
    if (description.isEmpty())
        return TReadResult::Refused(TReadFault::NotOurs);
    // The description is one sentence; the program's name and version follow on the next line.
    return withViewBox(ParseDescription(description.section(QLatin1Char('\n'), 0, 0)));
}

TReadResult ReadXmpSettings(QByteArrayView Xmp)
{
    return ReadXmp(Xmp, nullptr);
}

TReadResult ReadTiffSettings(QIODevice &Tiff)
{
    const QByteArray header = Tiff.read(8);
    const bool little = header.startsWith(QByteArrayView("II*\0", 4));
    if (header.size() != 8 || (!little && !header.startsWith(QByteArrayView("MM\0*", 4))))
        return TReadResult::Refused(TReadFault::NotOurs);
    const auto number
        = [little](const char *Bytes, int Size) { return little ? LittleEndian(Bytes, Size) : BigEndian(Bytes, Size); };
    // Reads Size bytes at an offset taken from the file, if they lie wholly within the file.
    const auto at = [&Tiff](quint32 Offset, qint64 Size) -> std::optional<QByteArray> {
        if (qint64(Offset) + Size > Tiff.size() || !Tiff.seek(Offset))
            return std::nullopt;
        QByteArray bytes = Tiff.read(Size);
        return bytes.size() == Size ? std::optional(bytes) : std::nullopt;
    };
    // The first directory: its entries, 12 bytes each after their count.
    const quint32 directory = number(header.constData() + 4, 4);
    const std::optional<QByteArray> count = at(directory, 2);
    const std::optional<QByteArray> entries = count ? at(directory + 2, 12 * qint64(number(count->constData(), 2))) : std::nullopt;
    if (directory < 8 || !entries)
        return TReadResult::Refused(TReadFault::Damaged);
    TRaster raster;
    double resolution[2] = {0, 0};
    int unit = 2;   // per inch, unless the file says otherwise
    // The entries of the XMP packet (tag 700, BYTE or UNDEFINED) and of the description (tag 270,
    // ASCII): the entry's count, and its four value bytes, which hold the value itself or, for a
    // longer value, its offset.
    struct TTextEntry {
        quint32 Size = 0;
        const char *Value = nullptr;
    } xmp, description;
    for (qsizetype i = 0; i < entries->size(); i += 12) {
        const char *entry = entries->constData() + i;
        const quint32 tag = number(entry, 2), type = number(entry + 2, 2), values = number(entry + 4, 4);
        const char *value = entry + 8;
        // A width or a height of one SHORT or LONG; a unit of one SHORT.
        const std::optional<quint32> whole = values != 1 ? std::nullopt
            : type == 3                                   ? std::optional(number(value, 2))
            : type == 4                                   ? std::optional(number(value, 4))
                                                          : std::nullopt;
        if ((tag == 256 || tag == 257) && whole && *whole <= 0x7FFFFFFF) {
            (tag == 256 ? raster.Pixels.rwidth() : raster.Pixels.rheight()) = int(*whole);
        } else if (tag == 296 && whole && type == 3) {
            unit = int(*whole);
        } else if ((tag == 282 || tag == 283) && type == 5 && values == 1) {
            // A RATIONAL, at the offset the entry gives.
            if (const std::optional<QByteArray> rational = at(number(value, 4), 8); rational && number(rational->constData() + 4, 4) != 0)
                resolution[tag - 282] = double(number(rational->constData(), 4)) / number(rational->constData() + 4, 4);
        } else if (tag == 700 && (type == 1 || type == 7)) {
            xmp = {values, value};
        } else if (tag == 270 && type == 2) {
            description = {values, value};
        }
    }
    // The packet holds the record. A file without a packet may come from version 1.0.0, whose
    // description holds the settings as a sentence.
    const TTextEntry &text = xmp.Size > 0 ? xmp : description;
    if (text.Size == 0)
        return TReadResult::Refused(TReadFault::NotOurs);
    if (text.Size > TextLimit)
        return TReadResult::Refused(TReadFault::TextTooLarge);
    // A value of four bytes or fewer is stored in the entry itself.
    const std::optional<QByteArray> bytes
        = text.Size <= 4 ? std::optional(QByteArray(text.Value, text.Size)) : at(number(text.Value, 4), text.Size);
    if (!bytes)
        return TReadResult::Refused(TReadFault::Damaged);
    if (resolution[0] == resolution[1])
        raster.PixelsPerInch = unit == 2 ? resolution[0] : unit == 3 ? resolution[0] * 2.54 : 0;
    if (&text == &xmp)
        return WithRasterSize(ReadXmpSettings(*bytes), raster);
    // ASCII text ends in a NUL byte; the sentence is its first line.
    const qsizetype end = bytes->indexOf('\0');
    const QString sentence = QString::fromUtf8(end < 0 ? *bytes : bytes->first(end)).section(QLatin1Char('\n'), 0, 0);
    return WithRasterSize(ParseDescription(sentence), raster);
}

TReadResult ReadWebpSettings(QIODevice &Webp)
{
    // The header is "RIFF", the size of the rest, "WEBP". Chunks follow, each a type, a size, the
    // data, and one byte of padding if the size is odd.
    const QByteArray header = Webp.read(12);
    if (header.size() != 12 || !header.startsWith("RIFF") || QByteArrayView(header).sliced(8) != "WEBP")
        return TReadResult::Refused(TReadFault::NotOurs);
    const qint64 end = 8 + qint64(LittleEndian(header.constData() + 4));
    if (end > Webp.size())
        return TReadResult::Refused(TReadFault::Damaged);
    TRaster raster;
    for (int chunk = 0; Webp.pos() < end; ++chunk) {
        const QByteArray chunkHeader = Webp.read(8);
        if (chunk == ChunkLimit || chunkHeader.size() != 8 || Webp.pos() > end)
            return TReadResult::Refused(TReadFault::Damaged);
        const QByteArrayView type = QByteArrayView(chunkHeader).first(4);
        const qint64 size = LittleEndian(chunkHeader.constData() + 4);
        if (Webp.pos() + size > end)
            return TReadResult::Refused(TReadFault::Damaged);
        if (type == "VP8X" && size >= 10) {
            // Flags, reserved bytes, then the canvas's width and height less one, 24 bits each.
            const QByteArray extended = Webp.peek(10);
            if (extended.size() == 10)
                raster.Pixels = QSize(int(LittleEndian(extended.constData() + 4, 3)) + 1,
                    int(LittleEndian(extended.constData() + 7, 3)) + 1);
        } else if (type == "XMP ") {
            if (size > TextLimit)
                return TReadResult::Refused(TReadFault::TextTooLarge);
            const QByteArray xmp = Webp.read(size);
            if (xmp.size() != size)
                return TReadResult::Refused(TReadFault::Damaged);
            return WithRasterSize(ReadXmp(xmp, &raster.PixelsPerInch), raster);
        }
        // The padding may be missing after the last chunk.
        if (!Webp.seek(std::min(end, Webp.pos() + size + (size & 1))))
            return TReadResult::Refused(TReadFault::Damaged);
    }
    return TReadResult::Refused(TReadFault::NotOurs);
}

TReadResult ReadPdfSettings(QIODevice &Pdf)
{
    if (!Pdf.peek(5).startsWith("%PDF-"))
        return TReadResult::Refused(TReadFault::NotOurs);
    // QPdfWriter writes the XMP packet as it is given, in a stream of its own that is not
    // compressed; the record's attachment is compressed and is not read. The packets are found by
    // their xpacket wrapper, and the last one is used, because an update appended to the file
    // replaces the ones before. The file is read a piece at a time; the last bytes of each piece
    // are kept in front of the next, because a wrapper may start in them.
    static constexpr QByteArrayView Begin = "<?xpacket begin", End = "<?xpacket end";
    constexpr qsizetype piece = 64 * 1024, kept = Begin.size() - 1;
    qint64 begun = -1;   // the start of the packet whose end is being looked for
    qint64 lastStart = -1, lastEnd = -1;
    bool endless = false;   // the last wrapper started has no end yet
    QByteArray bytes;
    qint64 offset = 0;   // the file offset of bytes[0]
    for (;;) {
        const QByteArray read = Pdf.read(piece);
        if (read.isEmpty())
            break;
        const qsizetype before = bytes.size();
        bytes += read;
        // Each wrapper start or end in order, each only once: those lying wholly within the bytes
        // kept from the previous piece were already found.
        qsizetype begin = bytes.indexOf(Begin), end = bytes.indexOf(End);
        while (begin >= 0 || end >= 0) {
            const bool isEnd = end >= 0 && (begin < 0 || end < begin);
            const qsizetype found = isEnd ? end : begin;
            if (found + (isEnd ? End.size() : Begin.size()) > before) {
                if (!isEnd) {
                    begun = offset + found;
                    endless = true;
                } else if (begun >= 0) {
                    lastStart = begun;
                    lastEnd = offset + found + End.size();
                    begun = -1;
                    endless = false;
                }
            }
            (isEnd ? end : begin) = bytes.indexOf(isEnd ? End : Begin, found + 1);
        }
        offset += bytes.size() - std::min(kept, bytes.size());
        bytes = bytes.right(kept);
    }
    if (lastStart < 0)
        return TReadResult::Refused(endless ? TReadFault::Damaged : TReadFault::NotOurs);
    if (endless)
        return TReadResult::Refused(TReadFault::Damaged);
    // The packet is read up to the "?>" of its end wrapper, a few bytes further on.
    constexpr qint64 trailer = 32;
    if (lastEnd - lastStart > TextLimit)
        return TReadResult::Refused(TReadFault::TextTooLarge);
    if (!Pdf.seek(lastStart))
        return TReadResult::Refused(TReadFault::Damaged);
    QByteArray packet = Pdf.read(lastEnd - lastStart + trailer);
    const qsizetype close = packet.indexOf("?>", lastEnd - lastStart);
    if (close < 0)
        return TReadResult::Refused(TReadFault::Damaged);
    packet.truncate(close + 2);
    return ReadXmp(packet, nullptr);
}

const QStringList &ClipboardPictureTypes()
{
    static const QStringList types {QStringLiteral("image/svg+xml"), QStringLiteral("image/png"),
        QStringLiteral("image/jpeg"), QStringLiteral("image/webp"), QStringLiteral("image/tiff"),
        QStringLiteral("application/pdf")};
    return types;
}

TPictureKind KindOf(QByteArrayView Start)
{
    using namespace std::string_view_literals;
    const auto starts = [&Start](std::string_view Bytes) { return Start.startsWith(QByteArrayView(Bytes)); };
    if (starts("\x89PNG\r\n\x1a\n"sv))
        return TPictureKind::Png;
    if (starts("\xFF\xD8\xFF"sv))   // the start of image and the first segment's marker
        return TPictureKind::Jpeg;
    if (starts("II*\0"sv) || starts("MM\0*"sv))   // a classic TIFF, little-endian or big-endian
        return TPictureKind::Tiff;
    if (starts("RIFF"sv) && Start.size() >= 12 && Start.sliced(8, 4) == "WEBP")
        return TPictureKind::Webp;
    if (starts("%PDF-"sv))
        return TPictureKind::Pdf;
    // "BM", the file's size, then four reserved bytes that are zero.
    if (starts("BM"sv) && Start.size() >= 26 && Start.sliced(6, 4) == QByteArrayView("\0\0\0\0"sv))
        return TPictureKind::Bmp;
    const QByteArrayView text = Start.first(std::min(Start.size(), KindLookahead));
    if (LooksLikeRecord(text))
        return TPictureKind::Record;
    if (LooksLikeXml(text))
        return TPictureKind::Svg;
    return TPictureKind::None;
}

TReadResult ReadPicture(QIODevice &Input, TPictureKind *Kind)
{
    const TPictureKind kind = KindOf(Input.peek(KindLookahead));
    if (Kind)
        *Kind = kind;
    // A read error on a file is reported as the system's failure.
    const auto failed = [&Input]() -> std::optional<TReadResult> {
        const auto *file = qobject_cast<QFileDevice *>(&Input);
        if (file && file->error() != QFileDevice::NoError)
            return SystemFailure(errno);
        return std::nullopt;
    };
    // The formats read from a device, each by its own reader.
    static constexpr std::pair<TPictureKind, TReadResult (*)(QIODevice &)> readers[] = {
        {TPictureKind::Png, ReadPngSettings},
        {TPictureKind::Jpeg, ReadJpegSettings},
        {TPictureKind::Tiff, ReadTiffSettings},
        {TPictureKind::Webp, ReadWebpSettings},
        {TPictureKind::Pdf, ReadPdfSettings},
    };
    const auto reader
        = std::find_if(std::begin(readers), std::end(readers), [kind](const auto &R) { return R.first == kind; });
    TReadResult read;
    QByteArray storage;
    if (reader != std::end(readers)) {
        read = reader->second(Input);
    } else if (kind == TPictureKind::Bmp) {
        return TReadResult::Refused({TReadFault::CarriesNoRecord, 0, nullptr, nullptr, 0, QStringLiteral("BMP")});
    } else if (kind == TPictureKind::Record) {
        read = ReadRecordText(Upto(Input, SettingsRecordLimit + 1, storage));
    } else if (kind == TPictureKind::Svg) {
        if (Input.size() > SvgSizeLimit)
            return TReadResult::Refused(TReadFault::FileTooLarge);
        const QByteArrayView svg = Upto(Input, SvgSizeLimit + 1, storage);
        if (auto refused = failed())
            return *refused;
        read = ReadSvgSettings(svg);
    } else {
        return TReadResult::Refused(TReadFault::NotPicture);
    }
    if (!read.Settings)
        if (auto refused = failed())
            return *refused;
    return read;
}

std::optional<TReadFailure> OpenRegularFile(QFile &File, const QString &FileName)
{
    // Opens without blocking, because opening a named pipe would wait for a writer.
    const int descriptor
        = ::open(QFile::encodeName(FileName).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0)
        return TReadFailure {TReadFault::System, errno};
    if (!File.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        const int error = errno != 0 ? errno : EIO;
        ::close(descriptor);
        return TReadFailure {TReadFault::System, error};
    }
    struct stat status;
    if (::fstat(descriptor, &status) != 0)
        return TReadFailure {TReadFault::System, errno};
    if (S_ISDIR(status.st_mode))
        return TReadFailure {TReadFault::System, EISDIR};
    if (!S_ISREG(status.st_mode))
        return TReadFailure {TReadFault::NotRegularFile};
    return std::nullopt;
}

TReadResult ReadPictureFile(const QString &FileName)
{
    QFile file;
    if (const auto refused = OpenRegularFile(file, FileName))
        return TReadResult::Refused(*refused);
    return ReadPicture(file);
}

TReadResult ReadPictureBytes(QByteArrayView Bytes)
{
    QByteArray bytes = QByteArray::fromRawData(Bytes.data(), Bytes.size());
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return ReadPicture(buffer);
}

TReadResult ReadPictureData(const QMimeData &Data)
{
    // Tries each offered type in this order until one opens; otherwise returns the first refusal.
    std::optional<TReadResult> first;
    for (const QString &type : ClipboardPictureTypes()) {
        if (!Data.hasFormat(type))
            continue;
        TReadResult result = ReadPictureBytes(Data.data(type));
        if (result.Settings)
            return result;
        if (!first)
            first = std::move(result);
    }
    if (Data.hasText()) {
        // A record is far shorter than the text kept here; a longer text is refused as too large.
        const QString text = Data.text();
        const QByteArray bytes = QStringView(text).first(std::min(text.size(), SettingsRecordLimit + 1)).toUtf8();
        if (LooksLikeRecord(bytes)) {
            TReadResult result = ReadRecordText(bytes);
            if (result.Settings)
                return result;
            // JSON from another program is plain text, not a record.
            if (!first && result.Failure.Fault != TReadFault::NotOurs)
                first = std::move(result);
        }
    }
    if (first)
        return *first;
    // An image from another program, in no type that could carry a record, or no picture at all.
    return TReadResult::Refused(Data.hasImage() ? TReadFault::NotOurs : TReadFault::NoPictureOnClipboard);
}
