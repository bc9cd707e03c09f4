/*
 * Turns the lines and points computed by the geometry functions into canvas strokes, changing the
 * one shared Stroke between grid and curve, so the order matters.
 */
#include "Redraw.h"

#include "Geometry.h"

namespace {
// If BeginScene throws, the destructor does not run and EndScene is not called.
struct TScene {
    explicit TScene(TCanvas &Canvas) : Canvas(Canvas) { Canvas.BeginScene(); }
    ~TScene() { Canvas.EndScene(); }
    TCanvas &Canvas;
};
} // namespace

void DrawPicture(TCanvas &Canvas, const TPicture &Picture)
{
    TScene scene(Canvas);
    // With the default panel, a canvas 968 wide leaves 800; at 168 or less, GridLines returns
    // nothing.
    const float width = Canvas.Width() - Picture.PanelWidth;
    const float height = Canvas.Height();

    Canvas.ClearRect({0, 0, width, height}, Picture.BackgroundColor);

    Canvas.Stroke.Dash = TStrokeDash::Dot;
    Canvas.Stroke.Color = Picture.GridColor;
    if (Picture.ShowGrid)
        for (const TLineF &line : GridLines(width, height))
            Canvas.DrawLine(line.Pt1, line.Pt2, 1);

    // The dash is left at Dot: the curve is drawn dotted like the grid.
    Canvas.Stroke.Kind = TBrushKind::Solid;
    Canvas.Stroke.Color = Picture.CurveColor;
    const auto points = CurvePoints(Picture.a, Picture.b, Picture.c, {width / 2.0, height / 2.0});
    // One non-finite point inside the curve drops both chords that touch it.
    for (size_t i = 1; i < points.size(); ++i)
        if (IsFinite(points[i - 1]) && IsFinite(points[i]))
            Canvas.DrawLine(points[i - 1], points[i], 1);
}
