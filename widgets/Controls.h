#pragma once

#include "Application.h"
#include "Component.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

// Thin wrappers around Qt's widgets that add the properties a layout sets by name and the events
// it binds.

class TLabel : public QLabel, public TComponent {
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(bool ShrinkToFit READ ShrinkToFit WRITE SetShrinkToFit)
    Q_PROPERTY(QString FocusControl READ FocusControl WRITE SetFocusControl)
public:
    static constexpr QSize DefaultSize{120, 17};
    explicit TLabel(QWidget *Parent) : QLabel(Parent) {}
    QString Text() const { return text(); }
    void SetText(const QString &Value);
    // A text wider than the label is shown in a smaller font rather than cut off.
    bool ShrinkToFit() const { return FShrinkToFit; }
    void SetShrinkToFit(bool Value);
    // The name of the sibling control this label is the caption of; the control must already
    // exist. The control takes the label's text as its accessible name.
    QString FocusControl() const { return buddy() ? buddy()->objectName() : QString(); }
    void SetFocusControl(const QString &Name);
    TNotifyEvent *Event(QByteArrayView) override { return nullptr; }

protected:
    void resizeEvent(QResizeEvent *Event) override;

private:
    void FitText();
    bool FShrinkToFit = false;
};

class TButton : public QPushButton, public TComponent {
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)
public:
    static constexpr QSize DefaultSize{80, 22};
    explicit TButton(QWidget *Parent) : QPushButton(Parent)
    {
        connect(this, &QPushButton::clicked, this, [this] { Raise(OnClick, this); });
    }
    QString Text() const { return text(); }
    void SetText(const QString &Value) { setText(Value); }
    TNotifyEvent *Event(QByteArrayView Name) override { return Name == "OnClick" ? &OnClick : nullptr; }
    TNotifyEvent OnClick;
};

class TGroupBox : public QGroupBox, public TComponent {
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)
public:
    static constexpr QSize DefaultSize{120, 100};
    explicit TGroupBox(QWidget *Parent) : QGroupBox(Parent) {}
    QString Text() const { return title(); }
    void SetText(const QString &Value) { setTitle(Value); }
    TNotifyEvent *Event(QByteArrayView) override { return nullptr; }
};

class TCheckBox : public QCheckBox, public TComponent {
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(bool IsChecked READ IsChecked WRITE SetIsChecked)
public:
    static constexpr QSize DefaultSize{120, 19};
    explicit TCheckBox(QWidget *Parent) : QCheckBox(Parent)
    {
        connect(this, &QCheckBox::toggled, this, [this] { Raise(OnChange, this); });
    }
    QString Text() const { return text(); }
    void SetText(const QString &Value) { setText(Value); }
    bool IsChecked() const { return isChecked(); }
    void SetIsChecked(bool Value) { setChecked(Value); }
    TNotifyEvent *Event(QByteArrayView Name) override { return Name == "OnChange" ? &OnChange : nullptr; }
    TNotifyEvent OnChange;
};
