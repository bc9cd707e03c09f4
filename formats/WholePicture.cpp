/*
 * A match is judged by pixel size and format alone, so the caller must pass a Shown drawn from the
 * same Source.
 */
#include "WholePicture.h"

#include "SaveHooks.h"

#include <new>

QImage WholePicture(const TPictureSource &Source, qreal Ratio, const QImage &Shown)
{
    if (!Shown.isNull() && Shown.size() == PicturePixels(Source, Ratio)
        && Shown.format() == QImage::Format_ARGB32_Premultiplied && !HookRefusesMemory())
        return Shown;
    QImage image = DrawPictureImage(Source, Ratio);
    if (image.isNull())
        throw std::bad_alloc();
    return image;
}
