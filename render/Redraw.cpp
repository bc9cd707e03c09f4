#include "Redraw.h"

#include "Geometry.h"

#include <cmath>

namespace {
struct TScene {
    explicit TScene(TCanvas &Canvas) : Canvas(Canvas) { Canvas.BeginScene(); }
    ~TScene() { Canvas.EndScene(); }
    TCanvas &Canvas;
};

bool IsFinite(TPointF Point)
{
    return std::isfinite(Point.X) && std::isfinite(Point.Y);
}
} // namespace

void DrawPicture(TCanvas &Canvas, const TPicture &Picture)
{
    TScene scene(Canvas);
    const float width = Canvas.Width() - Picture.PanelWidth;
    const float height = Canvas.Height();

    Canvas.ClearRect({0, 0, width, height}, Picture.BackgroundColor);

    Canvas.Stroke.Dash = TStrokeDash::Dot;
    Canvas.Stroke.Color = Picture.GridColor;
    if (Picture.ShowGrid)
        for (const TLineF &line : GridLines(width, height))
            Canvas.DrawLine(line.Pt1, line.Pt2, 1);

    // The dash stays dotted: the curve is drawn with the grid's dash.
    Canvas.Stroke.Kind = TBrushKind::Solid;
    Canvas.Stroke.Color = Picture.CurveColor;
    const TPointD centre{width / 2.0, height / 2.0};
    TPointF previous;
    for (int i = 0; i < CurveSamples; ++i) {
        const TPointD point = CurvePoint(i, Picture.a, Picture.b, Picture.c, centre);
        const TPointF current{float(point.X), float(point.Y)};
        // Parameters set from code may be degenerate (b = 0, infinities): skip what has no place.
        if (i > 0 && IsFinite(previous) && IsFinite(current))
            Canvas.DrawLine(previous, current, 1);
        previous = current;
    }
}
