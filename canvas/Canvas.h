#pragma once

#include "Types.h"

// A surface that draws in scenes. Drawing calls between a BeginScene that returned false and
// its EndScene do nothing, so a caller never needs to check.
class TCanvas {
public:
    virtual ~TCanvas() = default;

    virtual bool BeginScene() = 0;
    virtual void EndScene() = 0;

    // Replaces the pixels of the rectangle with the colour, alpha included.
    virtual void ClearRect(const TRectF &Rect, TAlphaColor Color) = 0;
    // Strokes the segment with the current Stroke.
    virtual void DrawLine(const TPointF &Pt1, const TPointF &Pt2, float Opacity) = 0;

    // The window's client area in logical units.
    virtual int Width() const = 0;
    virtual int Height() const = 0;

    TStrokeBrush Stroke;
};
