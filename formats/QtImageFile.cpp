#include "QtImageFile.h"

#include "FileDevice.h"
#include "SaveHooks.h"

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
        && (opaque || Format != TPictureFormat::Jpeg) && !HookRefusesMemory())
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
    // Its size on paper: JPEG's density, BMP's pixels per metre.
    view.setDotsPerMeterX(PixelsPerMetre(Ratio));
    view.setDotsPerMeterY(PixelsPerMetre(Ratio));
    TFileDevice device(File);
    QImageWriter writer(&device, QtWriterOf(Format));
    if (Format == TPictureFormat::Jpeg)
        writer.setQuality(95);
    const bool ok = writer.write(view);
    if (!ok) {
        if (File.Error() != 0)
            return {TSaveFailure::System, File.Error()};
        return {TSaveFailure::EncoderFailed, 0, Format};
    }
    return FinishSave(File, Progress);
}
