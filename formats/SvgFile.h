#pragma once

#include "PictureSource.h"

#include <QByteArray>

// The picture as an SVG document of the drawing area's size, in logical units, with its texts.
QByteArray PictureSvg(const TPictureSource &Source);
// The picture as an SVG document for a pen plotter or a cutter (PlotterSvgDocument): solid lines
// clipped at the drawing area's edges, in layers, sized in millimetres, with the same texts. Empty
// if the source has no plotter lines.
QByteArray PlotterSvg(const TPictureSource &Source);
