#pragma once

#include "ImageCanvas.h"
#include "PictureSource.h"
#include "SaveResult.h"

#include <QImage>

// Paints the picture band by band for a writer that takes its rows in order (JPEG from the top,
// BMP from the bottom), so that memory use is bounded by one band whatever the picture's size. The
// drawing calls are recorded once, and each band is painted from the recording into one image that
// is reused for every band, with a scratch image to paint in. If Shown is the picture at this
// ratio (the one on the screen), its rows are used directly, without a copy.
// Progress, if given, is the save's progress, which also carries its cancel flag; its total is set
// to the picture's number of rows.
class TPictureBands {
public:
    TPictureBands(const TPictureSource &Source, qreal Ratio, const QImage &Shown, TSaveProgress *Progress);
    ~TPictureBands();
    TPictureBands(const TPictureBands &) = delete;
    TPictureBands &operator=(const TPictureBands &) = delete;

    QSize Pixels() const { return FPixels; }
    bool IsOpaque() const { return FScene.IsOpaque(); }
    // The number of rows in a band (the last band may have fewer).
    int BandRows() const { return FBandRows; }

    // Paints the picture's rows [Top, Top + Rows) in ARGB32_Premultiplied; the image's row 0 is
    // the picture's row Top. The image is valid until the next call. Throws std::bad_alloc if
    // memory runs out.
    const QImage &Paint(int Top, int Rows);

private:
    const TSaveProgress *FProgress;
    TImageCanvas FScene {TImageCanvas::TMode::Record};
    QSize FPixels;
    int FBandRows = 1;
    QImage FShown, FBand, FWork;
};

// An image for a band or a scratch image, reusing one the process kept if it has one of that size.
// Throws std::bad_alloc if memory runs out, or when a test hook refuses the memory on purpose.
QImage BandImage(QSize Pixels);
// The number of rows in a band of a picture Width pixels wide: as many as fill about 16 MB.
int PictureBandRows(int Width);
// The memory a save in bands needs for a picture of Pixels: one band and its scratch image.
qint64 PictureBandsMemory(QSize Pixels);
