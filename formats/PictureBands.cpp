#include "PictureBands.h"

#include "MemoryBudget.h"
#include "SaveHooks.h"

#include <algorithm>
#include <new>
#include <utility>

namespace {
// The size of a band: about 16 MB, as for a PNG.
constexpr qsizetype BandBytes = 16 * 1024 * 1024;
// Extra rows above and below a band in its scratch image, so that dashes crossing the band's edges
// are painted whole.
constexpr int PaintingMarginRows = 32;
}   // namespace

QImage BandImage(QSize Pixels)
{
    if (HookRefusesMemory())
        throw std::bad_alloc();
    QImage image = TMemoryBudget::OfProcess().TakeImage(Pixels, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        throw std::bad_alloc();
    return image;
}

int PictureBandRows(int Width)
{
    TSaveHooks *hooks = SaveHooks();
    if (const int rows = hooks ? hooks->BandRows() : 0; rows > 0)
        return rows;
    return int(std::clamp<qsizetype>(BandBytes / (qsizetype(std::max(Width, 1)) * 4), 1, 4096));
}

qint64 PictureBandsMemory(QSize Pixels)
{
    const qint64 rows = std::min(PictureBandRows(Pixels.width()), std::max(1, Pixels.height()));
    return qint64(Pixels.width()) * 4 * (2 * rows + 2 * PaintingMarginRows);
}

TPictureBands::TPictureBands(
    const TPictureSource &Source, qreal Ratio, const QImage &Shown, TSaveProgress *Progress)
    : FProgress(Progress), FPixels(PicturePixels(Source, Ratio)), FBandRows(PictureBandRows(FPixels.width()))
{
    if (Progress)
        Progress->Total = std::max(1, FPixels.height());
    FScene.SetGeometry(Source.DrawingSize, Source.DrawingSize, Ratio);
    Source.Draw(FScene);
    if (!Shown.isNull() && Shown.size() == FPixels && Shown.format() == QImage::Format_ARGB32_Premultiplied
        && !HookRefusesMemory())
        FShown = Shown;
}

TPictureBands::~TPictureBands()
{
    // Keeps the images for reuse by the bands of the next save.
    TMemoryBudget &budget = TMemoryBudget::OfProcess();
    if (FShown.isNull())
        budget.KeepImage(std::move(FBand));
    budget.KeepImage(std::move(FWork));
}

const QImage &TPictureBands::Paint(int Top, int Rows)
{
    if (TSaveHooks *hooks = SaveHooks())
        hooks->BeforeBand(Top, [this] { return FProgress && FProgress->Cancelled; });
    if (!FShown.isNull()) {
        // Uses the rows of the picture on the screen, without a copy.
        FBand = QImage(FShown.constScanLine(Top), FPixels.width(), Rows, FShown.bytesPerLine(), FShown.format());
        return FBand;
    }
    if (FBand.height() != Rows) {
        TMemoryBudget::OfProcess().KeepImage(std::move(FBand));
        FBand = BandImage(QSize(FPixels.width(), Rows));
    }
    if (FWork.isNull())
        FWork = BandImage(QSize(FPixels.width(), std::min(FBandRows, FPixels.height()) + 2 * PaintingMarginRows));
    if (!FScene.PaintRows(FBand, Top, FWork))
        throw std::bad_alloc();
    return FBand;
}
