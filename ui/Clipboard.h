#pragma once

#include "PictureSource.h"

// Puts the picture on the clipboard as an image (served as image/png and the other image types,
// with the picture's texts) and as image/svg+xml; what is there stays as it is until something
// else is copied. Shown, when not null, is the picture already drawn at Ratio. Throws bad_alloc
// if the picture's memory cannot be had.
void CopyPictureToClipboard(const TPictureSource &Source, qreal Ratio, const QImage &Shown = {});
// Puts the settings record of the settings in a drawing area of DrawingSize on the clipboard as
// text (text/plain), alone: an image with text beside it would paste as text in many programs.
void CopySettingsToClipboard(const TSettings &Settings, QSize DrawingSize);
