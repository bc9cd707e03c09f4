#include "PictureSettings.h"

TSettings PictureSettings(const TPicture &Picture)
{
    // b and c are a slider's float divided in double: multiplied back, they round to that float.
    return {float(Picture.a), float(Picture.b * 100), float(Picture.c * 10), Picture.ShowGrid, Picture.GridColor,
        Picture.CurveColor, Picture.BackgroundColor};
}
