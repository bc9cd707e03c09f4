#pragma once

#include "PictureSource.h"

#include <QImage>

// The whole picture at a device-pixel ratio in ARGB32_Premultiplied, for an encoder that needs
// all of it at once. Returns Shown (the picture on the screen, shared without a copy) if it is that
// picture, otherwise draws it anew. Throws std::bad_alloc if memory runs out.
QImage WholePicture(const TPictureSource &Source, qreal Ratio, const QImage &Shown);
