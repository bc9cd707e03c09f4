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
    // The texts are set on the image, because Qt's PNG writer, which serves image/png, writes them.
    QImage withTexts = image;
    withTexts.setDotsPerMeterX(PixelsPerMetre(Ratio));
    withTexts.setDotsPerMeterY(PixelsPerMetre(Ratio));
    const auto texts = PictureTexts(Source);
    for (const auto &[keyword, text] : texts)
        withTexts.setText(keyword, text);
    // The PNG is the same as the saved file, settings record included. Qt's Wayland platform
    // answers a request for any image/ type, image/svg+xml included, with the image itself if the
    // data holds one (and as BMP if it has no writer for the type). So on Wayland the picture is
    // offered only as PNG bytes, which Qt programs still read as an image.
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
