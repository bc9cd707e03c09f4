#include "QtImageFile.h"

#include "FileDevice.h"
#include "ImageMetadata.h"
#include "SaveFaults.h"
#include "XmpPacket.h"

#include <QBuffer>
#include <QImageWriter>

#include <new>

namespace {
// The pixels of Image as another format of the same layout, without copying them.
QImage View(const QImage &Image, QImage::Format Format)
{
    return QImage(const_cast<uchar *>(Image.constBits()), Image.width(), Image.height(), Image.bytesPerLine(),
        Format);
}

// Lays a premultiplied picture over white, in place: what a format without alpha shows.
void OverWhite(QImage &Image)
{
    for (int y = 0; y < Image.height(); ++y) {
        auto *pixel = reinterpret_cast<QRgb *>(Image.scanLine(y));
        for (int x = 0; x < Image.width(); ++x, ++pixel) {
            const int rest = 255 - qAlpha(*pixel);
            *pixel = qRgb(qRed(*pixel) + rest, qGreen(*pixel) + rest, qBlue(*pixel) + rest);
        }
    }
}

}   // namespace

TSaveResult SaveWithQt(TAtomicFile &File, TPictureFormat Format, const TPictureSource &Source, qreal Ratio,
    const QImage &Shown, TSaveProgress *Progress)
{
    const QSize pixels = PicturePixels(Source, Ratio);
    const bool opaque = IsOpaque(Source, Ratio);
    QImage image;
    // The screen's picture serves as it is, unless it must be laid over white (which writes it).
    if (!Shown.isNull() && Shown.size() == pixels && Shown.format() == QImage::Format_ARGB32_Premultiplied
        && (opaque || Format != TPictureFormat::Jpeg) && SaveFaultForTests() != TSaveFault::Memory)
        image = Shown;
    else
        image = DrawPictureImage(Source, Ratio);
    if (image.isNull())
        throw std::bad_alloc();
    const bool withAlpha = !opaque && Format != TPictureFormat::Jpeg;
    if (!opaque && !withAlpha)
        OverWhite(image);
    QImage view = View(image, withAlpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    for (const auto &[keyword, text] : PictureTexts(Source))
        view.setText(keyword, text);
    // Its size on paper: JPEG's density, BMP's pixels per metre, TIFF's resolution.
    view.setDotsPerMeterX(PixelsPerMetre(Ratio));
    view.setDotsPerMeterY(PixelsPerMetre(Ratio));
    const QByteArray writerFormat = QtWriterOf(Format);
    bool ok;
    if (Format == TPictureFormat::Tiff || Format == TPictureFormat::Webp) {
        // In a buffer first: libtiff seeks in what it writes, and Qt's TIFF and WebP writers take
        // none of the texts, which are added to their files afterwards.
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, writerFormat);
        if (Format == TPictureFormat::Tiff)
            writer.setCompression(1);   // LZW
        else
            writer.setQuality(100);   // lossless: a line drawing keeps its edges
        ok = writer.write(view) && !bytes.isEmpty();
        if (ok) {
            const bool tiff = Format == TPictureFormat::Tiff;
            const QByteArray xmp
                = XmpPacket(Source, tiff ? QStringLiteral("image/tiff") : QStringLiteral("image/webp"));
            ok = tiff ? AddTiffTexts(bytes, {Source.Title, Source.Description, ProgramNameAndVersion(), xmp})
                      : AddWebpXmp(bytes, xmp);
        }
        ok = ok && File.Write(bytes.constData(), size_t(bytes.size()));
    } else {
        TFileDevice device(File);
        QImageWriter writer(&device, writerFormat);
        if (Format == TPictureFormat::Jpeg)
            writer.setQuality(95);
        ok = writer.write(view);
    }
    if (!ok) {
        if (File.Error() != 0)
            return {TSaveFailure::System, File.Error()};
        return {TSaveFailure::EncoderFailed, 0, Format};
    }
    return FinishSave(File, Progress);
}
