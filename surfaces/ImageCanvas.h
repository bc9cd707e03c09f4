#pragma once

#include "Canvas.h"

#include <QImage>
#include <QRect>

#include <memory>
#include <utility>
#include <vector>

class QPainter;

class QPainter;
struct TPixelMemory;

// Pixels from First on that repeat every Period pixels, Count periods long, along one axis.
struct TPixelRepeat {
    int First = 0, Period = 0, Count = 0;
    int End() const { return First + Count * Period; }
    // The pixel whose value Pixel repeats: itself outside the repeats and in their first period.
    int Source(int Pixel) const
    {
        return Count > 0 && Pixel >= First + Period && Pixel < End() ? First + (Pixel - First) % Period : Pixel;
    }
    // The stretches of [From, To) that are not repeats: before, the first period, after.
    std::vector<std::pair<int, int>> Distinct(int From, int To) const
    {
        if (Count == 0)
            return {{From, To}};
        return {{From, First}, {First, First + Period}, {End(), To}};
    }
};

// A canvas that paints with QPainter, antialiased, into an image at a device-pixel ratio, so
// lines stay crisp on high-density screens while coordinates stay in logical units.
//
// A scene is recorded and painted at EndScene. When it starts by clearing the whole image, the
// canvas keeps the part it shares with the previous scene (background and grid, say) as a base
// layer and repaints only the region where the two scenes differ: a slider drag that moves the
// curve costs the curve, not the whole picture. The pixels are the same as painting every call
// in order (clipping does not change what a pixel receives), which the tests check.
//
// The base layer is the scene's background: its first call, clearing the whole image, and the
// grid of dotted lines right after it. Where the grid repeats by a whole number of pixels, one
// tile of it is painted call by call and copied over the rest, so a new background (a grid
// toggled, recoloured or resized) costs about a fill, not hundreds of dotted lines.
class TImageCanvas : public TCanvas {
public:
    // Record: a scene is kept, not painted, and PaintRows paints any rows of it on demand; the
    // canvas then holds no image at all (a picture for a file, drawn band by band).
    enum class TMode { Incremental, Whole, Record };
    explicit TImageCanvas(TMode Mode = TMode::Incremental) : FMode(Mode) {}

    // The client area the canvas reports, and the part of it the image covers (from the
    // top-left). The image is reallocated only when its pixel size or ratio changes.
    void SetGeometry(QSize ClientSize, QSize ImageSize, qreal Ratio);
    bool HasGeometry(QSize ClientSize, QSize ImageSize, qreal Ratio) const
    {
        return ClientSize == FClientSize && ImageSize == FImageSize && Ratio == FRatio;
    }

    // Transparent after a new geometry until a scene paints it.
    const QImage &Image() const;
    // What the last scene changed, in logical units, and whether the picture is opaque.
    QRect Damage() const { return FDamage; }
    bool IsOpaque() const { return FOpaque; }

    // Paints the last scene's rows [Top, Top + Rows.height()) (device pixels) onto Rows, an image
    // of the picture's width in ARGB32_Premultiplied: exactly the pixels the whole picture has
    // there, wherever the rows cut a dotted line, since every call is painted as on the whole
    // image, only clipped to those rows and a margin. The painting takes place in Work, used again
    // where it has room for the rows and a margin on either side, made anew where not: a caller
    // painting band after band keeps one. False if that memory cannot be had.
    bool PaintRows(QImage &Rows, int Top, QImage &Work) const;
    bool PaintRows(QImage &Rows, int Top) const
    {
        QImage work;
        return PaintRows(Rows, Top, work);
    }
    // Paints the last scene onto any painter in logical units, clipped to the image's area: on a
    // PDF writer or a printer its lines stay vector, each dash in units of its line's thickness.
    void PaintScene(QPainter &Painter) const;
    // The picture's size in device pixels.
    QSize PixelSize() const { return FPixels; }

    bool BeginScene() override;
    void EndScene() override;
    void ClearRect(const TRectF &Rect, TAlphaColor Color) override;
    void DrawLine(const TPointF &Pt1, const TPointF &Pt2, float Opacity) override;
    int Width() const override { return FClientSize.width(); }
    int Height() const override { return FClientSize.height(); }

private:
    // One recorded call; equal calls paint equal pixels.
    struct TOp {
        bool IsClear;
        TRectF Rect;            // a clear's rectangle
        TPointF Pt1, Pt2;       // a line's ends
        float Opacity;
        TStrokeBrush Stroke;    // a line's stroke; a clear's colour is Stroke.Color
        QRect Area;             // the device pixels it may touch
        bool operator==(const TOp &) const = default;
    };
    using TOps = std::vector<TOp>;
    void Record(TOp Op);
    QRect Bounds(const TOp &Op) const;   // device pixels that the call may touch
    QRect Bounds(TOps::const_iterator From, TOps::const_iterator To) const;
    // Paints the calls onto the target's pixels within Area (device pixels).
    void Paint(QImage &Target, TOps::const_iterator From, TOps::const_iterator To, const QRect &Area) const;
    static void PaintOps(QPainter &Painter, TOps::const_iterator From, TOps::const_iterator To);

    // Paints the background, Clear (a clear of the whole target) and the grid up to End, and says
    // which rows repeat: those it leaves unpainted. Where the grid repeats by whole pixels, one
    // tile of it is painted call by call and copied across.
    TPixelRepeat PaintBackground(QImage &Target, TOps::const_iterator Clear, TOps::const_iterator End) const;
    // Copies the base layer's pixels within Area onto the image.
    void CopyFromBase(const QRect &Area);

    TMode FMode;
    QSize FClientSize;
    QSize FImageSize;
    QSize FPixels;
    qreal FRatio = 1;
    // A new geometry leaves the image's bytes as they were; it is made transparent only if it is
    // shown, or painted by a scene that does not replace every pixel, before then.
    mutable QImage FImage;
    mutable bool FImageUnset = false;
    std::shared_ptr<TPixelMemory> FImageMemory, FBaseMemory;   // the bytes under FImage and FBase

    bool FInScene = false;
    TOps FScene;         // the scene being recorded
    TOps FPrevious;      // the scene on the image
    QImage FBase;        // the image after the first FBaseOps calls of FPrevious, the background
    TPixelRepeat FBaseRows;   // the rows of FBase that repeat, and are not stored
    size_t FBaseOps = 0;
    bool FBaseValid = false;
    QRect FDamage;
    bool FOpaque = false;
};
