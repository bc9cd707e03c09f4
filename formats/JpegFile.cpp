#include "JpegFile.h"

#include "PictureBands.h"
#include "SaveHooks.h"

#include <csetjmp>
#include <cstdio>
#include <new>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

namespace {
constexpr int Quality = 95;
// The encoder's output goes to the file in pieces of this size.
constexpr size_t OutputBytes = 64 * 1024;
// A comment segment holds at most this many bytes.
constexpr qsizetype CommentBytes = 65533;

// libjpeg reports a fatal error through its error manager's error_exit, which must not return.
// This one records what went wrong and jumps back to the call in Guarded.
struct TJpegErrors {
    jpeg_error_mgr Manager;
    std::jmp_buf Jump;
    bool OutOfMemory = false;

    static void Exit(j_common_ptr Info)
    {
        auto *errors = reinterpret_cast<TJpegErrors *>(Info->err);
        errors->OutOfMemory = Info->err->msg_code == JERR_OUT_OF_MEMORY;
        std::longjmp(errors->Jump, 1);
    }
    // libjpeg's warnings and trace messages are meant for its own tools, so they are ignored.
    static void Quiet(j_common_ptr) { }
};

// Runs Call and returns whether it finished; false if a libjpeg error jumped out of it. Call must
// hold no objects with destructors, because the jump skips them.
template <typename F>
bool Guarded(TJpegErrors &Errors, F Call)
{
    if (setjmp(Errors.Jump) != 0)
        return false;
    Call();
    return true;
}

// The destination of the encoder's bytes: the file, one buffer at a time. A failed write stops the
// encoding through the error manager.
struct TJpegOutput {
    jpeg_destination_mgr Manager;
    TAtomicFile *File = nullptr;
    std::vector<JOCTET> Buffer;
    bool WriteFailed = false;

    static TJpegOutput &Of(j_compress_ptr Info) { return *reinterpret_cast<TJpegOutput *>(Info->dest); }
    static void Start(j_compress_ptr Info)
    {
        TJpegOutput &output = Of(Info);
        output.Manager.next_output_byte = output.Buffer.data();
        output.Manager.free_in_buffer = output.Buffer.size();
    }
    static boolean Empty(j_compress_ptr Info)
    {
        TJpegOutput &output = Of(Info);
        if (!output.File->Write(output.Buffer.data(), output.Buffer.size())) {
            output.WriteFailed = true;
            ERREXIT(Info, JERR_FILE_WRITE);
        }
        Start(Info);
        return TRUE;
    }
    static void Term(j_compress_ptr Info)
    {
        TJpegOutput &output = Of(Info);
        const size_t size = output.Buffer.size() - output.Manager.free_in_buffer;
        if (size > 0 && !output.File->Write(output.Buffer.data(), size)) {
            output.WriteFailed = true;
            ERREXIT(Info, JERR_FILE_WRITE);
        }
    }
};

// Converts a row of a premultiplied image to 8-bit RGB laid over white (opaque pixels keep their
// colour).
void RgbRow(const QImage &Image, int Row, JSAMPLE *Samples)
{
    const auto *pixel = reinterpret_cast<const QRgb *>(Image.constScanLine(Row));
    for (int x = 0; x < Image.width(); ++x) {
        const int rest = 255 - qAlpha(pixel[x]);
        *Samples++ = JSAMPLE(qRed(pixel[x]) + rest);
        *Samples++ = JSAMPLE(qGreen(pixel[x]) + rest);
        *Samples++ = JSAMPLE(qBlue(pixel[x]) + rest);
    }
}

struct TJpegCompress {
    jpeg_compress_struct Info {};
    bool Made = false;
    ~TJpegCompress()
    {
        if (Made)
            jpeg_destroy_compress(&Info);
    }
};
}   // namespace

TSaveResult SaveJpeg(
    TAtomicFile &File, const TPictureSource &Source, qreal Ratio, const QImage &Shown, TSaveProgress *Progress)
{
    TPictureBands bands(Source, Ratio, Shown, Progress);
    const QSize pixels = bands.Pixels();
    TJpegErrors errors;
    TJpegOutput output;
    output.File = &File;
    output.Buffer.resize(OutputBytes);
    std::vector<JSAMPLE> row(size_t(pixels.width()) * 3);
    std::vector<QByteArray> comments;
    for (const auto &[keyword, text] : PictureTexts(Source))
        comments.push_back((keyword + QStringLiteral(": ") + text).toUtf8().left(CommentBytes));

    TJpegCompress compress;
    jpeg_compress_struct *info = &compress.Info;
    info->err = jpeg_std_error(&errors.Manager);
    errors.Manager.error_exit = TJpegErrors::Exit;
    errors.Manager.output_message = TJpegErrors::Quiet;
    const auto failed = [&] {
        if (output.WriteFailed)
            return File.Error() == ECANCELED ? TSaveResult {TSaveFailure::Cancelled}
                                             : TSaveResult {TSaveFailure::System, File.Error()};
        if (errors.OutOfMemory)
            return TSaveResult {TSaveFailure::OutOfMemory, 0, TPictureFormat::Jpeg, pixels};
        return TSaveResult {TSaveFailure::EncoderFailed, 0, TPictureFormat::Jpeg};
    };
    // The density in whole dots per inch, or in dots per centimetre if the resolution is closer to
    // a whole number of those.
    const qreal perInch = PixelsPerInch(Ratio), perCentimetre = perInch / 2.54;
    const bool inInches = qAbs(perInch - qRound(perInch)) <= qAbs(perCentimetre - qRound(perCentimetre)) * 2.54;
    const auto density = UINT16(qBound(1, qRound(inInches ? perInch : perCentimetre), 65535));
    if (!Guarded(errors, [&] {
            jpeg_create_compress(info);
            compress.Made = true;
            info->dest = &output.Manager;
            output.Manager.init_destination = TJpegOutput::Start;
            output.Manager.empty_output_buffer = TJpegOutput::Empty;
            output.Manager.term_destination = TJpegOutput::Term;
            info->image_width = JDIMENSION(pixels.width());
            info->image_height = JDIMENSION(pixels.height());
            info->input_components = 3;
            info->in_color_space = JCS_RGB;
            jpeg_set_defaults(info);
            jpeg_set_quality(info, Quality, TRUE);
            info->density_unit = inInches ? 1 : 2;
            info->X_density = density;
            info->Y_density = density;
            jpeg_start_compress(info, TRUE);
            for (const QByteArray &comment : comments)
                jpeg_write_marker(info, JPEG_COM, reinterpret_cast<const JOCTET *>(comment.constData()),
                    unsigned(comment.size()));
        }))
        return failed();

    for (int top = 0; top < pixels.height(); top += bands.BandRows()) {
        if (Progress && Progress->Cancelled)
            return {TSaveFailure::Cancelled};
        const int rows = std::min(bands.BandRows(), pixels.height() - top);
        if (HookFailsEncoder(top + rows, pixels.height()))
            return {TSaveFailure::EncoderFailed, 0, TPictureFormat::Jpeg};
        const QImage &band = bands.Paint(top, rows);
        if (Progress && Progress->Cancelled)
            return {TSaveFailure::Cancelled};
        for (int y = 0; y < rows; ++y) {
            RgbRow(band, y, row.data());
            JSAMPROW samples = row.data();
            if (!Guarded(errors, [&] { jpeg_write_scanlines(info, &samples, 1); }))
                return failed();
            if (Progress)
                Progress->Done = top + y + 1;
        }
    }
    if (!Guarded(errors, [&] { jpeg_finish_compress(info); }))
        return failed();
    return FinishSave(File, Progress);
}
