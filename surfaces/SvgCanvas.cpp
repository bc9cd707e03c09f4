#include "SvgCanvas.h"

#include "DashPattern.h"

#include <QList>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {
// The shortest text that reads back as the same float, in the C locale whatever the user's locale.
QByteArray Number(double Value)
{
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, float(Value));
    return QByteArray(text, result.ptr - text);
}

int Alpha(TAlphaColor Color)
{
    return int(Color >> 24);
}

QByteArray Colour(TAlphaColor Color)
{
    return '#' + QByteArray::number(Color & 0xFFFFFF, 16).rightJustified(6, '0');
}

// The stroke's dash pattern scaled to its width, in the form stroke-dasharray takes.
QByteArray DashArray(TStrokeDash Dash, double Width)
{
    QByteArrayList dashes;
    for (const double dash : DashPattern(Dash))
        dashes << Number(dash * Width);
    return dashes.join(' ');
}

// The dash offset: the pattern starts half a unit before the line, so that the first dash is
// centred on the line's start. On screen a line one unit wide is dotted pixel by pixel from the
// pixel its start lies in; the grid lines start in the middle of a pixel, so their dots fill whole
// pixels 0, 2, 4, ... Rendered at 1:1, the SVG dashes then cover the same whole pixels instead of
// two half pixels each.
double DashOffset(double Width)
{
    return 0.5 * Width;
}

QByteArray Escaped(const QString &Text)
{
    return Text.toHtmlEscaped().toUtf8();
}

// Wraps Body in an SVG document: the root element with its size attributes, then the title, the
// description and the settings record, each only if given.
QByteArray SvgDocument(const QByteArray &SizeAttributes, const QString &Title, const QString &Description,
    const QByteArray &Settings, const QByteArray &Body)
{
    QByteArray document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" "
        + SizeAttributes + ">\n";
    if (!Title.isEmpty())
        document += "<title>" + Escaped(Title) + "</title>\n";
    if (!Description.isEmpty())
        document += "<desc>" + Escaped(Description) + "</desc>\n";
    // Put the record before the lines, so a reader that only wants the settings finds it at once.
    if (!Settings.isEmpty())
        document += "<metadata><settings xmlns=\"urn:epitrochoid:settings:1\">"
            + QByteArray(Settings).replace('&', "&amp;").replace('<', "&lt;") + "</settings></metadata>\n";
    return document + Body + "</svg>\n";
}
}   // namespace

TSvgCanvas::TSvgCanvas(QSize ClientSize, QSize DrawingSize, QString Title, QString Description, QByteArray Settings)
    : FClientSize(ClientSize)
    , FDrawingSize(DrawingSize.expandedTo({0, 0}))
    , FTitle(std::move(Title))
    , FDescription(std::move(Description))
    , FSettings(std::move(Settings))
{
}

bool TSvgCanvas::BeginScene()
{
    if (FInScene)
        return false;
    FInScene = true;
    FBody.clear();
    FGroupOpen = false;
    return true;
}

void TSvgCanvas::CloseGroup()
{
    if (FGroupOpen)
        FBody += "</g>\n";
    FGroupOpen = false;
}

void TSvgCanvas::ClearRect(const TRectF &Rect, TAlphaColor Color)
{
    if (!FInScene)
        return;
    CloseGroup();
    // A clear over the whole drawing area replaces everything drawn before, so the earlier elements
    // are dropped. A smaller clear is painted on top, because SVG cannot erase.
    if (Rect.Left <= 0 && Rect.Top <= 0 && Rect.Right >= FDrawingSize.width() && Rect.Bottom >= FDrawingSize.height())
        FBody.clear();
    FBody += "<rect x=\"" + Number(Rect.Left) + "\" y=\"" + Number(Rect.Top) + "\" width=\""
        + Number(Rect.Right - Rect.Left) + "\" height=\"" + Number(Rect.Bottom - Rect.Top) + "\" fill=\""
        + Colour(Color) + '"';
    if (Alpha(Color) != 255)
        FBody += " fill-opacity=\"" + Number(Alpha(Color) / 255.0) + '"';
    FBody += "/>\n";
}

