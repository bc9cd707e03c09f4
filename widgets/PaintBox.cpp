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
    // The keyboard's ways to a context menu, from any control of the window: the drawing area
    // takes no focus of its own.
    for (const QKeySequence &key : {QKeySequence(Qt::Key_Menu), QKeySequence(Qt::SHIFT | Qt::Key_F10)}) {
        auto *shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &TPaintBox::KeyboardMenu);
    }
}

// The focused control's own menu, where it has one (a text field's cut, copy, paste ...), as the
// keys would open it without the shortcut; the drawing area's elsewhere. (At X11's Menu key Qt
// asks the focused control itself, before the shortcut; a menu open, the shortcut does not fire.)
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
    // An opaque picture hides the window behind it: Qt need not paint that first.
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
    RedrawIfStale();   // a move to a screen of another pixel ratio arrives as a repaint
    FPainting = false;
    QPainter painter(this);
    painter.setClipRegion(Event->region());
    // An opaque picture is copied as it is, without blending it over the backing store.
    if (FImageCanvas.IsOpaque())
        painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPoint(0, 0), Picture());
}
