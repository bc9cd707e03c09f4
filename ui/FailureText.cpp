/*
 * Turns the fault codes of reading and saving into Chinese sentences for the window. Each
 * WindowText overload switches on its result's fault and fills the text from the fields that
 * belong to that fault, so a result must have those fields set. Errno values of failed saves go on
 * to SystemErrorText, and format names come from FormatText. No state is kept between calls.
 */
#include "FailureText.h"

#include "ValueText.h"

#include <cerrno>
#include <cstring>

namespace {
// Gives faults inside the record a common opening, as in "图片中的设置记录已损坏：有重复的键". A record that is too
// large or too new is not called damaged and has its own sentence.
QString RecordDamaged(const QString &What)
{
    return QStringLiteral("图片中的设置记录已损坏：%1").arg(What);
}
}   // namespace

// The texts end without a full stop, because TOpenCommands::Apply puts them into a sentence that
// adds one.
QString WindowText(const TReadFailure &Failure)
{
    switch (Failure.Fault) {
    case TReadFault::None: return {};
    case TReadFault::System:
        // strerror answers in the locale's language and encoding, hence fromLocal8Bit.
        return QStringLiteral("无法读取：%1").arg(QString::fromLocal8Bit(std::strerror(Failure.Errno)));
    case TReadFault::NotRegularFile: return QStringLiteral("无法读取：这不是普通文件");
    case TReadFault::NotPicture:
        return QStringLiteral("这不是 PNG、JPEG、WebP、TIFF、PDF 或 SVG 图片，也不是设置记录");
    case TReadFault::NotOurs: return QStringLiteral("这不是本程序保存的图片，其中没有它的设置");
    case TReadFault::CarriesNoRecord:
        // Detail holds the format's name here, but the whole message for TReadFault::Exception.
        return QStringLiteral("%1 图片不带设置记录，请打开同一图片的 PNG、JPEG、WebP、TIFF、PDF 或 SVG 文件")
            .arg(Failure.Detail);
    case TReadFault::Damaged: return QStringLiteral("文件已损坏");
    case TReadFault::FileTooLarge: return QStringLiteral("文件过大");
    case TReadFault::TextTooLarge: return QStringLiteral("图片中的文字过大");
    case TReadFault::NoPictureOnClipboard: return QStringLiteral("剪贴板中没有图片，也没有设置记录");
    case TReadFault::RecordTooLarge: return QStringLiteral("图片中的设置记录过大");
    case TReadFault::RecordNotJson: return RecordDamaged(QStringLiteral("不是有效的 JSON 对象"));
    case TReadFault::RecordKeyTwice: return RecordDamaged(QStringLiteral("有重复的键"));
    case TReadFault::RecordVersionInvalid: return RecordDamaged(QStringLiteral("“version”不是有效的版本号"));
    case TReadFault::RecordVersionNewer:
        return QStringLiteral("图片来自本程序的更新版本（设置记录版本 %1），这一版本只能读取版本 %2，请更新本程序")
            .arg(ShortestText(Failure.Number))
            .arg(SettingsRecordVersion);
    case TReadFault::RecordValueInvalid:
        // The key picks the wording of %2. "grid" must match whole, so a key that merely begins
        // with it can still reach the colour test. Only " true 或 false" starts with a space, to
        // part Latin letters from the Chinese before them.
        return RecordDamaged(QStringLiteral("缺少“%1”或它不是%2")
                .arg(QLatin1String(Failure.Key),
                    QByteArrayView(Failure.Key) == "grid"               ? QStringLiteral(" true 或 false")
                        : QByteArrayView(Failure.Key).endsWith("Color")   ? QStringLiteral("“#aarrggbb”形式的颜色")
                        : QByteArrayView(Failure.Key).startsWith("drawing") ? QStringLiteral("整数")
                                                                           : QStringLiteral("有限的数")));
    case TReadFault::OutOfRange:
        // Range must not be null for this fault. The single arg call fills all four places at
        // once, so a % in the name is not taken for a place.
        return QStringLiteral("%1 %2 超出范围 %3–%4")
            .arg(QString::fromUtf8(Failure.Range->Name), ShortestText(Failure.Number), ShortestText(Failure.Range->Min),
                ShortestText(Failure.Range->Max));
    case TReadFault::Exception: return Failure.Detail;
    }
    // Reached only if Fault holds none of the listed values.
    return {};
}

QString WindowText(const TSaveResult &Result)
{
    switch (Result.Failure) {
    case TSaveFailure::None:
    case TSaveFailure::Cancelled: return {};
    case TSaveFailure::System: return SystemErrorText(Result.Errno);
    case TSaveFailure::TooLarge:
        return QStringLiteral("%1 × %2 像素的图片太大：%3 文件的宽和高最多 %4 像素")
            .arg(Result.Pixels.width())
            .arg(Result.Pixels.height())
            .arg(FormatText(Result.Format))
            .arg(PictureSideLimit(Result.Format));
    case TSaveFailure::CannotWriteFormat: return QStringLiteral("这个系统不能写 %1 文件").arg(FormatText(Result.Format));
    case TSaveFailure::OutOfMemory:
        return QStringLiteral("内存不足，无法生成 %1 × %2 像素的图片").arg(Result.Pixels.width()).arg(Result.Pixels.height());
    case TSaveFailure::EncoderFailed: return QStringLiteral("无法编码为 %1").arg(FormatText(Result.Format));
    case TSaveFailure::NotMade: return QStringLiteral("无法生成 %1").arg(FormatText(Result.Format));
    case TSaveFailure::Exception: return Result.Detail;
    }
    return {};
}

// An errno without a case gives its number and the system's description, which is empty if the C
// library has none.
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
    // Opening a named pipe for writing without blocking fails with ENXIO while nobody reads it.
    case ENXIO: return QStringLiteral("没有程序在读取这个管道");
    case EPIPE: return QStringLiteral("读取的程序已经关闭了管道");
    // Shares the switch with the errno values, so it must differ from each of them.
    case UnwritableKindError: return QStringLiteral("这不是文件、管道或字符设备，不能写入图片");
    }
    // strerrordesc_np is thread-safe and not localised: the number and the system's own words.
    return QStringLiteral("系统错误 %1（%2）").arg(Error).arg(QString::fromUtf8(strerrordesc_np(Error)));
}

QString FormatText(TPictureFormat Format)
{
    return Format == TPictureFormat::PlotterSvg ? QStringLiteral("SVG（绘图仪、切割机）") : PictureFormatName(Format);
}