void TSvgCanvas::DrawLine(const TPointF &Pt1, const TPointF &Pt2, float Opacity)
{
    if (!FInScene || Stroke.Kind == TBrushKind::None || !std::isfinite(Pt1.X) || !std::isfinite(Pt1.Y)
        || !std::isfinite(Pt2.X) || !std::isfinite(Pt2.Y))
        return;
    if (!FGroupOpen || Stroke != FGroupStroke || Opacity != FGroupOpacity) {
        CloseGroup();
        // A thickness of 0 is a hairline: one device pixel at any zoom.
        const double width = Stroke.Thickness > 0 ? Stroke.Thickness : 1;
        FBody += "<g fill=\"none\" stroke=\"" + Colour(Stroke.Color) + "\" stroke-width=\"" + Number(width)
            + "\" stroke-linecap=\"butt\"";
        const double opacity = Alpha(Stroke.Color) / 255.0 * Opacity;
        if (opacity != 1)
            FBody += " stroke-opacity=\"" + Number(opacity) + '"';
        if (Stroke.Dash != TStrokeDash::Solid)
            FBody += " stroke-dasharray=\"" + DashArray(Stroke.Dash, width) + "\" stroke-dashoffset=\""
                + Number(DashOffset(width)) + '"';
        if (Stroke.Thickness <= 0)
            FBody += " vector-effect=\"non-scaling-stroke\"";
        FBody += ">\n";
        FGroupOpen = true;
        FGroupStroke = Stroke;
        FGroupOpacity = Opacity;
    }
    FBody += "<line x1=\"" + Number(Pt1.X) + "\" y1=\"" + Number(Pt1.Y) + "\" x2=\"" + Number(Pt2.X) + "\" y2=\""
        + Number(Pt2.Y) + "\"/>\n";
}

void TSvgCanvas::EndScene()
{
    if (!FInScene)
        return;
    FInScene = false;
    CloseGroup();
    const QByteArray width = QByteArray::number(FDrawingSize.width());
    const QByteArray height = QByteArray::number(FDrawingSize.height());
    FDocument
        = SvgDocument("width=\"" + width + "\" height=\"" + height + "\" viewBox=\"0 0 " + width + ' ' + height + '"',
            FTitle, FDescription, FSettings, FBody);
    FBody.clear();
}

namespace {
// A length in logical units as millimetres at 96 units per inch, with every digit a double holds:
// 546 units are 144.4625mm.
QByteArray Millimetres(double Units)
{
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, Units * 127.0 / 480);
    return QByteArray(text, result.ptr - text) + "mm";
}

// An Inkscape layer with one solid path per polyline, in the layer's colour.
QByteArray LayerGroup(const char *Id, const QString &Label, const TPlotterLayer &Layer)
{
    QByteArray layer = QByteArray("<g inkscape:groupmode=\"layer\" inkscape:label=\"") + Escaped(Label) + "\" id=\""
        + Id + "\" fill=\"none\" stroke=\"" + Colour(Layer.Color)
        + "\" stroke-width=\"1\" stroke-linecap=\"round\" stroke-linejoin=\"round\"";
    if (Alpha(Layer.Color) != 255)
        layer += " stroke-opacity=\"" + Number(Alpha(Layer.Color) / 255.0) + '"';
    layer += ">\n";
    for (const TPolyline &line : Layer.Lines) {
        layer += "<path d=\"M";
        for (size_t i = 0; i < line.size(); ++i)
            layer += (i == 1 ? " L " : " ") + Number(line[i].X) + ' ' + Number(line[i].Y);
        layer += "\"/>\n";
    }
    return layer + "</g>\n";
}
}   // namespace

QByteArray PlotterSvgDocument(
    const TPlotterDrawing &Drawing, const QString &Title, const QString &Description, const QByteArray &Settings)
{
    const double width = std::max(0.0f, Drawing.Width), height = std::max(0.0f, Drawing.Height);
    QByteArray body;
    if (Drawing.ShowGrid)
        body += LayerGroup("grid", QStringLiteral("网格"), Drawing.Grid);
    body += LayerGroup("curve", QStringLiteral("曲线"), Drawing.Curve);
    return SvgDocument("xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\" width=\"" + Millimetres(width)
            + "\" height=\"" + Millimetres(height) + "\" viewBox=\"0 0 " + Number(width) + ' ' + Number(height) + '"',
        Title, Description, Settings, body);
}
