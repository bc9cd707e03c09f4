#include "PictureFile.h"

#include "AtomicFile.h"
#include "ImageCanvas.h"
#include "SvgCanvas.h"

#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImageWriter>
#include <QMimeData>

#include <cstring>


QImage PictureImage(const TPictureSource &Source, qreal Ratio)
{
    TImageCanvas canvas(TImageCanvas::TMode::Whole);
    canvas.SetGeometry(Source.ClientSize, Source.DrawingSize, Ratio);
    Source.Draw(canvas);
    // The image canvas's bytes are its own memory: the copy stays valid after the canvas goes.
    return canvas.IsOpaque() ? canvas.Image().convertToFormat(QImage::Format_RGB32)
                             : canvas.Image().convertToFormat(QImage::Format_ARGB32);
}

QByteArray PictureSvg(const TPictureSource &Source)
{
    TSvgCanvas canvas(Source.ClientSize, Source.DrawingSize, Source.Title,
        Source.Description + QStringLiteral("\n") + ProgramNameAndVersion(), Source.Settings);
    Source.Draw(canvas);
    return canvas.Document();
}

static QByteArray Png(const QImage &Image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // Qt's default compression: a screen-sized picture in a few tens of milliseconds.
    writer.write(Image);
    return png;
}

static QByteArray PngWithText(QImage Image, const TPictureSource &Source)
{
    Image.setText(QStringLiteral("Title"), Source.Title);
    Image.setText(QStringLiteral("Description"), Source.Description);
    Image.setText(QStringLiteral("Software"), ProgramNameAndVersion());
    Image.setText(QStringLiteral("epitrochoid"), QString::fromUtf8(Source.Settings));
    return Png(Image);
}

QByteArray PicturePng(const TPictureSource &Source, qreal Ratio)
{
    return PngWithText(PictureImage(Source, Ratio), Source);
}

QString WriteFileAtomically(const QString &FileName, const QByteArray &Contents)
{
    TAtomicFile file(FileName);
    if (file.Open() && file.Write(Contents.constData(), size_t(Contents.size())) && file.Commit())
        return {};
    return QString::fromLocal8Bit(std::strerror(file.Error()));
}

void CopyPictureToClipboard(const TPictureSource &Source, qreal Ratio)
{
    auto *data = new QMimeData;
    // The PNG is the saved file's, settings record included. Qt's Wayland platform answers a
    // request for any image/ type of data that hold an image with that image, image/svg+xml
    // included (and as BMP where it lacks a writer for the type): there the picture goes as PNG
    // bytes alone, which Qt programs read as an image all the same.
    const QImage image = PictureImage(Source, Ratio);
    data->setData(QStringLiteral("image/png"), PngWithText(image, Source));
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        data->setImageData(image);
    data->setData(QStringLiteral("image/svg+xml"), PictureSvg(Source));
    QGuiApplication::clipboard()->setMimeData(data);
}

QString ProgramNameAndVersion()
{
    return QCoreApplication::applicationName() + QLatin1Char(' ') + QCoreApplication::applicationVersion();
}
