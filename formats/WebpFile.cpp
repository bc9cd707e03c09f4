#include "WebpFile.h"

#include "SaveHooks.h"
#include "WholePicture.h"
#include "XmpPacket.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <memory>
#include <new>

namespace {
// The state the encoder's progress hook reports to and reads.
struct TWebpProgress {
    TSaveProgress *Progress = nullptr;
    bool FailedForTests = false;   // a test hook made the encoder stop halfway
};

// Called by libwebp while it encodes: reports the progress in per cent, and returns whether to go
// on.
int ReportProgress(int Percent, const WebPPicture *Picture)
{
    auto *progress = static_cast<TWebpProgress *>(Picture->user_data);
    if (HookFailsEncoder(Percent, 100)) {
        progress->FailedForTests = true;
        return 0;
    }
    if (!progress->Progress)
        return 1;
    progress->Progress->Done = Percent;
    return progress->Progress->Cancelled ? 0 : 1;
}

// Converts a premultiplied image to straight alpha in place, with the same rounding as the rows of
// PNG and TIFF (Qt's conversion of a whole image rounds some pixels the other way).
void Unpremultiply(QImage &Image)
{
    for (int y = 0; y < Image.height(); ++y) {
        auto *pixel = reinterpret_cast<QRgb *>(Image.scanLine(y));
        for (int x = 0; x < Image.width(); ++x)
            pixel[x] = qUnpremultiply(pixel[x]);
    }
    Image.reinterpretAsFormat(QImage::Format_ARGB32);
}

// libwebp's picture and the bitstream it writes, freed however the save ends. The picture's
// pixels belong to the caller and are not freed with the picture.
struct TWebpEncoding {
    WebPPicture Picture;
    WebPMemoryWriter Bitstream;
    bool Ready;
    TWebpEncoding()
        : Ready(WebPPictureInit(&Picture))
    {
        WebPMemoryWriterInit(&Bitstream);
    }
    ~TWebpEncoding()
    {
        if (Ready)
            WebPPictureFree(&Picture);
        WebPMemoryWriterClear(&Bitstream);
    }
    TWebpEncoding(const TWebpEncoding &) = delete;
    TWebpEncoding &operator=(const TWebpEncoding &) = delete;
};

struct TMuxDelete {
    void operator()(WebPMux *Mux) const { WebPMuxDelete(Mux); }
};

struct TAssembled {
    WebPData Data;
    TAssembled() { WebPDataInit(&Data); }
    ~TAssembled() { WebPDataClear(&Data); }
    TAssembled(const TAssembled &) = delete;
    TAssembled &operator=(const TAssembled &) = delete;
};
}   // namespace

TSaveResult SaveWebp(
    TAtomicFile &File, const TPictureSource &Source, qreal Ratio, const QImage &Shown, TSaveProgress *Progress)
{
    const QSize pixels = PicturePixels(Source, Ratio);
    const TSaveResult outOfMemory {TSaveFailure::OutOfMemory, 0, TPictureFormat::Webp, pixels};
    const TSaveResult encoderFailed {TSaveFailure::EncoderFailed, 0, TPictureFormat::Webp};
    const bool opaque = IsOpaque(Source, Ratio);
    QImage image = WholePicture(Source, Ratio, Shown);
    // The encoder gets its own copy of the pixels, never the picture shown on the screen.
    if (!image.bits())
        throw std::bad_alloc();
    // libwebp expects straight alpha; an opaque picture's pixels are the same either way.
    if (!opaque)
        Unpremultiply(image);
    if (Progress)
        Progress->Total = 100;

    WebPConfig config;
    if (!WebPConfigInit(&config))
        return encoderFailed;
    // Method 4 at libwebp's default effort (quality 75): 546 x 514 in 77 ms, 3840 x 2160 in 120 ms
    // (libwebp 1.2.4, one core). Quality 100 takes twice that for a file 1.4 % smaller at 3840 x
    // 2160 and the same size at 546 x 514; method 6 with it takes 10 s. With exact set, the colour
    // of a transparent pixel stays as drawn, as in the PNG.
    config.lossless = 1;
    config.method = 4;
    config.quality = 75;
    config.exact = 1;
    TWebpEncoding encoding;
    if (!encoding.Ready || !WebPValidateConfig(&config))
        return encoderFailed;
    WebPPicture &picture = encoding.Picture;
    picture.use_argb = 1;
    picture.width = pixels.width();
    picture.height = pixels.height();
    // QImage's ARGB32 matches libwebp's ARGB: one 32-bit word per pixel, alpha in the top byte.
    picture.argb = reinterpret_cast<uint32_t *>(image.bits());
    picture.argb_stride = int(image.bytesPerLine() / 4);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &encoding.Bitstream;
    TWebpProgress progress {Progress};
    picture.progress_hook = ReportProgress;
    picture.user_data = &progress;
    if (!WebPEncode(&config, &picture)) {
        switch (picture.error_code) {
        case VP8_ENC_ERROR_OUT_OF_MEMORY:
        case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
        case VP8_ENC_ERROR_BAD_WRITE:   // the memory writer fails only when memory runs out
            return outOfMemory;
        case VP8_ENC_ERROR_USER_ABORT:
            if (!progress.FailedForTests)
                return {TSaveFailure::Cancelled};
            return encoderFailed;
        default:
            return encoderFailed;
        }
    }
    image = QImage();

    // Combines the bitstream and the XMP chunk, with the extended header (VP8X) that announces them.
    const QByteArray xmp = XmpPacket(Source, QStringLiteral("image/webp"), Ratio);
    const std::unique_ptr<WebPMux, TMuxDelete> mux(WebPMuxNew());
    if (!mux)
        return outOfMemory;
    const WebPData bitstream {encoding.Bitstream.mem, encoding.Bitstream.size};
    const WebPData metadata {reinterpret_cast<const uint8_t *>(xmp.constData()), size_t(xmp.size())};
    TAssembled assembled;
    WebPMuxError muxed = WebPMuxSetImage(mux.get(), &bitstream, 0);
    if (muxed == WEBP_MUX_OK)
        muxed = WebPMuxSetChunk(mux.get(), "XMP ", &metadata, 0);
    if (muxed == WEBP_MUX_OK)
        muxed = WebPMuxAssemble(mux.get(), &assembled.Data);
    if (muxed == WEBP_MUX_MEMORY_ERROR)
        return outOfMemory;
    if (muxed != WEBP_MUX_OK)
        return encoderFailed;
    if (!File.Write(assembled.Data.bytes, assembled.Data.size))
        return {TSaveFailure::System, File.Error()};
    return FinishSave(File, Progress);
}
