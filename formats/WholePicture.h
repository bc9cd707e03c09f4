#pragma once

#include "PictureSource.h"

#include <QImage>

// The picture at a device-pixel ratio whole, in ARGB32_Premultiplied, for an encoder that takes
// it at once: Shown when it is that picture (the screen's, shared, not copied), else drawn afresh.
// Throws bad_alloc if its memory cannot be had.
QImage WholePicture(const TPictureSource &Source, qreal Ratio, const QImage &Shown);
