#pragma once

#include "Component.h"

#include <QWidget>

class QInputEvent;
class QStyleOptionSlider;

// A horizontal slider with a continuous single-precision value: positions between whole numbers
// are kept rather than snapped. The value always stays within Min..Max.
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
    // Clamps the value to Min..Max and raises OnChange if the value actually changes. NaN is
    // ignored.
    void SetValue(float Value);

    TNotifyEvent *Event(QByteArrayView Name) override { return Name == "OnChange" ? &OnChange : nullptr; }
    TNotifyEvent OnChange;

    QSize sizeHint() const override;

signals:
    // Emitted after OnChange whenever Value actually changes.
    void ValueChanged();
    // A drag lasts from the mouse press until the drag ends; a single key press or wheel turn is a
    // step. All changes within a drag or a step come from one user action, and the undo history
    // records them as one entry. StepFinished carries the event's timestamp (milliseconds of the
    // window system's clock; 0 for an event without one).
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
    // The value at which the thumb's left edge is at X.
    float ValueAtThumbLeft(qreal X) const;
    // Moves the value to Value as one step caused by a key press or wheel turn.
    void StepTo(float Value, const QInputEvent &Event);
    // Called however a drag ends.
    void EndDrag();

    float FMin = 0;
    float FMax = 100;
    float FValue = 0;
    bool FDragging = false;
    qreal FGrabOffset = 0;   // where within the thumb the mouse grabbed it
    double FWheelSteps = 0;  // wheel scrolling not yet applied: touchpads scroll in fractions of a notch
};
