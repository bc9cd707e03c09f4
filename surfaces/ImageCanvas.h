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

// A stretch of pixels along one axis, starting at First, that repeats every Period pixels for Count
// periods.
struct TPixelRepeat {
    int First = 0, Period = 0, Count = 0;
    int End() const { return First + Count * Period; }
    // The pixel whose value Pixel copies. A pixel outside the repeats or in their first period
    // copies itself.
    int Source(int Pixel) const
    {
        return Count > 0 && Pixel >= First + Period && Pixel < End() ? First + (Pixel - First) % Period : Pixel;
    }
    // The ranges of [From, To) that must be painted: before the repeats, the first period, and after.
    std::vector<std::pair<int, int>> Distinct(int From, int To) const
    {
        if (Count == 0)
            return {{From, To}};
        return {{From, First}, {First, First + Period}, {End(), To}};
    }
};

// A canvas that paints antialiased with QPainter into an image with a device-pixel ratio, so that
// lines stay crisp on high-density screens while coordinates stay in logical units.
//
// The calls of a scene are recorded and painted at EndScene. When a scene starts by clearing the
// whole image, the canvas keeps what it shares with the previous scene (such as the background and
// the grid) as a base layer and repaints only the region where the two scenes differ: dragging a
// slider that moves the curve repaints the curve, not the whole picture. The pixels are the same
// as painting every call in order, because clipping does not change the value a pixel receives;
// the tests check this.
//
// The base layer holds the scene's background: its first call, which clears the whole image, and
// the dotted grid lines right after it. Where the grid repeats every whole number of pixels, one
// tile is painted call by call and copied over the rest, so a new background (the grid switched on,
// recoloured or resized) costs about as much as a fill instead of hundreds of dotted lines.
class TImageCanvas : public TCanvas {
public:
    // In Record mode a scene is only recorded, not painted, and PaintRows paints any of its rows on
    // demand; the canvas holds no image at all. It is used to draw a picture for a file band by band.
    enum class TMode { Incremental, Whole, Record };
    explicit TImageCanvas(TMode Mode = TMode::Incremental) : FMode(Mode) {}

    // Sets the client area the canvas reports and the part of it the image covers, starting at the
    // top-left. The image is reallocated only when its pixel size or ratio changes.
    void SetGeometry(QSize ClientSize, QSize ImageSize, qreal Ratio);
    bool HasGeometry(QSize ClientSize, QSize ImageSize, qreal Ratio) const
    {
        return ClientSize == FClientSize && ImageSize == FImageSize && Ratio == FRatio;
    }

    // The painted image; transparent after a geometry change until a scene paints it.
    const QImage &Image() const;
    // The area the last scene changed, in logical units, and whether the picture is opaque.
    QRect Damage() const { return FDamage; }
    bool IsOpaque() const { return FOpaque; }

    // Paints rows [Top, Top + Rows.height()) of the last scene (in device pixels) onto Rows, an
    // ARGB32_Premultiplied image as wide as the picture. The result is exactly what the whole
    // picture has in those rows, even where they cut through a dotted line, because every call is
    // painted as on the whole image, only clipped to the rows plus a margin. Painting happens in the
    // scratch image Work, which is reused if it has room for the rows and a margin on each side and
    // reallocated otherwise; a caller that paints band after band should keep it. Returns false if
    // the memory cannot be allocated.
    bool PaintRows(QImage &Rows, int Top, QImage &Work) const;
    bool PaintRows(QImage &Rows, int Top) const
    {
        QImage work;
        return PaintRows(Rows, Top, work);
    }
    // Paints the last scene onto any painter in logical units, clipped to the image's area. On a
    // PDF writer or a printer the lines stay vector graphics, with dashes scaled by line thickness.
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
    // One recorded drawing call; equal calls paint equal pixels.
    struct TOp {
        bool IsClear;
        TRectF Rect;            // a clear's rectangle
        TPointF Pt1, Pt2;       // a line's ends
        float Opacity;
        TStrokeBrush Stroke;    // a line's stroke; a clear's colour is Stroke.Color
        QRect Area;             // the device pixels the call may touch
        bool operator==(const TOp &) const = default;
    };
    using TOps = std::vector<TOp>;
    void Record(TOp Op);
    QRect Bounds(const TOp &Op) const;   // device pixels that the call may touch
    QRect Bounds(TOps::const_iterator From, TOps::const_iterator To) const;
    // Paints the calls onto Target, limited to Area (in device pixels).
    void Paint(QImage &Target, TOps::const_iterator From, TOps::const_iterator To, const QRect &Area) const;
    static void PaintOps(QPainter &Painter, TOps::const_iterator From, TOps::const_iterator To);

    // Paints the background, Clear (which clears the whole target) and the grid calls up to End,
    // and returns the rows that repeat, which it leaves unpainted. Where the grid repeats every
    // whole number of pixels, one tile is painted call by call and copied across.
    TPixelRepeat PaintBackground(QImage &Target, TOps::const_iterator Clear, TOps::const_iterator End) const;
    // Copies the base layer's pixels within Area onto the image.
    void CopyFromBase(const QRect &Area);

    TMode FMode;
    QSize FClientSize;
    QSize FImageSize;
    QSize FPixels;
    qreal FRatio = 1;
    // A geometry change does not clear the image's bytes. They are made transparent only if the
    // image is shown, or painted by a scene that does not replace every pixel, before a scene that
    // replaces every pixel paints it.
    mutable QImage FImage;
    mutable bool FImageUnset = false;
    std::shared_ptr<TPixelMemory> FImageMemory, FBaseMemory;   // the bytes under FImage and FBase

    bool FInScene = false;
    TOps FScene;         // the scene being recorded
    TOps FPrevious;      // the scene shown in the image
    QImage FBase;        // the background: the image after the first FBaseOps calls of FPrevious
    TPixelRepeat FBaseRows;   // the rows of FBase that repeat and are therefore not painted
    size_t FBaseOps = 0;
    bool FBaseValid = false;
    QRect FDamage;
    bool FOpaque = false;
};
