#pragma once

// What the real-program tests compare the screen's pixels with.

#include "ImageCanvas.h"
#include "Redraw.h"
#include "XServer.h"

#include <QDebug>
#include <QDir>

#include <functional>

// The picture the program must show in the drawing area of its window (714 x 514 unless
// resized), drawn here with the same routine on the same canvas, at a device-pixel ratio.
inline QImage ExpectedPicture(const TPicture &Picture, qreal Ratio = 1, QSize Client = {714, 514})
{
    TImageCanvas canvas;
    canvas.SetGeometry(Client, {qMax(0, Client.width() - int(Picture.PanelWidth)), Client.height()}, Ratio);
    DrawPicture(canvas, Picture);
    return canvas.Image().convertToFormat(QImage::Format_RGB32);
}

// Waits up to 3 s for Grab() to return exactly Picture. If it does not, both images are saved
// in the current directory as Name-seen.png and Name-expected.png.
inline bool WaitUntilShown(const std::function<QImage()> &Grab, const QImage &Picture, const char *Name)
{
    if (waitUntil([&] { return Grab() == Picture; }, 3000))
        return true;
    const QString base = QStringLiteral("%1/%2").arg(QDir::currentPath(), Name);
    Grab().save(base + "-seen.png");
    Picture.save(base + "-expected.png");
    qWarning() << "the drawing area differs; see" << base + "-seen.png";
    return false;
}

// Where Picture shows on Screen pixel for pixel (its top-left corner), or (-1, -1) if nowhere:
// for a screen whose windows the test cannot place.
inline QPoint FindPicture(const QImage &Screen, const QImage &Picture)
{
    const QImage screen = Screen.convertToFormat(QImage::Format_RGB32);
    const QImage picture = Picture.convertToFormat(QImage::Format_RGB32);
    // A pixel that differs from the top-left one rules out most places at once.
    QPoint probe;
    for (int i = 0; i < picture.width() * picture.height() && probe.isNull(); ++i)
        if (picture.pixel(i % picture.width(), i / picture.width()) != picture.pixel(0, 0))
            probe = {i % picture.width(), i / picture.width()};
    for (int y = 0; y + picture.height() <= screen.height(); ++y)
        for (int x = 0; x + picture.width() <= screen.width(); ++x)
            if (screen.pixel(x, y) == picture.pixel(0, 0) && screen.pixel(QPoint(x, y) + probe) == picture.pixel(probe)
                && screen.copy(x, y, picture.width(), picture.height()) == picture)
                return {x, y};
    return {-1, -1};
}
