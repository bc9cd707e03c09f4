#include "PictureFile.h"

#include "AtomicFile.h"
#include "ImageCanvas.h"
#include "PngWriter.h"
#include "SvgCanvas.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImageWriter>
#include <QMimeData>
#include <QThread>
#include <QtMath>

#include <cerrno>
#include <cstring>
#include <new>

namespace {
std::atomic<TSaveFault> Fault = TSaveFault::None;
std::atomic<int> BandDelay = 0;

// A band of a PNG: about 16 MB at the widest picture a screen gives, few enough bands to cost
// little in calls drawn again.
constexpr qsizetype BandBytes = 16 * 1024 * 1024;

struct TFormatInfo {
    TPictureFormat Format;
    const char *Name;     // in UTF-8
    const char *Writer;   // Qt's image format, or none for the program's own writers
    QList<QString> Extensions;
    int MaxSide;          // the format's own limit on width and height; none (0) for a vector one
};

const QList<TFormatInfo> &Formats()
{
    static const QList<TFormatInfo> formats {
        {TPictureFormat::Png, "PNG", nullptr, {QStringLiteral("png")}, 1000000},
        {TPictureFormat::Svg, "SVG", nullptr, {QStringLiteral("svg")}, 0},
        {TPictureFormat::Jpeg, "JPEG", "jpeg", {QStringLiteral("jpg"), QStringLiteral("jpeg")}, 65500},
        {TPictureFormat::Bmp, "BMP", "bmp", {QStringLiteral("bmp")}, 1 << 20},
        {TPictureFormat::Webp, "WebP", "webp", {QStringLiteral("webp")}, 16383},
        {TPictureFormat::Tiff, "TIFF", "tiff", {QStringLiteral("tif"), QStringLiteral("tiff")}, 1 << 20},
        // After the plain SVG: a name's .svg says that one.
        {TPictureFormat::PlotterSvg, "SVG（绘图仪、切割机）", nullptr, {QStringLiteral("svg")}, 0},
    };
    return formats;
}

const TFormatInfo &Info(TPictureFormat Format)
{
    for (const TFormatInfo &info : Formats())
        if (info.Format == Format)
            return info;
    return Formats().front();
}

// The painter's coordinates are 26.6 fixed point: beyond this many pixels it cannot draw.
constexpr int PainterMaxSide = 1 << 20;

QSize PixelsOf(const TPictureSource &Source, qreal Ratio)
{
    return QSize(qCeil(Source.DrawingSize.width() * Ratio), qCeil(Source.DrawingSize.height() * Ratio))
        .expandedTo({0, 0});
}

// An image of the picture's memory, or a bad_alloc; the test hook fails it on purpose.
QImage NewImage(QSize Pixels)
{
    if (Fault == TSaveFault::Memory)
        throw std::bad_alloc();
    QImage image(Pixels, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        throw std::bad_alloc();
    return image;
}

// The picture drawn whole on an image canvas; throws bad_alloc if its memory cannot be had.
QImage DrawWhole(const TPictureSource &Source, qreal Ratio, bool *Opaque = nullptr)
{
    if (Fault == TSaveFault::Memory)
        throw std::bad_alloc();
    TImageCanvas canvas(TImageCanvas::TMode::Whole);
    canvas.SetGeometry(Source.ClientSize, Source.DrawingSize, Ratio);   // throws bad_alloc
    Source.Draw(canvas);
    if (Opaque)
        *Opaque = canvas.IsOpaque();
    // The image canvas's bytes are its own memory: the image stays valid after the canvas goes.
    return canvas.Image();
}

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

// A device that hands Qt's image writers' bytes to the file as they come.
class TFileDevice : public QIODevice {
public:
    explicit TFileDevice(TAtomicFile &File) : FFile(File) { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *Data, qint64 Size) override
    {
        return FFile.Write(Data, size_t(Size)) ? Size : -1;
    }

private:
    TAtomicFile &FFile;
};

bool Cancelled(const TSaveProgress *Progress)
{
    return Progress && Progress->Cancelled;
}

TSaveResult Failure(const QString &Reason)
{
    return {false, false, Reason};
}

TSaveResult SystemFailure(int Error)
{
    return {false, false, SystemErrorText(Error), Error};
}

TSaveResult CancelledResult()
{
    return {false, true, {}};
}

// Commits the file unless the save was cancelled meanwhile (what went straight to a pipe or a
// device is out by then: a cancel only stops it).
TSaveResult Finish(TAtomicFile &File, TSaveProgress *Progress)
{
    if (Cancelled(Progress)) {
        File.Cancel();
        return CancelledResult();
    }
    if (!File.Commit())
        return SystemFailure(File.Error());
    if (Progress)
        Progress->Done = Progress->Total.load();
    return {true, false, {}};
}

TSaveResult SavePng(TAtomicFile &File, const TPictureSource &Source, qreal Ratio, const QImage &Shown,
    TSaveProgress *Progress)
{
    const QSize pixels = PixelsOf(Source, Ratio);
    // The scene recorded, not painted: bands of it are painted one after another.
    TImageCanvas scene(TImageCanvas::TMode::Record);
    scene.SetGeometry(Source.ClientSize, Source.DrawingSize, Ratio);
    Source.Draw(scene);
    const bool useShown = !Shown.isNull() && Shown.size() == pixels
        && (Shown.format() == QImage::Format_ARGB32_Premultiplied || Shown.format() == QImage::Format_RGB32);
    const int bandRows = int(std::clamp<qsizetype>(BandBytes / (qsizetype(pixels.width()) * 4 + 1), 1, 4096));
    QImage band;
    if (!useShown)
        band = NewImage(QSize(pixels.width(), std::min(bandRows, pixels.height())));
    if (Progress)
        Progress->Total = std::max(1, pixels.height());
    TPngWriter writer([&File](const void *Data, size_t Size) { return File.Write(Data, Size); });
    const auto failed = [&] {
        if (File.Error() != 0)
            return SystemFailure(File.Error());
        if (writer.OutOfMemory())
            return Failure(OutOfMemoryText(pixels));
        return Failure(QStringLiteral("无法编码为 PNG"));
    };
    if (!writer.Begin(pixels.width(), pixels.height(), !scene.IsOpaque(), PictureTexts(Source)))
        return failed();
    for (int top = 0; top < pixels.height(); top += bandRows) {
        if (Cancelled(Progress))
            return CancelledResult();
        if (BandDelay > 0)
            QThread::msleep(ulong(BandDelay.load()));
        const int rows = std::min(bandRows, pixels.height() - top);
        if (Fault == TSaveFault::Encoder && top >= pixels.height() / 2)
            return Failure(QStringLiteral("无法编码为 PNG"));
        bool written;
        if (useShown) {
            written = writer.WriteRows(Shown, top, rows);
        } else {
            if (band.height() != rows)
                band = NewImage(QSize(pixels.width(), rows));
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
    return Finish(File, Progress);
}

TSaveResult SaveWithQt(TAtomicFile &File, TPictureFormat Format, const TPictureSource &Source, qreal Ratio,
    const QImage &Shown)
{
    const QSize pixels = PixelsOf(Source, Ratio);
    TImageCanvas scene(TImageCanvas::TMode::Record);
    scene.SetGeometry(Source.ClientSize, Source.DrawingSize, Ratio);
    Source.Draw(scene);
    const bool opaque = scene.IsOpaque();
    QImage image;
    // The screen's picture serves as it is, unless it must be laid over white (which writes it).
    if (!Shown.isNull() && Shown.size() == pixels && Shown.format() == QImage::Format_ARGB32_Premultiplied
        && (opaque || Format != TPictureFormat::Jpeg) && Fault != TSaveFault::Memory)
        image = Shown;
    else
        image = DrawWhole(Source, Ratio);
    if (image.isNull())
        throw std::bad_alloc();
    const bool withAlpha = !opaque && Format != TPictureFormat::Jpeg;
    if (!opaque && !withAlpha)
        OverWhite(image);
    QImage view = View(image, withAlpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    for (const auto &[keyword, text] : PictureTexts(Source))
        view.setText(keyword, text);
    const QByteArray writerFormat = Info(Format).Writer;
    bool ok;
    if (Format == TPictureFormat::Tiff) {
        // libtiff seeks in what it writes: a buffer first.
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, writerFormat);
        writer.setCompression(1);   // LZW
        ok = writer.write(view) && !bytes.isEmpty() && File.Write(bytes.constData(), size_t(bytes.size()));
    } else {
        TFileDevice device(File);
        QImageWriter writer(&device, writerFormat);
        if (Format == TPictureFormat::Jpeg)
            writer.setQuality(95);
        if (Format == TPictureFormat::Webp)
            writer.setQuality(100);   // lossless: a line drawing keeps its edges
        ok = writer.write(view);
    }
    if (!ok) {
        if (File.Error() != 0)
            return SystemFailure(File.Error());
        return Failure(QStringLiteral("无法编码为 %1").arg(PictureFormatName(Format)));
    }
    return {true, false, {}};
}
} // namespace

bool IsVector(TPictureFormat Format)
{
    return Info(Format).MaxSide == 0;
}

QList<std::pair<QString, QString>> PictureTexts(const TPictureSource &Source)
{
    return {
        {QStringLiteral("Title"), Source.Title},
        {QStringLiteral("Description"), Source.Description},
        {QStringLiteral("Software"), ProgramNameAndVersion()},
        {QStringLiteral("epitrochoid"), QString::fromUtf8(Source.Settings)},
    };
}

QImage PictureImage(const TPictureSource &Source, qreal Ratio)
{
    try {
        return DrawWhole(Source, Ratio);
    } catch (const std::bad_alloc &) {
        return {};
    }
}

// An SVG's description: the picture's, then the program's name and version on a line of its own.
static QString SvgDescription(const TPictureSource &Source)
{
    return Source.Description + QStringLiteral("\n") + ProgramNameAndVersion();
}

QByteArray PictureSvg(const TPictureSource &Source)
{
    TSvgCanvas canvas(Source.ClientSize, Source.DrawingSize, Source.Title, SvgDescription(Source), Source.Settings);
    Source.Draw(canvas);
    return canvas.Document();
}

QByteArray PlotterSvg(const TPictureSource &Source)
{
    if (!Source.Plotter)
        return {};
    return PlotterSvgDocument(
        Source.Plotter(Source.DrawingSize), Source.Title, SvgDescription(Source), Source.Settings);
}

static QByteArray Png(const QImage &Image, bool Opaque, const QList<std::pair<QString, QString>> &Texts)
{
    QByteArray png;
    TPngWriter writer([&png](const void *Data, size_t Size) {
        try {
            png.append(static_cast<const char *>(Data), qsizetype(Size));
            return true;
        } catch (const std::bad_alloc &) {
            return false;
        }
    });
    if (Image.isNull() || !writer.Begin(Image.width(), Image.height(), !Opaque, Texts)
        || !writer.WriteRows(Image, 0, Image.height()) || !writer.Finish())
        return {};
    return png;
}

QByteArray PicturePng(const TPictureSource &Source, qreal Ratio)
{
    try {
        bool opaque = false;
        const QImage image = DrawWhole(Source, Ratio, &opaque);
        return Png(image, opaque, PictureTexts(Source));
    } catch (const std::bad_alloc &) {
        return {};
    }
}

std::optional<TPictureFormat> PictureFormatOf(const QString &FileName)
{
    const QString name = FileName.section(QLatin1Char('/'), -1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return std::nullopt;
    const QString extension = name.mid(dot + 1).toLower();
    for (const TFormatInfo &info : Formats())
        if (info.Extensions.contains(extension))
            return info.Format;
    return std::nullopt;
}

QString PictureExtension(TPictureFormat Format)
{
    return Info(Format).Extensions.front();
}

QString PictureFormatName(TPictureFormat Format)
{
    return QString::fromUtf8(Info(Format).Name);
}

bool CanWritePictureFormat(TPictureFormat Format)
{
    const char *writer = Info(Format).Writer;
    return !writer || QImageWriter::supportedImageFormats().contains(writer);
}

QString PictureExtensionList()
{
    QStringList extensions;
    for (const TFormatInfo &info : Formats())
        if (CanWritePictureFormat(info.Format))
            for (const QString &extension : info.Extensions)
                if (!extensions.contains(QLatin1Char('.') + extension))
                    extensions << QLatin1Char('.') + extension;
    return extensions.join(QStringLiteral("、"));
}

QString PictureSizeProblem(TPictureFormat Format, QSize Pixels)
{
    if (IsVector(Format))
        return {};
    const int limit = std::min(Info(Format).MaxSide, PainterMaxSide);
    if (Pixels.width() <= limit && Pixels.height() <= limit && !Pixels.isEmpty())
        return {};
    return QStringLiteral("%1 × %2 像素的图片太大：%3 文件的宽和高最多 %4 像素")
        .arg(Pixels.width())
        .arg(Pixels.height())
        .arg(PictureFormatName(Format))
        .arg(limit);
}

TSaveResult SavePictureFile(const QString &FileName, TPictureFormat Format, const TPictureSource &Source,
    qreal Ratio, const QImage &Shown, TSaveProgress *Progress, TPipeOpen Pipe)
{
    const QSize pixels = PixelsOf(Source, Ratio);
    if (const QString problem = PictureSizeProblem(Format, pixels); !problem.isEmpty())
        return Failure(problem);
    if (!CanWritePictureFormat(Format))
        return Failure(QStringLiteral("这个系统不能写 %1 文件").arg(PictureFormatName(Format)));
    try {
        TAtomicFile file(FileName, Pipe);
        if (!file.Open())
            return SystemFailure(file.Error());
        if (Format == TPictureFormat::Png)
            return SavePng(file, Source, Ratio, Shown, Progress);
        if (IsVector(Format)) {
            const QByteArray svg = Format == TPictureFormat::Svg ? PictureSvg(Source) : PlotterSvg(Source);
            if (svg.isEmpty())
                return Failure(QStringLiteral("无法生成 %1").arg(PictureFormatName(Format)));
            if (!file.Write(svg.constData(), size_t(svg.size())))
                return SystemFailure(file.Error());
            return Finish(file, Progress);
        }
        const TSaveResult written = SaveWithQt(file, Format, Source, Ratio, Shown);
        if (!written.Ok)
            return written;
        return Finish(file, Progress);
    } catch (const std::bad_alloc &) {
        return Failure(OutOfMemoryText(IsVector(Format) ? Source.DrawingSize : pixels));
    }
}

QString OutOfMemoryText(QSize Pixels)
{
    return QStringLiteral("内存不足，无法生成 %1 × %2 像素的图片").arg(Pixels.width()).arg(Pixels.height());
}

QString SystemErrorText(int Error)
{
    switch (Error) {
    case EACCES: return QStringLiteral("没有写入这里的权限");
    case EPERM: return QStringLiteral("系统不允许修改这个文件");
    case EROFS: return QStringLiteral("这个位置是只读的");
    case ENOSPC:
    case EDQUOT: return QStringLiteral("磁盘空间不足");
    case ENAMETOOLONG: return QStringLiteral("文件名太长");
    case ENOENT:
    case ENOTDIR: return QStringLiteral("文件夹不存在");
    case EISDIR: return QStringLiteral("这是一个文件夹，不是文件");
    case ENOMEM: return QStringLiteral("内存不足");
    case EIO: return QStringLiteral("读写设备时出错");
    case EMFILE:
    case ENFILE: return QStringLiteral("打开的文件太多");
    case EFBIG: return QStringLiteral("文件太大");
    case EBUSY:
    case ETXTBSY: return QStringLiteral("文件正被占用");
    case ENXIO: return QStringLiteral("没有程序在读取这个管道");
    case EPIPE: return QStringLiteral("读取的程序已经关闭了管道");
    case UnwritableKindError: return QStringLiteral("这不是文件、管道或字符设备，不能写入图片");
    }
    // strerrordesc_np is thread-safe and not localised: the number and the system's own words.
    return QStringLiteral("系统错误 %1（%2）").arg(Error).arg(QString::fromUtf8(strerrordesc_np(Error)));
}

void CopyPictureToClipboard(const TPictureSource &Source, qreal Ratio, const QImage &Shown)
{
    auto *data = new QMimeData;
    const QSize pixels = PixelsOf(Source, Ratio);
    bool opaque = false;
    QImage image;
    try {
        TImageCanvas scene(TImageCanvas::TMode::Record);
        scene.SetGeometry(Source.ClientSize, Source.DrawingSize, Ratio);
        Source.Draw(scene);
        opaque = scene.IsOpaque();
        image = !Shown.isNull() && Shown.size() == pixels ? Shown : DrawWhole(Source, Ratio);
    } catch (const std::bad_alloc &) {
        delete data;
        throw;
    }
    // The texts go with the image: Qt's PNG writer, which serves image/png, writes them.
    QImage withTexts = image;
    const auto texts = PictureTexts(Source);
    for (const auto &[keyword, text] : texts)
        withTexts.setText(keyword, text);
    // The PNG is the saved file's, settings record included. Qt's Wayland platform answers a
    // request for any image/ type of data that hold an image with that image, image/svg+xml
    // included (and as BMP where it lacks a writer for the type): there the picture goes as PNG
    // bytes alone, which Qt programs read as an image all the same.
    data->setData(QStringLiteral("image/png"), Png(image, opaque, texts));
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        data->setImageData(withTexts);
    data->setData(QStringLiteral("image/svg+xml"), PictureSvg(Source));
    QGuiApplication::clipboard()->setMimeData(data);
}

QString ProgramNameAndVersion()
{
    return QCoreApplication::applicationName() + QLatin1Char(' ') + QCoreApplication::applicationVersion();
}

void SetSaveFaultForTests(TSaveFault SaveFault, int BandDelayMs)
{
    Fault = SaveFault;
    BandDelay = BandDelayMs;
}
