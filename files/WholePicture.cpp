/*
 * Reuses the shown image if its size and format match, otherwise draws the picture anew; a null
 * drawing becomes a bad_alloc for the caller.
 */
#include "WholePicture.h"

#include "SaveFaults.h"

#include <new>

QImage WholePicture(const TPictureSource &Source, qreal Ratio, const QImage &Shown)
{
    if (!Shown.isNull() && Shown.size() == PicturePixels(Source, Ratio)
        && Shown.format() == QImage::Format_ARGB32_Premultiplied && SaveFaultForTests() != TSaveFault::Memory)
        return Shown;
    QImage image = DrawPictureImage(Source, Ratio);
    if (image.isNull())
        throw std::bad_alloc();
    return image;
}
