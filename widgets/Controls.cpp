#include "Controls.h"

#include <stdexcept>

void TLabel::SetText(const QString &Value)
{
    setText(Value);
    FitText();
}

void TLabel::SetShrinkToFit(bool Value)
{
    FShrinkToFit = Value;
    FitText();
}

void TLabel::SetFocusControl(const QString &Name)
{
    QWidget *control = nullptr;
    if (!Name.isEmpty()) {
        if (parentWidget())
            control = parentWidget()->findChild<QWidget *>(Name, Qt::FindDirectChildrenOnly);
        if (!control)
            throw std::logic_error(QStringLiteral("%1 has no sibling called %2 to be the caption of")
                                       .arg(objectName(), Name)
                                       .toStdString());
    }
    setBuddy(control);
}

void TLabel::resizeEvent(QResizeEvent *Event)
{
    QLabel::resizeEvent(Event);
    FitText();
}

void TLabel::FitText()
{
    if (!FShrinkToFit)
        return;
    // Start from the font the label would have, so a shorter text gets the full size back.
    QFont font = parentWidget() ? parentWidget()->font() : QApplication::font();
    const int available = contentsRect().width();
    if (available > 0 && font.pointSizeF() > 0) {
        const int needed = QFontMetrics(font).horizontalAdvance(text());
        if (needed > available)
            font.setPointSizeF(font.pointSizeF() * available / needed);
        // Because of hinting, the width is not exactly proportional to the font size, so step down
        // until the text fits.
        while (QFontMetrics(font).horizontalAdvance(text()) > available && font.pointSizeF() > 4)
            font.setPointSizeF(font.pointSizeF() - 0.25);
    }
    setFont(font);
}
