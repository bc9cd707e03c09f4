#pragma once

#include "Canvas.h"

#include <QImage>
#include <QPainter>

// A canvas that paints with QPainter, antialiased, into an image at a device-pixel ratio, so
// lines stay crisp on high-density screens while coordinates stay in logical units.
class TImageCanvas : public TCanvas {
public:
    // The client area the canvas reports, and the part of it the image covers (from the
    // top-left). The image is reallocated only when its pixel size or ratio changes.
    void SetGeometry(QSize ClientSize, QSize ImageSize, qreal Ratio);

    bool HasGeometry(QSize ClientSize, QSize ImageSize, qreal Ratio) const
    {
        return ClientSize == FClientSize && ImageSize == FImageSize && Ratio == FRatio;
    }

    const QImage &Image() const { return FImage; }

    bool BeginScene() override;
    void EndScene() override;
    void ClearRect(const TRectF &Rect, TAlphaColor Color) override;
    void DrawLine(const TPointF &Pt1, const TPointF &Pt2, float Opacity) override;
    int Width() const override { return FClientSize.width(); }
    int Height() const override { return FClientSize.height(); }

private:
    QSize FClientSize;
    QSize FImageSize;
    qreal FRatio = 1;
    QImage FImage;
    QPainter FPainter;
};
