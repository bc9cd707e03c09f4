/*
 * Encodes a picture as PNG, either into a file band by band or into a byte array in one go. Saving
 * records the scene once, then paints each band and hands its rows to the writer, whose output
 * reaches the file through a callback; a matching shown image skips the painting. The writer needs
 * Begin, then the rows from top to bottom, then Finish, and FinishSave comes last. Lack of memory
 * for painting leaves SavePng as a bad_alloc, whereas PicturePng turns it into an empty result.
 */
#include "PngFile.h"

#include "ImageCanvas.h"
#include "PngWriter.h"
#include "SaveFaults.h"

#include <QThread>

#include <new>

namespace {
// A band of a PNG: about 16 MB at the widest picture a screen gives, few enough bands to cost
// little in calls drawn again.
constexpr qsizetype BandBytes = 16 * 1024 * 1024;

// An image of the band's memory, or a bad_alloc; the test hook fails it on purpose.
QImage NewBand(QSize Pixels)
{
    if (SaveFaultForTests() == TSaveFault::Memory)
        throw std::bad_alloc();
    QImage image(Pixels, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        throw std::bad_alloc();
    return image;
}
}   // namespace

TSaveResult SavePng(TAtomicFile &File, const TPictureSource &Source, qreal Ratio, const QImage &Shown,
    TSaveProgress *Progress)
{
    const QSize pixels = PicturePixels(Source, Ratio);
    // The scene recorded, not painted: bands of it are painted one after another.
    TImageCanvas scene(TImageCanvas::TMode::Record);
    scene.SetGeometry(Source.DrawingSize, Source.DrawingSize, Ratio);
    Source.Draw(scene);
    const bool useShown = !Shown.isNull() && Shown.size() == pixels
        && (Shown.format() == QImage::Format_ARGB32_Premultiplied || Shown.format() == QImage::Format_RGB32);
    // At a width of 4000 the divisor is 16001, which gives bands of 1048 rows. The added 1 keeps a
    // zero width from dividing by zero, and the lower bound of one row keeps the loop below
    // advancing.
    const int bandRows = int(std::clamp<qsizetype>(BandBytes / (qsizetype(pixels.width()) * 4 + 1), 1, 4096));
    QImage band;
    if (!useShown)
        band = NewBand(QSize(pixels.width(), std::min(bandRows, pixels.height())));
    if (Progress)
        Progress->Total = std::max(1, pixels.height());
    TPngWriter writer([&File](const void *Data, size_t Size) { return File.Write(Data, Size); });
    // A refused write makes the writer fail too, so the file's error is asked first; the encoder
    // is blamed only when neither the file nor memory explains the failure.
    const auto failed = [&] {
        if (File.Error() != 0)
            return TSaveResult {TSaveFailure::System, File.Error()};
        if (writer.OutOfMemory())
            return TSaveResult {TSaveFailure::OutOfMemory, 0, TPictureFormat::Png, pixels};
        return TSaveResult {TSaveFailure::EncoderFailed, 0, TPictureFormat::Png};
    };
    if (!writer.Begin(pixels.width(), pixels.height(), !scene.IsOpaque(), PictureTexts(Source), PixelsPerMetre(Ratio)))
        return failed();
    for (int top = 0; top < pixels.height(); top += bandRows) {
        if (Progress && Progress->Cancelled)
            return {TSaveFailure::Cancelled};
        if (BandDelayForTests() > 0)
            QThread::msleep(ulong(BandDelayForTests()));
        const int rows = std::min(bandRows, pixels.height() - top);
        if (SaveFaultForTests() == TSaveFault::Encoder && top >= pixels.height() / 2)
            return {TSaveFailure::EncoderFailed, 0, TPictureFormat::Png};
        bool written;
        if (useShown) {
            written = writer.WriteRows(Shown, top, rows);
        } else {
            // Only the last band can be shorter: 2500 rows in bands of 1048 leave 404, and the
            // band is made anew at that height.
            if (band.height() != rows)
                band = NewBand(QSize(pixels.width(), rows));
            if (!scene.PaintRows(band, top))
                throw std::bad_alloc();
            written = writer.WriteRows(band, 0, rows);
        }
        if (!written)
            return failed();
        if (Progress)
            Progress->Done = top + rows;
    }
    if (!writer.Finish())
        return failed();
    return FinishSave(File, Progress);
}

QByteArray PngBytes(const QImage &Image, qreal Ratio, bool Opaque, const QList<std::pair<QString, QString>> &Texts)
{
    QByteArray png;
    // A bad_alloc becomes a failed write here, so it does not pass through the writer and PngBytes
    // returns empty bytes.
    TPngWriter writer([&png](const void *Data, size_t Size) {
        try {
            png.append(static_cast<const char *>(Data), qsizetype(Size));
            return true;
        } catch (const std::bad_alloc &) {
            return false;
        }
    });
    if (Image.isNull() || !writer.Begin(Image.width(), Image.height(), !Opaque, Texts, PixelsPerMetre(Ratio))
        || !writer.WriteRows(Image, 0, Image.height()) || !writer.Finish())
        return {};
    return png;
}

QByteArray PicturePng(const TPictureSource &Source, qreal Ratio)
{
    try {
        bool opaque = false;
        const QImage image = DrawPictureImage(Source, Ratio, &opaque);
        return PngBytes(image, Ratio, opaque, PictureTexts(Source));
    } catch (const std::bad_alloc &) {
        return {};
    }
}
