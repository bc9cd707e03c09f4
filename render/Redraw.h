#pragma once

#include "Canvas.h"

// Everything a picture depends on apart from the canvas's size.
struct TPicture {
    double a = 15;
    double b = 0.2;
    double c = 5;
    TAlphaColor GridColor = TAlphaColors::Ghostwhite;
    TAlphaColor CurveColor = TAlphaColors::Blueviolet;
    TAlphaColor BackgroundColor = TAlphaColors::Black;
    bool ShowGrid = false;
    float PanelWidth = 168;   // width of the settings panel on the right, which is not drawn on
};

// Draws the whole picture in one scene: the background, the grid if enabled, then the curve, all
// dotted and centred in the drawing area (the canvas minus the panel). The scene is always ended,
// however the drawing returns.
void DrawPicture(TCanvas &Canvas, const TPicture &Picture);
