#pragma once

#include "Canvas.h"

#include <QImage>
#include <QRect>

#include <vector>

class QPainter;

// A canvas that paints with QPainter, antialiased, into an image at a device-pixel ratio, so
// lines stay crisp on high-density screens while coordinates stay in logical units.
//
// A scene is recorded and painted at EndScene. When it starts by clearing the whole image, the
// canvas keeps the part it shares with the previous scene (background and grid, say) as a base
// layer and repaints only the region where the two scenes differ: a slider drag that moves the
// curve costs the curve, not the whole picture. The pixels are the same as painting every call
// in order (clipping does not change what a pixel receives), which the tests check.
class TImageCanvas : public TCanvas {
public:
    enum class TMode { Incremental, Whole };
    explicit TImageCanvas(TMode Mode = TMode::Incremental) : FMode(Mode) {}

    // The client area the canvas reports, and the part of it the image covers (from the
    // top-left). The image is reallocated only when its pixel size or ratio changes.
    void SetGeometry(QSize ClientSize, QSize ImageSize, qreal Ratio);
    bool HasGeometry(QSize ClientSize, QSize ImageSize, qreal Ratio) const
    {
        return ClientSize == FClientSize && ImageSize == FImageSize && Ratio == FRatio;
    }

    const QImage &Image() const { return FImage; }
    // What the last scene changed, in logical units, and whether the picture is opaque.
    QRect Damage() const { return FDamage; }
    bool IsOpaque() const { return FOpaque; }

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
    // Paints the calls onto the target's pixels within Area (device pixels), starting that area
    // from Start's pixels if given.
    void Paint(const QImage *Start, QImage &Target, TOps::const_iterator From, TOps::const_iterator To,
               const QRect &Area) const;
    static void PaintOps(QPainter &Painter, TOps::const_iterator From, TOps::const_iterator To);

    TMode FMode;
    QSize FClientSize;
    QSize FImageSize;
    qreal FRatio = 1;
    QImage FImage;

    bool FInScene = false;
    TOps FScene;         // the scene being recorded
    TOps FPrevious;      // the scene on the image
    QImage FBase;        // the image after the first FBaseOps calls of FPrevious
    size_t FBaseOps = 0;
    bool FBaseValid = false;
    QRect FDamage;
    bool FOpaque = false;
};
