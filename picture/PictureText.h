#pragma once

#include "Settings.h"

#include <QLocale>
#include <QString>

// The texts that name a picture: the drawing area tells screen readers what it shows, and a saved
// or copied picture carries the same title and a description of its values.

// The picture's title, "外旋轮线星形".
QString PictureTitle();
// What screen readers announce for the drawing area: the title, a, b, c and whether the grid is
// shown, with numbers formatted in the panel's locale.
QString PictureSummary(const TSettings &Settings, const QLocale &Locale = QLocale());
// The description stored in a file: a, b, c, the three colours and whether the grid is shown, with
// numbers written the same way in every locale ("0.2", never "0,2").
QString PictureDescription(const TSettings &Settings);
// A number for use in a file name: the shortest decimal that reads back as the same
// single-precision value, written "0.2" in every locale.
QString PictureNumber(double Value);
