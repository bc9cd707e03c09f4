/*
 * Draws a push button as a colour swatch with its text and lets the user change the colour in a
 * dialog. Clicks, and Enter by way of keyPressEvent, lead to OpenDialog, and an accepted colour
 * comes back through SetColor. Every later change of FColor passes through SetColor, which keeps
 * the painting, the accessible text and the notifications in step.
 */
#include "ComboColorBox.h"

#include "Application.h"
#include "ValueText.h"

#include <QColorDialog>
#include <QKeyEvent>
#include <QStyleOptionButton>
#include <QStylePainter>

TComboColorBox::TComboColorBox(QWidget *Parent)
    : QPushButton(Parent)
{
    connect(this, &QPushButton::clicked, this, &TComboColorBox::OpenDialog);
    // The initial colour never passes through SetColor, so its description is set here.
    setAccessibleDescription(ColorText(FColor));
}

void TComboColorBox::SetColor(TAlphaColor Value)
{
    if (Value == FColor)
        return;
    FColor = Value;
    update();
    setAccessibleDescription(ColorText(FColor));   // the same text the swatch shows
    // FColor is already updated, so a handler that sets the same colour again returns early
    // instead of recursing.
    Raise(OnChange, this);
    emit ColorChanged();
}

void TComboColorBox::OpenDialog()
{
    // The dialog is reused, so colorSelected is connected only once.
    if (!FDialog) {
        FDialog = new QColorDialog(this);
        FDialog->setOptions(QColorDialog::ShowAlphaChannel | QColorDialog::DontUseNativeDialog);
        connect(FDialog, &QColorDialog::colorSelected, this,
                [this](const QColor &Chosen) { SetColor(Chosen.rgba()); });
    }
    // Without this, a reopened dialog could start from a colour the user had cancelled.
    FDialog->setCurrentColor(QColor::fromRgba(FColor));
    // open(), not exec(): the dialog is window-modal without a nested event loop.
    FDialog->open();
}

void TComboColorBox::keyPressEvent(QKeyEvent *Event)
{
    if (Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter)
        click();
    else
        QPushButton::keyPressEvent(Event);
}

void TComboColorBox::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // The style then draws only the button itself; the text is painted beside the swatch below.
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButton, option);

    const QRect inner = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this).adjusted(2, 2, -2, -2);
    // An inner width of 60 gives a 20-pixel swatch; 90 would give 30, capped to 28.
    const QRect swatch(inner.left(), inner.top(), qMin(28, inner.width() / 3), inner.height());
    // A checkerboard under the swatch shows how transparent the colour is.
    const int cell = qMax(2, swatch.height() / 2);
    // Cells are clipped to the swatch: at height 15 the cell is 7, leaving a third row one pixel
    // high.
    for (int y = swatch.top(); y <= swatch.bottom(); y += cell)
        for (int x = swatch.left(); x <= swatch.right(); x += cell)
            painter.fillRect(QRect(x, y, cell, cell).intersected(swatch),
                             ((x - swatch.left()) / cell + (y - swatch.top()) / cell) % 2 ? Qt::lightGray : Qt::white);
    painter.fillRect(swatch, QColor::fromRgba(FColor));
    painter.setPen(palette().color(QPalette::Mid));
    // The outline extends one pixel past the rectangle's width and height, hence the reduction.
    painter.drawRect(swatch.adjusted(0, 0, -1, -1));

    const QRect text = inner.adjusted(swatch.width() + 6, 0, 0, 0);
    painter.setPen(palette().color(QPalette::ButtonText));
    painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, ColorText(FColor));
}
