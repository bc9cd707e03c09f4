#pragma once

#include "PictureFile.h"
#include "Redraw.h"

#include <QSize>

// What a picture is saved from, whether the window saves it or the command line writes it: the
// picture drawn in a client area of ClientSize whose drawing area (from the top-left) is
// DrawingSize, with its title, description and settings record.
TPictureSource PictureSource(const TPicture &Picture, QSize ClientSize, QSize DrawingSize);
