#pragma once

#include "Settings.h"

#include <QLocale>
#include <QString>

// The words for a picture, wherever it is named: the drawing area tells screen readers what it
// shows, and a saved or copied picture carries the same title and a description of its values.

// "外旋轮线星形".
QString PictureTitle();
// What screen readers hear about the drawing area: the title, a, b, c and the grid, with the
// numbers as the panel's locale writes them.
QString PictureSummary(const TSettings &Settings, const QLocale &Locale = QLocale());
// A file's description: a, b, c, the three colours and the grid, with numbers that read the same
// in every locale ("0.2", never "0,2").
QString PictureDescription(const TSettings &Settings);
// A number in a file's name: the shortest decimal that reads back as the same single-precision
// value, "0.2" in every locale.
QString PictureNumber(double Value);
