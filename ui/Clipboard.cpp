#include "Clipboard.h"

#include "PngFile.h"
#include "SettingsRecord.h"
#include "SvgFile.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <memory>

void CopyPictureToClipboard(const TPictureSource &Source, qreal Ratio, const QImage &Shown)
{
    auto data = std::make_unique<QMimeData>();
    const bool opaque = IsOpaque(Source, Ratio);
    const QImage image = !Shown.isNull() && Shown.size() == PicturePixels(Source, Ratio)
        ? Shown
        : DrawPictureImage(Source, Ratio);
    // The texts go with the image: Qt's PNG writer, which serves image/png, writes them.
    QImage withTexts = image;
    withTexts.setDotsPerMeterX(PixelsPerMetre(Ratio));
    withTexts.setDotsPerMeterY(PixelsPerMetre(Ratio));
    const auto texts = PictureTexts(Source);
    for (const auto &[keyword, text] : texts)
        withTexts.setText(keyword, text);
    // The PNG is the saved file's, settings record included. Qt's Wayland platform answers a
    // request for any image/ type of data that hold an image with that image, image/svg+xml
    // included (and as BMP where it lacks a writer for the type): there the picture goes as PNG
    // bytes alone, which Qt programs read as an image all the same.
    data->setData(QStringLiteral("image/png"), PngBytes(image, Ratio, opaque, texts));
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        data->setImageData(withTexts);
    data->setData(QStringLiteral("image/svg+xml"), PictureSvg(Source));
    QGuiApplication::clipboard()->setMimeData(data.release());
}

void CopySettingsToClipboard(const TSettings &Settings, QSize DrawingSize)
{
    QGuiApplication::clipboard()->setText(QString::fromUtf8(SettingsRecord(Settings, DrawingSize)));
}
