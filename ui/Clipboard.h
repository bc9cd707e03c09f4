#pragma once

#include "PictureSource.h"

// Puts the picture on the clipboard as an image (offered as image/png, with the picture's texts,
// and as the other image types) and as image/svg+xml. The clipboard keeps it until something else
// is copied. Shown, if not null, is the picture already drawn at Ratio. Throws std::bad_alloc if
// memory runs out.
void CopyPictureToClipboard(const TPictureSource &Source, qreal Ratio, const QImage &Shown = {});
// Puts the settings record for the settings in a drawing area of DrawingSize on the clipboard as
// text (text/plain) only, because many programs would paste an image that has text beside it as
// text.
void CopySettingsToClipboard(const TSettings &Settings, QSize DrawingSize);
