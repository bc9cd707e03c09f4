#pragma once

#include "Types.h"

// A drawing surface. Drawing happens between BeginScene and EndScene; if BeginScene returns false,
// the drawing calls up to EndScene do nothing, so callers need not check the result.
class TCanvas {
public:
    virtual ~TCanvas() = default;

    virtual bool BeginScene() = 0;
    virtual void EndScene() = 0;

    // Replaces the pixels of the rectangle with the colour, alpha included.
    virtual void ClearRect(const TRectF &Rect, TAlphaColor Color) = 0;
    // Draws the line segment with the current Stroke.
    virtual void DrawLine(const TPointF &Pt1, const TPointF &Pt2, float Opacity) = 0;

    // The window's client area in logical units.
    virtual int Width() const = 0;
    virtual int Height() const = 0;

    TStrokeBrush Stroke;
};
