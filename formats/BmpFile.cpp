#include "BmpFile.h"

#include "PictureBands.h"
#include "SaveHooks.h"

#include <QtEndian>

#include <vector>

namespace {
constexpr int FileHeaderBytes = 14;
constexpr int InfoHeaderBytes = 40;   // BITMAPINFOHEADER
constexpr int V4HeaderBytes = 108;    // BITMAPV4HEADER, which holds the colour masks including alpha
constexpr quint32 BitFields = 3;
constexpr quint32 SrgbColourSpace = 0x73524742;   // 'sRGB'

qint64 RowBytes(int Width, bool Alpha)
{
    return Alpha ? qint64(Width) * 4 : (qint64(Width) * 3 + 3) / 4 * 4;
}

// The file's headers, little-endian.
QByteArray Headers(QSize Pixels, bool Alpha, int PerMetre)
{
    const int infoBytes = Alpha ? V4HeaderBytes : InfoHeaderBytes;
    QByteArray header(FileHeaderBytes + infoBytes, '\0');
    char *at = header.data();
    const auto put16 = [&at](quint16 Value) { qToLittleEndian(Value, at), at += 2; };
    const auto put32 = [&at](quint32 Value) { qToLittleEndian(Value, at), at += 4; };
    const qint64 image = RowBytes(Pixels.width(), Alpha) * Pixels.height();
    *at++ = 'B';
    *at++ = 'M';
    put32(quint32(header.size() + image));
    put32(0);   // reserved
    put32(quint32(header.size()));   // offset of the pixel data
    put32(quint32(infoBytes));
    put32(quint32(Pixels.width()));
    put32(quint32(Pixels.height()));   // positive: rows are stored bottom-up
    put16(1);   // planes
    put16(Alpha ? 32 : 24);
    put32(Alpha ? BitFields : 0);
    put32(quint32(image));
    put32(quint32(PerMetre));
    put32(quint32(PerMetre));
    put32(0);   // colours used
    put32(0);   // colours important
    if (Alpha) {
        put32(0x00FF0000);   // red, green, blue and alpha masks
        put32(0x0000FF00);
        put32(0x000000FF);
        put32(0xFF000000);
        put32(SrgbColourSpace);   // the end points and gammas that follow are zero and unused
    }
    return header;
}

// Converts a row of a premultiplied image to the file's layout: padded BGR, or BGRA with straight
// alpha.
void BmpRow(const QImage &Image, int Row, bool Alpha, uchar *Bytes)
{
    const auto *pixel = reinterpret_cast<const QRgb *>(Image.constScanLine(Row));
    for (int x = 0; x < Image.width(); ++x) {
        const QRgb straight = Alpha ? qUnpremultiply(pixel[x]) : pixel[x];
        *Bytes++ = uchar(qBlue(straight));
        *Bytes++ = uchar(qGreen(straight));
        *Bytes++ = uchar(qRed(straight));
        if (Alpha)
            *Bytes++ = uchar(qAlpha(straight));
    }
}
}   // namespace

qint64 BmpFileBytes(QSize Pixels, bool Alpha)
{
    return FileHeaderBytes + (Alpha ? V4HeaderBytes : InfoHeaderBytes)
        + RowBytes(Pixels.width(), Alpha) * Pixels.height();
}

TSaveResult SaveBmp(
    TAtomicFile &File, const TPictureSource &Source, qreal Ratio, const QImage &Shown, TSaveProgress *Progress)
{
    TPictureBands bands(Source, Ratio, Shown, Progress);
    const QSize pixels = bands.Pixels();
    const bool alpha = !bands.IsOpaque();
    const QByteArray header = Headers(pixels, alpha, PixelsPerMetre(Ratio));
    if (!File.Write(header.constData(), size_t(header.size())))
        return {TSaveFailure::System, File.Error()};
    // A buffer for one band's rows, written in one call; the padding bytes stay zero.
    const qint64 rowBytes = RowBytes(pixels.width(), alpha);
    std::vector<uchar> rows(size_t(rowBytes) * size_t(std::min(bands.BandRows(), std::max(1, pixels.height()))));
    int done = 0;
    for (int bottom = pixels.height(); bottom > 0;) {
        if (Progress && Progress->Cancelled)
            return {TSaveFailure::Cancelled};
        const int count = std::min(bands.BandRows(), bottom);
        const int top = bottom - count;
        if (HookFailsEncoder(done + count, pixels.height()))
            return {TSaveFailure::EncoderFailed, 0, TPictureFormat::Bmp};
        const QImage &band = bands.Paint(top, count);
        if (Progress && Progress->Cancelled)
            return {TSaveFailure::Cancelled};
        for (int y = 0; y < count; ++y)
            BmpRow(band, count - 1 - y, alpha, rows.data() + size_t(rowBytes) * size_t(y));
        if (!File.Write(rows.data(), size_t(rowBytes) * size_t(count)))
            return {TSaveFailure::System, File.Error()};
        done += count;
        bottom = top;
        if (Progress)
            Progress->Done = done;
    }
    return FinishSave(File, Progress);
}
