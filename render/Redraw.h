#pragma once

#include "Canvas.h"

// Everything one picture depends on besides the canvas's size.
struct TPicture {
    double a = 15;
    double b = 0.2;
    double c = 5;
    TAlphaColor GridColor = TAlphaColors::Ghostwhite;
    TAlphaColor CurveColor = TAlphaColors::Blueviolet;
    TAlphaColor BackgroundColor = TAlphaColors::Black;
    bool ShowGrid = false;
    float PanelWidth = 168;   // the settings panel on the right, not drawn on
};

// Draws the whole picture in one scene: background, the grid if wanted, then the curve, all
// dotted, about the centre of the drawing area (the canvas less the panel). The scene is
// ended however the drawing ends.
void DrawPicture(TCanvas &Canvas, const TPicture &Picture);
