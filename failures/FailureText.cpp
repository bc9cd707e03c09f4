/*
 * Turns the result of a failed read or save into a message in English or Chinese. The two
 * FailureText overloads, one for each kind of result, switch on the failure code and fill the
 * numbers, names and limits stored with it into a pair of texts that stand side by side. System
 * errors from both go through SystemErrorText, and format names in save messages through
 * FormatText. Nothing here keeps state; an empty string means there is nothing to report.
 */
#include "FailureText.h"

#include "AtomicFile.h"
#include "ValueText.h"

#include <cerrno>
#include <cstring>

namespace {

// Picks the text of the given language from the two, both written in UTF-8.
QString Say(TLanguage Language, const char *English, const char *Chinese)
{
    // Anything but English gets the Chinese text, so a third language would need more than a new
    // enum value.
    return QString::fromUtf8(Language == TLanguage::English ? English : Chinese);
}

// The system's own message for an errno: not translated, and safe on any thread (unlike strerror).
QString SystemWords(int Error)
{
    const char *words = strerrordesc_np(Error);
    // The description is null for a number the system does not know: 9999 gives "error 9999".
    return words ? QString::fromUtf8(words) : QStringLiteral("error %1").arg(Error);
}

}   // namespace

QString FailureText(const TReadFailure &Failure, TLanguage Language)
{
    const auto say = [Language](const char *English, const char *Chinese) { return Say(Language, English, Chinese); };
    // Wraps a detail in the sentence shared by the faults of a damaged record, so callers pass
    // only the part that differs, already in the right language.
    const auto damaged = [&](const QString &What) {
        return say("the settings record in the picture is damaged: %1", "图片中的设置记录已损坏：%1").arg(What);
    };
    // There is no default label, so compilers that check switches over enums can point out a code
    // without a message.
    switch (Failure.Fault) {
    case TReadFault::None: return {};
    // English shows the system's words alone, Chinese puts "cannot be read" in front. ENOENT gives
    // "No such file or directory" or "无法读取：文件或文件夹不存在".
    case TReadFault::System: return say("%1", "无法读取：%1").arg(SystemErrorText(Failure.Errno, Language));
    case TReadFault::NotRegularFile: return say("not a regular file", "无法读取：这不是普通文件");
    case TReadFault::NotPicture:
        return say("not a picture saved by epitrochoid (neither PNG, JPEG, WebP, TIFF, PDF nor SVG) nor its settings record",
            "这不是 PNG、JPEG、WebP、TIFF、PDF 或 SVG 图片，也不是设置记录");
    case TReadFault::NotOurs:
        return say("not a picture saved by epitrochoid (it carries none of its settings)", "这不是本程序保存的图片，其中没有它的设置");
    // Detail holds the name of the picture's format here, whereas for Exception it is the whole
    // message.
    case TReadFault::CarriesNoRecord:
        return say("a %1 picture carries no settings record; start from the same picture saved as PNG, JPEG, WebP, TIFF, "
                   "PDF or SVG",
            "%1 图片不带设置记录，请打开同一图片的 PNG、JPEG、WebP、TIFF、PDF 或 SVG 文件")
            .arg(Failure.Detail);
    case TReadFault::Damaged: return say("the file is damaged", "文件已损坏");
    case TReadFault::FileTooLarge: return say("the file is too large to be a picture saved by epitrochoid", "文件过大");
    case TReadFault::TextTooLarge: return say("a text in the picture is too large to be epitrochoid's", "图片中的文字过大");
    case TReadFault::NoPictureOnClipboard: return say("the clipboard holds no picture", "剪贴板中没有图片，也没有设置记录");
    case TReadFault::RecordTooLarge: return say("the settings record in the picture is too large", "图片中的设置记录过大");
    case TReadFault::RecordNotJson: return damaged(say("it is not a valid JSON object", "不是有效的 JSON 对象"));
    case TReadFault::RecordKeyTwice: return damaged(say("a key is given twice", "有重复的键"));
    case TReadFault::RecordVersionInvalid:
        return damaged(say("\"version\" is not a valid version number", "“version”不是有效的版本号"));
    case TReadFault::RecordVersionNewer:
        return say("the picture comes from a newer epitrochoid (settings record version %1); this one reads version %2 "
                   "only, please update it",
            "图片来自本程序的更新版本（设置记录版本 %1），这一版本只能读取版本 %2，请更新本程序")
            .arg(ShortestText(Failure.Number))
            .arg(SettingsRecordVersion);
    // Names the key and the kind of value it should have, which is worked out from the key's
    // spelling. The tests run in order, so a key that both starts with "drawing" and ends with
    // "Color" counts as a colour. A new key whose value is none of these kinds needs its own test,
    // or the message will ask for a finite number.
    case TReadFault::RecordValueInvalid: {
        const QByteArrayView key(Failure.Key);
        // The Chinese text for true or false starts with a space because it is joined directly to
        // the Chinese words before it.
        const QString kind = key == "grid"             ? say("true or false", " true 或 false")
            : key.endsWith("Color")                    ? say("a colour written #aarrggbb", "“#aarrggbb”形式的颜色")
            : key.startsWith("drawing")                ? say("a whole number", "整数")
                                                       : say("a finite number", "有限的数");
        // For "grid" the detail reads: "grid" is missing or not true or false. Passing both values
        // to one arg call fills the places together, so a percent sign in the key is not taken for
        // a placeholder.
        return damaged(say("\"%1\" is missing or not %2", "缺少“%1”或它不是%2").arg(QLatin1String(Failure.Key), kind));
    }
    // Range must point to the limits that were broken, as it is used without a check. Its name
    // appears in the same form in both languages.
    case TReadFault::OutOfRange:
        return say("%1 %2 is out of its range, %3 to %4", "%1 %2 超出范围 %3–%4")
            .arg(QString::fromUtf8(Failure.Range->Name), ShortestText(Failure.Number), ShortestText(Failure.Range->Min),
                ShortestText(Failure.Range->Max));
    case TReadFault::Exception: return Failure.Detail;
    }
    return {};
}

