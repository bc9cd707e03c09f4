#pragma once

#include "Component.h"
#include "ImageCanvas.h"

#include <QWidget>

class QMenu;

// A drawing area that keeps the last picture drawn on its canvas and shows it at every repaint.
// Its canvas reports the whole window's client area (the picture's coordinates are the window's);
// the image behind it covers the paint box, which sits at the window's top-left.
//
// Its context menu lists the actions added to it (QWidget::addAction), in order, separators
// included. It opens at a right click, and at the Menu key or Shift+F10 wherever the focus is
// in the window, but on a control with a menu of its own (a text field), which opens that; then
// at the drawing area's centre.
class TPaintBox : public QWidget, public TComponent {
    Q_OBJECT
public:
    static constexpr QSize DefaultSize{100, 100};
    explicit TPaintBox(QWidget *Parent);

    // The canvas the picture is drawn on. Tests may put another in its place (nullptr restores it).
    TCanvas &Canvas() { return *FCanvas; }
    void SetCanvas(TCanvas *Canvas) { FCanvas = Canvas ? Canvas : &FImageCanvas; }

    // The retained picture, at the screen's device-pixel ratio.
    const QImage &Picture() const { return FImageCanvas.Image(); }
    bool HasPicture() const { return FImageCanvas.Scenes() > 0; }

    // Raised when a picture has been drawn and no longer fits: the window's size or the
    // screen's pixel ratio changed.
    TNotifyEvent *Event(QByteArrayView Name) override { return Name == "OnRedraw" ? &OnRedraw : nullptr; }
    TNotifyEvent OnRedraw;

    // Opens the context menu at a point on the screen; nothing without an action to show.
    void PopupMenu(QPoint GlobalPos);
    QMenu *Menu() const { return FMenu; }

signals:
    // After every scene drawn on its own canvas: the picture shown has changed.
    void PictureDrawn();

protected:
    void contextMenuEvent(QContextMenuEvent *Event) override;
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    class TBoxCanvas : public TImageCanvas {
    public:
        explicit TBoxCanvas(TPaintBox &Box) : FBox(Box) {}
        bool BeginScene() override;
        void EndScene() override;
        int Width() const override { return FBox.window()->width(); }
        int Height() const override { return FBox.window()->height(); }
        int Scenes() const { return FScenes; }

    private:
        TPaintBox &FBox;
        int FScenes = 0;
    };

    void RedrawIfStale();
    void KeyboardMenu();

    TBoxCanvas FImageCanvas{*this};
    TCanvas *FCanvas = &FImageCanvas;
    bool FPainting = false;
    QMenu *FMenu = nullptr;   // a child, filled afresh each time it opens
};
