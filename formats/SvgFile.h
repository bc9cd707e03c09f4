#pragma once

#include "PictureSource.h"

#include <QByteArray>

// The picture as an SVG document of the drawing area, in logical units, with its texts.
QByteArray PictureSvg(const TPictureSource &Source);
// The picture as an SVG document for a pen plotter or a cutter (PlotterSvgDocument): solid lines
// cut at the drawing area's edges, in layers, sized in millimetres; with the same texts. Empty
// without the source's plotter lines.
QByteArray PlotterSvg(const TPictureSource &Source);
