/*
 * Turns the outcome of reading or saving a picture into one English phrase for the command line.
 * Each of the two overloads switches on the failure's kind and fills the phrase from the fields
 * that belong to that kind, so a field is read only in the cases that need it. System errors go
 * through one shared helper, damaged settings records through another. No state is kept between
 * calls, and an empty string means there is nothing to report.
 */
#include "FailureText.h"

#include "ValueText.h"

#include <cstring>

namespace {
QString RecordDamaged(const QString &What)
{
    return QStringLiteral("the settings record in the picture is damaged: %1").arg(What);
}

// The system's words for an errno, not localised (and thread-safe).
QString SystemText(int Error)
{
    // Tested first because this value is the program's own marker, for which the system's table is
    // not the source of the words.
    if (Error == UnwritableKindError)
        return QStringLiteral("not a regular file, a named pipe or a character device");
    // strerrordesc_np returns null for a number it does not know, which fromUtf8 turns into an
    // empty string.
    return QString::fromUtf8(strerrordesc_np(Error));
}

QString Pixels(QSize Size)
{
    return QStringLiteral("%1 x %2 pixels").arg(Size.width()).arg(Size.height());
}
}   // namespace

QString CommandLineText(const TReadFailure &Failure)
{
    switch (Failure.Fault) {
    case TReadFault::None: return {};
    case TReadFault::System: return SystemText(Failure.Errno);
    case TReadFault::NotRegularFile: return QStringLiteral("not a regular file");
    case TReadFault::NotPicture:
        return QStringLiteral(
            "not a picture saved by epitrochoid (neither PNG, JPEG, WebP, TIFF, PDF nor SVG) nor its settings record");
    case TReadFault::NotOurs: return QStringLiteral("not a picture saved by epitrochoid (it carries none of its settings)");
    case TReadFault::CarriesNoRecord:
        // Detail is inserted here as the picture's kind, whereas for Exception it is the whole
        // message.
        return QStringLiteral(
            "a %1 picture carries no settings record; start from the same picture saved as PNG, JPEG, "
            "WebP, TIFF, PDF or SVG")
            .arg(Failure.Detail);
    case TReadFault::Damaged: return QStringLiteral("the file is damaged");
    case TReadFault::FileTooLarge: return QStringLiteral("the file is too large to be a picture saved by epitrochoid");
    case TReadFault::TextTooLarge: return QStringLiteral("a text in the picture is too large to be epitrochoid's");
    case TReadFault::NoPictureOnClipboard: return QStringLiteral("the clipboard holds no picture");
    case TReadFault::RecordTooLarge: return QStringLiteral("the settings record in the picture is too large");
    case TReadFault::RecordNotJson: return RecordDamaged(QStringLiteral("it is not a valid JSON object"));
    case TReadFault::RecordKeyTwice: return RecordDamaged(QStringLiteral("a key is given twice"));
    case TReadFault::RecordVersionInvalid: return RecordDamaged(QStringLiteral("\"version\" is not a valid version number"));
    case TReadFault::RecordVersionNewer:
        return QStringLiteral("the picture comes from a newer epitrochoid (settings record version %1); this one reads "
                              "version %2 only, please update it")
            .arg(ShortestText(Failure.Number))
            .arg(SettingsRecordVersion);
    case TReadFault::RecordValueInvalid:
        // The expected form is chosen from the key's spelling: "grid" must match exactly, then the
        // ending "Color" is tried, then the beginning "drawing", and any other key is described as
        // a number. A key "drawingX" would thus give "a whole number". A new key of another type
        // needs its own branch here.
        return RecordDamaged(QStringLiteral("\"%1\" is missing or not %2")
                .arg(QLatin1String(Failure.Key),
                    QByteArrayView(Failure.Key) == "grid"               ? QStringLiteral("true or false")
                        : QByteArrayView(Failure.Key).endsWith("Color")   ? QStringLiteral("a colour written #aarrggbb")
                        : QByteArrayView(Failure.Key).startsWith("drawing") ? QStringLiteral("a whole number")
                                                                           : QStringLiteral("a finite number")));
    // Range is dereferenced unchecked, so whoever reports this fault must set it along with
    // Number.
    case TReadFault::OutOfRange:
        return QStringLiteral("%1 %2 is out of its range, %3 to %4")
            .arg(QString::fromUtf8(Failure.Range->Name), ShortestText(Failure.Number), ShortestText(Failure.Range->Min),
                ShortestText(Failure.Range->Max));
    case TReadFault::Exception: return Failure.Detail;
    }
    // Reached only by a value that is none of the enumerators; with no default label, compilers
    // can warn when a new one is left out.
    return {};
}

QString CommandLineText(const TSaveResult &Result)
{
    const QString format = PictureFormatName(Result.Format);
    switch (Result.Failure) {
    case TSaveFailure::None:
    // Cancelling also gives an empty text, so callers must look at Failure itself to tell whether
    // the picture was saved.
    case TSaveFailure::Cancelled: return {};
    case TSaveFailure::System: return SystemText(Result.Errno);
    case TSaveFailure::TooLarge:
        // The first arg call fills %1 and %2 together, leaving %3 for the side limit.
        return QStringLiteral("%1 is too large for a %2 file (at most %3 pixels a side)")
            .arg(Pixels(Result.Pixels), format)
            .arg(PictureSideLimit(Result.Format));
    case TSaveFailure::CannotWriteFormat:
        return QStringLiteral("this system cannot write %1 files (Qt's image format plugins are missing)").arg(format);
    case TSaveFailure::OutOfMemory: return QStringLiteral("out of memory for a picture of %1").arg(Pixels(Result.Pixels));
    case TSaveFailure::EncoderFailed: return QStringLiteral("the %1 encoder failed").arg(format);
    case TSaveFailure::NotMade: return QStringLiteral("the %1 document could not be made").arg(format);
    case TSaveFailure::Exception: return Result.Detail;
    }
    return {};
}
