#pragma once

#include "Component.h"
#include "Types.h"

#include <QPushButton>

class QColorDialog;

// A compact colour picker: a swatch with the colour as #AARRGGBB text. Clicking it (or Enter /
// Space) opens a colour chooser with alpha; choosing sets Color, cancelling changes nothing.
// Assistive technologies read the colour, as the text shows it, as its accessible description.
class TComboColorBox : public QPushButton, public TComponent {
    Q_OBJECT
    Q_PROPERTY(uint Color READ Color WRITE SetColor)
public:
    static constexpr QSize DefaultSize{100, 22};
    explicit TComboColorBox(QWidget *Parent);

    TAlphaColor Color() const { return FColor; }
    // OnChange follows every real change.
    void SetColor(TAlphaColor Value);

    // The chooser while it is open (or was last opened), for tests and accessibility.
    QColorDialog *Dialog() const { return FDialog; }

    TNotifyEvent *Event(QByteArrayView Name) override { return Name == "OnChange" ? &OnChange : nullptr; }
    TNotifyEvent OnChange;

signals:
    // After OnChange, for every real change of Color.
    void ColorChanged();

protected:
    void paintEvent(QPaintEvent *) override;
    void keyPressEvent(QKeyEvent *Event) override;

private:
    void OpenDialog();

    TAlphaColor FColor = TAlphaColors::Black;
    QColorDialog *FDialog = nullptr;   // a child: lives as long as the box
};
