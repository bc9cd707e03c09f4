#pragma once

#include "Component.h"
#include "ImageCanvas.h"

#include <QWidget>

class QMenu;

// A drawing area that keeps the last picture drawn on its canvas and shows it on every repaint.
// Its canvas reports the whole window's client area, so the picture uses window coordinates; the
// image behind the canvas covers only the paint box, which sits at the window's top-left.
//
// Its context menu lists the actions added to it (QWidget::addAction) in order, separators
// included. It opens on a right click. The Menu key or Shift+F10 also open it, at the centre of
// the drawing area, wherever the focus is in the window, except on a control with a context menu
// of its own (such as a text field), which opens that menu instead.
class TPaintBox : public QWidget, public TComponent {
    Q_OBJECT
public:
    static constexpr QSize DefaultSize{100, 100};
    explicit TPaintBox(QWidget *Parent);

    // The canvas the picture is drawn on. Tests may substitute another (nullptr restores the built-in one).
    TCanvas &Canvas() { return *FCanvas; }
    void SetCanvas(TCanvas *Canvas) { FCanvas = Canvas ? Canvas : &FImageCanvas; }

    // The retained picture, at the screen's device-pixel ratio.
    const QImage &Picture() const { return FImageCanvas.Image(); }
    bool HasPicture() const { return FImageCanvas.Scenes() > 0; }

    // Raised when the picture drawn no longer fits because the window's size or the screen's
    // pixel ratio has changed.
    TNotifyEvent *Event(QByteArrayView Name) override { return Name == "OnRedraw" ? &OnRedraw : nullptr; }
    TNotifyEvent OnRedraw;

    // Opens the context menu at a point on the screen; does nothing if there are no actions.
    void PopupMenu(QPoint GlobalPos);
    QMenu *Menu() const { return FMenu; }

signals:
    // Emitted after every scene drawn on the paint box's own canvas, when the shown picture changed.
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
    QMenu *FMenu = nullptr;   // a child widget, refilled each time the menu opens
};
