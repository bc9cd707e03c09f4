#pragma once

#include "Canvas.h"
#include "PlotterDrawing.h"

#include <QByteArray>
#include <QSize>
#include <QString>

// A canvas that writes its scene as an SVG document. The drawing area is the viewBox in logical
// units, a clear is a filled rectangle, and every line is an SVG <line>, grouped by stroke. The
// file thus holds the picture's own coordinates and opens cleanly in a vector editor or plotter
// software. Each <line> starts its dash pattern from the beginning, as DrawLine does.
class TSvgCanvas : public TCanvas {
public:
    // ClientSize is the client area the canvas reports, and DrawingSize the part of it, from the
    // top-left, that the document shows. Title and Description go into <title> and <desc>, and
    // the settings record into <metadata>.
    TSvgCanvas(QSize ClientSize, QSize DrawingSize, QString Title = {}, QString Description = {},
        QByteArray Settings = {});

    // The document of the last completed scene (empty before the first one).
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

// The drawing as an SVG document for a pen plotter or a cutter. Its size is in millimetres at 96
// logical units per inch and its viewBox in logical units. It has no background. The grid (if
// shown) and the curve are the Inkscape layers "网格" and "曲线", the grid below, each made of
// solid paths one unit wide in the layer's colour. The title, description and settings record are
// the same as TSvgCanvas writes.
QByteArray PlotterSvgDocument(
    const TPlotterDrawing &Drawing, const QString &Title, const QString &Description, const QByteArray &Settings);
