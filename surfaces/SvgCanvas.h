#pragma once

#include "Canvas.h"
#include "PlotterDrawing.h"

#include <QByteArray>
#include <QSize>
#include <QString>

// A canvas that writes its scene as an SVG document: the drawing area is the viewBox in logical
// units, a clear is a filled rectangle and every line an SVG <line>, grouped by stroke, so the
// file holds the picture's own coordinates and opens cleanly in a vector editor or a plotter's
// software. Each <line> starts its dash pattern afresh, as DrawLine does.
class TSvgCanvas : public TCanvas {
public:
    // The client area the canvas reports, and the drawing area the document shows (from the
    // top-left); a title and a description for the document's <title> and <desc>, and a settings
    // record for its <metadata>.
    TSvgCanvas(QSize ClientSize, QSize DrawingSize, QString Title = {}, QString Description = {},
        QByteArray Settings = {});

    // The document of the last ended scene (empty before one).
    QByteArray Document() const { return FDocument; }

    bool BeginScene() override;
    void EndScene() override;
    void ClearRect(const TRectF &Rect, TAlphaColor Color) override;
    void DrawLine(const TPointF &Pt1, const TPointF &Pt2, float Opacity) override;
    int Width() const override { return FClientSize.width(); }
    int Height() const override { return FClientSize.height(); }

private:
    void CloseGroup();

    QSize FClientSize;
    QSize FDrawingSize;
    QString FTitle, FDescription;
    QByteArray FSettings;
    bool FInScene = false;
    QByteArray FBody;   // the elements drawn so far in this scene
    bool FGroupOpen = false;
    TStrokeBrush FGroupStroke;
    float FGroupOpacity = 1;
    QByteArray FDocument;
};

// The drawing as an SVG document for a pen plotter or a cutter: its size in millimetres at 96
// logical units to the inch, the viewBox in logical units; no background; the grid (if shown) and
// the curve as Inkscape layers "网格" and "曲线", the grid below, each of solid paths in its colour,
// one unit wide; the same title, description and settings record as TSvgCanvas writes.
QByteArray PlotterSvgDocument(
    const TPlotterDrawing &Drawing, const QString &Title, const QString &Description, const QByteArray &Settings);
