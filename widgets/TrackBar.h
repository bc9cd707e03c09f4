#pragma once

#include "Component.h"

#include <QWidget>

class QInputEvent;
class QStyleOptionSlider;

// A horizontal slider with a continuous single-precision value: positions between whole
// numbers are kept, not snapped. The value always stays within Min..Max.
class TTrackBar : public QWidget, public TComponent {
    Q_OBJECT
    Q_PROPERTY(float Min READ Min WRITE SetMin)
    Q_PROPERTY(float Max READ Max WRITE SetMax)
    Q_PROPERTY(float Value READ Value WRITE SetValue)
public:
    static constexpr QSize DefaultSize{100, 20};
    explicit TTrackBar(QWidget *Parent);

    float Min() const { return FMin; }
    void SetMin(float Value);
    float Max() const { return FMax; }
    void SetMax(float Value);
    float Value() const { return FValue; }
    // Clamped to Min..Max; OnChange follows every real change. NaN is ignored.
    void SetValue(float Value);

    TNotifyEvent *Event(QByteArrayView Name) override { return Name == "OnChange" ? &OnChange : nullptr; }
    TNotifyEvent OnChange;

    QSize sizeHint() const override;

signals:
    // After OnChange, for every real change of Value.
    void ValueChanged();
    // A drag runs from the press to its end; one key press or wheel turn is a step. The changes
    // within either come from one action of the user's (the undo history makes one step of it).
    // A step ends with its event's timestamp (milliseconds of the window system's clock; 0 for
    // an event that carries none).
    void DragStarted();
    void DragFinished();
    void StepStarted();
    void StepFinished(quint64 Timestamp);

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *Event) override;
    void mouseMoveEvent(QMouseEvent *Event) override;
    void mouseReleaseEvent(QMouseEvent *Event) override;
    void keyPressEvent(QKeyEvent *Event) override;
    void wheelEvent(QWheelEvent *Event) override;
    void focusOutEvent(QFocusEvent *Event) override;
    void hideEvent(QHideEvent *Event) override;

private:
    void InitStyleOption(QStyleOptionSlider &Option) const;
    // The value whose thumb has its left edge at x.
    float ValueAtThumbLeft(qreal X) const;
    // A key press or wheel turn moves the value to Value.
    void StepTo(float Value, const QInputEvent &Event);
    // Every way a drag ends comes through here.
    void EndDrag();

    float FMin = 0;
    float FMax = 100;
    float FValue = 0;
    bool FDragging = false;
    qreal FGrabOffset = 0;   // where in the thumb the drag holds it
    double FWheelSteps = 0;  // scrolled but not yet moved: touchpads scroll in fractions of a notch
};
