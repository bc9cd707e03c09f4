#pragma once

#include "PictureFile.h"
#include "Redraw.h"

#include <QObject>
#include <QString>

#include <functional>

class QAction;
class QFileDialog;
class TPaintBox;

// Keeping the picture: "复制图片" (Ctrl+C) puts it on the clipboard, "图片另存为…" (Ctrl+S) saves it
// as PNG at the screen's size or twice or four times it, or as SVG. Both sit in the drawing
// area's context menu and work wherever the focus is in the window; both are disabled while
// there is no picture to keep.
class TPictureCommands : public QObject {
public:
    // The file types of the dialog, in its order.
    enum TFileType { PngAsOnScreen, PngTwice, PngFourTimes, Svg };

    // The commands keep the picture on the paint box's screen, which ShownPicture gives: what the
    // last redraw drew (a colour picked since shows at the next redraw, here too). They sit in the
    // paint box's context menu and are enabled while it shows a picture.
    TPictureCommands(TPaintBox &Box, std::function<TPicture()> ShownPicture);

    void CopyPicture();
    // Opens the file dialog; it saves when the user accepts it.
    void SavePictureAs();
    // Saves the picture as the file, in the format its extension (.png, .svg) says, else Type's;
    // Type sets a PNG's size. On failure shows a message naming the file and the reason.
    // Returns whether the file was written.
    bool SavePicture(const QString &FileName, TFileType Type);

    // What the picture is, for a file's name: "epitrochoid-a15-b0.2-c5".
    QString SuggestedBaseName() const;
    QFileDialog *Dialog() const { return FDialog; }

    QAction *const CopyAction;
    QAction *const SaveAction;

private:
    void EnableActions();
    TPictureSource Source() const;
    qreal ScreenRatio() const;
    QSize DrawingPixels(qreal Ratio) const;

    TPaintBox &FBox;
    const std::function<TPicture()> FShownPicture;
    QFileDialog *FDialog = nullptr;   // made at the first use, then kept with the last folder and type
};