QString FailureText(const TSaveResult &Result, TLanguage Language)
{
    const auto say = [Language](const char *English, const char *Chinese) { return Say(Language, English, Chinese); };
    const QString format = FormatText(Result.Format, Language);
    // Used only by the messages that state the picture's size, which are TooLarge and OutOfMemory.
    const int width = Result.Pixels.width(), height = Result.Pixels.height();
    switch (Result.Failure) {
    case TSaveFailure::None:
    // A cancelled save is the user's own choice, so it gives no message, just like a success.
    case TSaveFailure::Cancelled: return {};
    case TSaveFailure::System: return SystemErrorText(Result.Errno, Language);
    case TSaveFailure::TooLarge: {
        // Names the limit that was exceeded: the length of a side (for a PDF in logical pixels and
        // points), the total number of pixels, or the file's size in bytes.
        const bool page = IsVector(Result.Format);
        // Most is in the unit that Limit names, so the two must be set together. A point is 1/72
        // inch and a logical pixel 1/96 inch, hence the factor 3/4: a limit of 19200 logical
        // pixels is shown as 14400 points.
        const QString limit = Result.Limit == TSizeLimit::Pixels
            ? say("encoded whole, at most %1 pixels in all within the memory budget", "文件整幅编码，内存限额内最多 %1 像素")
                  .arg(Result.Most)
            : Result.Limit == TSizeLimit::Bytes ? say("at most %1 bytes, 4 GiB", "文件最多 %1 字节（4 GiB）").arg(Result.Most)
            : page ? say("at most %1 logical pixels, %2 points, a side", "文件的宽和高最多 %1 逻辑像素（%2 磅）")
                         .arg(Result.Most)
                         .arg(Result.Most * 3 / 4)
                   : say("at most %1 pixels a side", "文件的宽和高最多 %1 像素").arg(Result.Most);
        const QString picture = page ? say("a drawing area of %1x%2", "%1 × %2 的图片") : say("%1 x %2 pixels", "%1 × %2 像素的图片");
        // With a width of 70000, a height of 100 and a side limit of 65535, a PNG gives "70000 x
        // 100 pixels is too large for a PNG file (at most 65535 pixels a side)".
        return say("%1 is too large for a %2 file (%3)", "%1太大：%2 %3").arg(picture.arg(width).arg(height), format, limit);
    }
    case TSaveFailure::CannotWriteFormat: return say("this system cannot write %1 files", "这个系统不能写 %1 文件").arg(format);
    case TSaveFailure::OutOfMemory:
        return say("out of memory for a picture of %1 x %2 pixels", "内存不足，无法生成 %1 × %2 像素的图片").arg(width).arg(height);
    case TSaveFailure::EncoderFailed: return say("the %1 encoder failed", "无法编码为 %1").arg(format);
    case TSaveFailure::NotMade: return say("the %1 document could not be made", "无法生成 %1").arg(format);
    case TSaveFailure::Exception: return Result.Detail;
    }
    return {};
}

QString SystemErrorText(int Error, TLanguage Language)
{
    // Tested before anything else because the code below takes the number for an errno, and this
    // one is the program's own.
    if (Error == UnwritableKindError)
        return Say(Language, "not a regular file, a named pipe or a character device", "这不是文件、管道或字符设备，不能写入图片");
    if (Language == TLanguage::English)
        return SystemWords(Error);
    switch (Error) {
    case EACCES: return QStringLiteral("没有访问这里的权限");
    case EPERM: return QStringLiteral("系统不允许修改这个文件");
    case EROFS: return QStringLiteral("这个位置是只读的");
    case ENOSPC:
    // An exhausted quota is reported as a full disk, since either way there is no room left for
    // the file.
    case EDQUOT: return QStringLiteral("磁盘空间不足");
    case ENAMETOOLONG: return QStringLiteral("文件名太长");
    case ENOENT:
    case ENOTDIR: return QStringLiteral("文件或文件夹不存在");
    case EISDIR: return QStringLiteral("这是一个文件夹，不是文件");
    case ENOMEM: return QStringLiteral("内存不足");
    case EIO: return QStringLiteral("读写设备时出错");
    case EMFILE:
    case ENFILE: return QStringLiteral("打开的文件太多");
    case EFBIG: return QStringLiteral("文件太大");
    case EBUSY:
    case ETXTBSY: return QStringLiteral("文件正被占用");
    // The wording assumes a named pipe: opening one for writing without blocking fails with ENXIO
    // while no process has it open for reading.
    case ENXIO: return QStringLiteral("没有程序在读取这个管道");
    case EPIPE: return QStringLiteral("读取的程序已经关闭了管道");
    }
    // Keeps the number so that an uncommon error can still be looked up: EINVAL on Linux gives
    // "系统错误 22（Invalid argument）". The system's words are filled in last, so a percent sign in
    // them is not taken for a placeholder.
    return QStringLiteral("系统错误 %1（%2）").arg(Error).arg(SystemWords(Error));
}

// Only the plotter's SVG has a Chinese name of its own; the other formats go by the same name in
// both languages.
QString FormatText(TPictureFormat Format, TLanguage Language)
{
    if (Format == TPictureFormat::PlotterSvg && Language == TLanguage::Chinese)
        return QStringLiteral("SVG（绘图仪、切割机）");
    return PictureFormatName(Format);
}
