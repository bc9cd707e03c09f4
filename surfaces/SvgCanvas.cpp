#include "SvgCanvas.h"

#include "DashPattern.h"

#include <QList>

#include <charconv>
#include <cmath>

namespace {
// The shortest text that reads back as the same float, in the C locale whatever the user's.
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

// The stroke's dashes at its width, as stroke-dasharray takes them.
QByteArray DashArray(TStrokeDash Dash, double Width)
{
    QByteArrayList dashes;
    for (const double dash : DashPattern(Dash))
        dashes << Number(dash * Width);
    return dashes.join(' ');
}

// Where the dashes start: half a unit before the line's start, so that the first dash is centred
// on it. On the screen a line of one unit is dotted pixel by pixel, from the pixel its start lies
// in: the grid's lines start on pixels' middles, and their dots fill whole pixels 0, 2, 4, ...
// Rendered 1:1, the SVG's dashes then cover the same whole pixels, not two halves each.
double DashOffset(double Width)
{
    return 0.5 * Width;
}

QByteArray Escaped(const QString &Text)
{
    return Text.toHtmlEscaped().toUtf8();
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
    // A clear replaces what lies under it: one over the whole drawing area leaves nothing of
    // what came before. (A smaller one paints over it: SVG cannot erase.)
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
    FDocument = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\""
        + width + "\" height=\"" + height + "\" viewBox=\"0 0 " + width + ' ' + height + "\">\n";
    if (!FTitle.isEmpty())
        FDocument += "<title>" + Escaped(FTitle) + "</title>\n";
    if (!FDescription.isEmpty())
        FDocument += "<desc>" + Escaped(FDescription) + "</desc>\n";
    // Before the lines, where a reader that stops at the record finds it at once.
    if (!FSettings.isEmpty())
        FDocument += "<metadata><settings xmlns=\"urn:epitrochoid:settings:1\">"
            + QByteArray(FSettings).replace('&', "&amp;").replace('<', "&lt;") + "</settings></metadata>\n";
    FDocument += FBody + "</svg>\n";
    FBody.clear();
}
