#pragma once

#include "Component.h"
#include "Types.h"

#include <QPushButton>

class QColorDialog;

// A compact colour picker: a swatch with the colour written as #AARRGGBB. Clicking it (or pressing
// Enter or Space) opens a colour dialog with alpha; choosing a colour sets Color, and cancelling
// changes nothing. The #AARRGGBB text is also the button's accessible description.
class TComboColorBox : public QPushButton, public TComponent {
    Q_OBJECT
    Q_PROPERTY(uint Color READ Color WRITE SetColor)
public:
    static constexpr QSize DefaultSize{100, 22};
    explicit TComboColorBox(QWidget *Parent);

    TAlphaColor Color() const { return FColor; }
    // Raises OnChange if the colour actually changes.
    void SetColor(TAlphaColor Value);

    // The colour dialog while it is open (or the last one opened), for tests and accessibility.
    QColorDialog *Dialog() const { return FDialog; }

    TNotifyEvent *Event(QByteArrayView Name) override { return Name == "OnChange" ? &OnChange : nullptr; }
    TNotifyEvent OnChange;

signals:
    // Emitted after OnChange whenever Color actually changes.
    void ColorChanged();

protected:
    void paintEvent(QPaintEvent *) override;
    void keyPressEvent(QKeyEvent *Event) override;

private:
    void OpenDialog();

    TAlphaColor FColor = TAlphaColors::Black;
    QColorDialog *FDialog = nullptr;   // a child widget, destroyed with the box
};
