#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

class TCanvas;

// What a picture for saving or copying is drawn from: a routine that draws the whole picture in
// one scene on the canvas given, the window's client area it draws in, and the drawing area
// (from the top-left) that the picture covers.
struct TPictureSource {
    std::function<void(TCanvas &)> Draw;
    QSize ClientSize;
    QSize DrawingSize;
    QString Title;   // for the files' metadata
    QString Description;
    QByteArray Settings;   // the settings record (SettingsRecord.h), which the picture is opened by
};

// The drawing area at a device-pixel ratio, drawn afresh on an image canvas: at the screen's
// ratio it is the picture on the screen, at a higher one the picture a denser screen would show.
// Opaque pictures come without an alpha channel.
QImage PictureImage(const TPictureSource &Source, qreal Ratio);
// The picture as an SVG document of the drawing area, in logical units.
QByteArray PictureSvg(const TPictureSource &Source);
// The image as PNG, with the title, the description, the program and the settings record as
// text chunks.
QByteArray PicturePng(const TPictureSource &Source, qreal Ratio);

// Writes the file whole or not at all: a failure leaves an existing file as it was and no
// temporary file behind. Returns the reason of the system call that failed, an empty string on
// success.
QString WriteFileAtomically(const QString &FileName, const QByteArray &Contents);

// Puts the picture on the clipboard as an image (served as image/png, the saved file's bytes with
// the settings record, and the other image types) and as image/svg+xml; what is there stays as it is until something else is copied.
void CopyPictureToClipboard(const TPictureSource &Source, qreal Ratio);

// The program's name and version, as files made with it say: "epitrochoid 1.0.0".
QString ProgramNameAndVersion();
