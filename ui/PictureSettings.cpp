#include "PictureSettings.h"

TSettings PictureSettings(const TPicture &Picture)
{
    // b and c are a slider's float divided in double: multiplied back, they round to that float.
    return {float(Picture.a), float(Picture.b * 100), float(Picture.c * 10), Picture.ShowGrid, Picture.GridColor,
        Picture.CurveColor, Picture.BackgroundColor};
}

TPicture SettingsPicture(const TSettings &Settings)
{
    TPicture picture;
    picture.a = Settings.X;
    picture.b = double(Settings.Y) / 100;
    picture.c = double(Settings.Distance) / 10;
    picture.GridColor = Settings.GridColor;
    picture.CurveColor = Settings.CurveColor;
    picture.BackgroundColor = Settings.BackgroundColor;
    picture.ShowGrid = Settings.Grid;
    return picture;
}
