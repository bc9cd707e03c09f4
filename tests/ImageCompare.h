#pragma once

// Comparing a picture rendered from a PDF file with the one Qt's raster painter drew: the dots of
// dotted lines differ in phase between the two, which a blur over 3 x 3 pixels evens out.

#include <QImage>

#include <algorithm>
#include <cstdlib>

// Each channel the mean of the 3 x 3 pixels around (edges repeated): a dot one pixel out of phase
// looks the same.
inline QImage BoxBlurred(const QImage &Image)
{
    QImage out(Image.size(), QImage::Format_RGB32);
    const auto at = [&](int X, int Y) {
        return Image.pixel(std::clamp(X, 0, Image.width() - 1), std::clamp(Y, 0, Image.height() - 1));
    };
    for (int y = 0; y < Image.height(); ++y)
        for (int x = 0; x < Image.width(); ++x) {
            int r = 0, g = 0, b = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const QRgb p = at(x + dx, y + dy);
                    r += qRed(p), g += qGreen(p), b += qBlue(p);
                }
            out.setPixel(x, y, qRgb(r / 9, g / 9, b / 9));
        }
    return out;
}

// The pixels where a channel differs by Threshold or more.
inline int Differing(const QImage &A, const QImage &B, int Threshold)
{
    int count = 0;
    for (int y = 0; y < A.height(); ++y)
        for (int x = 0; x < A.width(); ++x) {
            const QRgb a = A.pixel(x, y), b = B.pixel(x, y);
            count += std::abs(qRed(a) - qRed(b)) >= Threshold || std::abs(qGreen(a) - qGreen(b)) >= Threshold
                || std::abs(qBlue(a) - qBlue(b)) >= Threshold;
        }
    return count;
}
