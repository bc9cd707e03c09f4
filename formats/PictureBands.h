#pragma once

#include "ImageCanvas.h"
#include "PictureSource.h"
#include "SaveResult.h"

#include <QImage>

// The picture painted band by band for a writer that takes its rows in order (JPEG from the top,
// BMP from the bottom), so that memory is bounded by a band whatever the picture's size: the scene
// recorded once, each band painted from it into one image kept from band to band, with its room to
// paint in. Shown, when it is the picture at the ratio (the screen's), serves instead, not copied.
// Progress, if any, is the save's, which a cancel stops; its total is set to the picture's rows.
class TPictureBands {
public:
    TPictureBands(const TPictureSource &Source, qreal Ratio, const QImage &Shown, TSaveProgress *Progress);
    ~TPictureBands();
    TPictureBands(const TPictureBands &) = delete;
    TPictureBands &operator=(const TPictureBands &) = delete;

    QSize Pixels() const { return FPixels; }
    bool IsOpaque() const { return FScene.IsOpaque(); }
    // The rows a band has (the last may have fewer).
    int BandRows() const { return FBandRows; }

    // The picture's rows [Top, Top + Rows) in ARGB32_Premultiplied, the picture's row Top at the
    // image's row 0; valid until the next call. Throws bad_alloc if their memory cannot be had.
    const QImage &Paint(int Top, int Rows);

private:
    const TSaveProgress *FProgress;
    TImageCanvas FScene {TImageCanvas::TMode::Record};
    QSize FPixels;
    int FBandRows = 1;
    QImage FShown, FBand, FWork;
};

// An image for a band or the room it is painted in, one the process kept if it has one of the
// size; throws bad_alloc if its memory cannot be had (or the test hook refuses it).
QImage BandImage(QSize Pixels);
// The rows a band of a picture Width pixels wide has: about 16 MB of them.
int PictureBandRows(int Width);
// The memory a save in bands holds for a picture of Pixels: its band and the room it is painted in.
qint64 PictureBandsMemory(QSize Pixels);
