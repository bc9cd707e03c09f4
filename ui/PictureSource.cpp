/*
 * Packs one picture's drawing callbacks, sizes and texts for saving.
 */
#include "PictureSource.h"

#include "PictureSettings.h"
#include "PictureText.h"
#include "Plotter.h"

TPictureSource PictureSource(const TPicture &Picture, QSize ClientSize, QSize DrawingSize)
{
    // Both lambdas copy Picture, so they stay valid after the caller's object is gone.
    return {[Picture](TCanvas &Canvas) { DrawPicture(Canvas, Picture); }, ClientSize, DrawingSize, PictureTitle(),
        PictureDescription(Picture), SettingsRecord(PictureSettings(Picture)),
        [Picture](QSize Area) { return PlotterDrawing(Picture, Area.width(), Area.height()); }};
}
