#include "Settings.h"

bool InRange(const TSettingRange &Range, double Value)
{
    return Value >= Range.Min && Value <= Range.Max;
}

TPicture PictureOf(const TSettings &Settings, float PanelWidth)
{
    TPicture picture;
    picture.a = Settings.X;
    picture.b = double(Settings.Y) / 100;
    picture.c = double(Settings.Distance) / 10;
    picture.GridColor = Settings.GridColor;
    picture.CurveColor = Settings.CurveColor;
    picture.BackgroundColor = Settings.BackgroundColor;
    picture.ShowGrid = Settings.Grid;
    picture.PanelWidth = PanelWidth;
    return picture;
}
