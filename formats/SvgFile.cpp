#include "SvgFile.h"

#include "SvgCanvas.h"

namespace {
// An SVG's description: the picture's description, then the program's name and version on a
// line of its own.
QString SvgDescription(const TPictureSource &Source)
{
    return Source.Description + QStringLiteral("\n") + ProgramNameAndVersion();
}
}   // namespace

QByteArray PictureSvg(const TPictureSource &Source)
{
    TSvgCanvas canvas(Source.DrawingSize, Source.DrawingSize, Source.Title, SvgDescription(Source), Source.Settings);
    Source.Draw(canvas);
    return canvas.Document();
}

QByteArray PlotterSvg(const TPictureSource &Source)
{
    if (!Source.Plotter)
        return {};
    return PlotterSvgDocument(
        Source.Plotter(Source.DrawingSize), Source.Title, SvgDescription(Source), Source.Settings);
}
