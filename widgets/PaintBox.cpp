#include "PaintBox.h"

#include "Application.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QShortcut>

TPaintBox::TPaintBox(QWidget *Parent)
    : QWidget(Parent)
    , FMenu(new QMenu(this))
{
    FMenu->setAccessibleName(QStringLiteral("绘图区菜单"));
    // The keys that open a context menu work from any control in the window, because the drawing
    // area never takes the focus itself.
    for (const QKeySequence &key : {QKeySequence(Qt::Key_Menu), QKeySequence(Qt::SHIFT | Qt::Key_F10)}) {
        auto *shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &TPaintBox::KeyboardMenu);
    }
}

// Opens the focused control's own context menu if it has one (a text field's cut, copy, paste ...),
// as the keys would without the shortcut, and the drawing area's menu otherwise. (For the Menu key
// on X11, Qt asks the focused control before the shortcut; if that opens a menu, the shortcut does
// not fire.)
void TPaintBox::KeyboardMenu()
{
    if (QWidget *focus = window()->focusWidget()) {
        const QPoint at = focus->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
        QContextMenuEvent event(QContextMenuEvent::Keyboard, at, focus->mapToGlobal(at));
        QCoreApplication::sendEvent(focus, &event);
        if (event.isAccepted())
            return;
    }
    PopupMenu(mapToGlobal(rect().center()));
}

void TPaintBox::PopupMenu(QPoint GlobalPos)
{
    if (actions().isEmpty() || FMenu->isVisible())
        return;
    FMenu->clear();
    FMenu->addActions(actions());
    FMenu->popup(GlobalPos);
}

void TPaintBox::contextMenuEvent(QContextMenuEvent *Event)
{
    PopupMenu(Event->globalPos());
}

bool TPaintBox::TBoxCanvas::BeginScene()
{
    ++FScenes;
    SetGeometry(FBox.window()->size(), FBox.size(), FBox.devicePixelRatioF());
    return TImageCanvas::BeginScene();
}

void TPaintBox::TBoxCanvas::EndScene()
{
    TImageCanvas::EndScene();
    // An opaque picture covers the window behind it, so Qt does not need to paint that first.
    FBox.setAttribute(Qt::WA_OpaquePaintEvent, IsOpaque());
    // Show what changed before the next event is handled, unless this scene was drawn from
    // within the paint box's own repaint, which shows it anyway.
    if (!FBox.FPainting)
        FBox.repaint(Damage());
    emit FBox.PictureDrawn();
}

void TPaintBox::RedrawIfStale()
{
    if (HasPicture() && !FImageCanvas.HasGeometry(window()->size(), size(), devicePixelRatioF()))
        Raise(OnRedraw, this);
}

void TPaintBox::resizeEvent(QResizeEvent *)
{
    RedrawIfStale();
}

void TPaintBox::paintEvent(QPaintEvent *Event)
{
    FPainting = true;
    RedrawIfStale();   // moving to a screen with another pixel ratio only triggers a repaint
    FPainting = false;
    QPainter painter(this);
    painter.setClipRegion(Event->region());
    // Copy an opaque picture directly, without blending it over the backing store.
    if (FImageCanvas.IsOpaque())
        painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPoint(0, 0), Picture());
}
