#include "TrackBar.h"

#include "Application.h"
#include "ValueText.h"

#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleOptionFocusRect>
#include <QStyleOptionSlider>
#include <QStylePainter>

#include <algorithm>
#include <cmath>

// The style draws an integer slider; this many steps position the thumb to the exact device pixel.
static constexpr int StyleSteps = 1 << 20;

namespace {
// The track bar as assistive technologies see it: a slider that reports its continuous value,
// minimum and maximum (Qt's standard slider interface reports whole numbers).
class TTrackBarAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit TTrackBarAccessible(TTrackBar *Bar) : QAccessibleWidget(Bar, QAccessible::Slider) {}

    void *interface_cast(QAccessible::InterfaceType Type) override
    {
        if (Type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(Type);
    }

    // The value as the panel's value label shows it.
    QString text(QAccessible::Text Kind) const override
    {
        return Kind == QAccessible::Value ? FloatToStr(Bar()->Value()) : QAccessibleWidget::text(Kind);
    }

    QVariant currentValue() const override { return Bar()->Value(); }
    void setCurrentValue(const QVariant &Value) override { Bar()->SetValue(Value.toFloat()); }
    QVariant maximumValue() const override { return Bar()->Max(); }
    QVariant minimumValue() const override { return Bar()->Min(); }
    QVariant minimumStepSize() const override { return 0.0f; }   // continuous

private:
    TTrackBar *Bar() const { return static_cast<TTrackBar *>(widget()); }
};

QAccessibleInterface *TrackBarAccessible(const QString &ClassName, QObject *Object)
{
    auto *bar = qobject_cast<TTrackBar *>(Object);
    return bar && ClassName == QLatin1String(TTrackBar::staticMetaObject.className()) ? new TTrackBarAccessible(bar)
                                                                                      : nullptr;
}
} // namespace

TTrackBar::TTrackBar(QWidget *Parent)
    : QWidget(Parent)
{
    [[maybe_unused]] static const bool accessible = (QAccessible::installFactory(&TrackBarAccessible), true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    // Track mouse moves without a button pressed too: such a move ends a drag whose release was
    // delivered elsewhere.
    setMouseTracking(true);
}

void TTrackBar::SetMin(float Value)
{
    FMin = Value;
    FMax = std::max(FMax, FMin);
    SetValue(FValue);
    update();
}

void TTrackBar::SetMax(float Value)
{
    FMax = Value;
    FMin = std::min(FMin, FMax);
    SetValue(FValue);
    update();
}

void TTrackBar::SetValue(float Value)
{
    if (std::isnan(Value))
        return;
    Value = std::clamp(Value, FMin, FMax);
    if (Value == FValue)
        return;
    FValue = Value;
    update();
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, FValue);
        QAccessible::updateAccessibility(&event);
    }
    Raise(OnChange, this);
    emit ValueChanged();
}

QSize TTrackBar::sizeHint() const
{
    return DefaultSize;
}

void TTrackBar::InitStyleOption(QStyleOptionSlider &Option) const
{
    Option.initFrom(this);
    Option.orientation = Qt::Horizontal;
    Option.minimum = 0;
    Option.maximum = StyleSteps;
    const double fraction = FMax > FMin ? (double(FValue) - FMin) / (double(FMax) - FMin) : 0.0;
    Option.sliderPosition = Option.sliderValue = int(std::lround(fraction * StyleSteps));
    Option.singleStep = 1;
    Option.pageStep = StyleSteps / 10;
    Option.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
    if (FDragging) {
        Option.activeSubControls = QStyle::SC_SliderHandle;
        Option.state |= QStyle::State_Sunken;
    }
}

float TTrackBar::ValueAtThumbLeft(qreal X) const
{
    QStyleOptionSlider option;
    InitStyleOption(option);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect thumb = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    const qreal span = groove.width() - thumb.width();
    if (span <= 0)
        return FValue;
    const double fraction = std::clamp((X - groove.x()) / span, 0.0, 1.0);
    return float(FMin + fraction * (double(FMax) - FMin));
}

void TTrackBar::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionSlider option;
    InitStyleOption(option);
    painter.drawComplexControl(QStyle::CC_Slider, option);
    if (hasFocus()) {
        // Styles such as Fusion do not mark a focused slider, so draw a focus frame to show which
        // slider the keys move, whether the focus came from the keyboard or the mouse.
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.state |= QStyle::State_KeyboardFocusChange;
        focus.rect = rect();
        focus.backgroundColor = palette().color(QPalette::Window);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

void TTrackBar::mousePressEvent(QMouseEvent *Event)
{
    if (Event->button() != Qt::LeftButton) {
        Event->ignore();
        return;
    }
    QStyleOptionSlider option;
    InitStyleOption(option);
    const QRect thumb = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    const qreal x = Event->position().x();
    // A press on the thumb drags it from the point where it was grabbed; a press on the track
    // first moves the thumb there, centred under the pointer.
    FGrabOffset = (x >= thumb.left() && x <= thumb.right() + 1) ? x - thumb.left() : thumb.width() / 2.0;
    FDragging = true;
    emit DragStarted();
    SetValue(ValueAtThumbLeft(x - FGrabOffset));
    update();
}

void TTrackBar::mouseMoveEvent(QMouseEvent *Event)
{
    if (!FDragging)
        return;
    // The button release went elsewhere (another program grabbed the pointer, or the window was
    // unmapped), so the drag is over and this move does not move the slider.
    if (!(Event->buttons() & Qt::LeftButton)) {
        EndDrag();
        return;
    }
    SetValue(ValueAtThumbLeft(Event->position().x() - FGrabOffset));
}

void TTrackBar::mouseReleaseEvent(QMouseEvent *Event)
{
    if (!FDragging || Event->button() != Qt::LeftButton)
        return;
    SetValue(ValueAtThumbLeft(Event->position().x() - FGrabOffset));
    EndDrag();
}

// A popup grabs the pointer along with the focus, so the button release will not arrive here.
// (Another window that takes the focus does not grab the pointer, so the release still arrives.)
void TTrackBar::focusOutEvent(QFocusEvent *Event)
{
    if (Event->reason() == Qt::PopupFocusReason)
        EndDrag();
    QWidget::focusOutEvent(Event);
}

// A hidden or unmapped (minimised) slider does not receive the button release either.
void TTrackBar::hideEvent(QHideEvent *Event)
{
    EndDrag();
    QWidget::hideEvent(Event);
}

void TTrackBar::EndDrag()
{
    if (!FDragging)
        return;
    FDragging = false;
    update();
    emit DragFinished();
}

void TTrackBar::keyPressEvent(QKeyEvent *Event)
{
    const float page = (FMax - FMin) / 10;
    switch (Event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down: StepTo(FValue - 1, *Event); break;
    case Qt::Key_Right:
    case Qt::Key_Up: StepTo(FValue + 1, *Event); break;
    case Qt::Key_PageDown: StepTo(FValue - page, *Event); break;
    case Qt::Key_PageUp: StepTo(FValue + page, *Event); break;
    case Qt::Key_Home: StepTo(FMin, *Event); break;
    case Qt::Key_End: StepTo(FMax, *Event); break;
    default: QWidget::keyPressEvent(Event); return;
    }
}

// Handles the wheel as Qt's sliders do: one notch (120) is one step and smaller deltas add up to
// it; the slider follows the wheel's direction (including natural scrolling), and scrolling left
// moves it left. Scrolling towards an end the slider has already reached is passed on to the parent.
void TTrackBar::wheelEvent(QWheelEvent *Event)
{
    const QPoint angle = Event->angleDelta();
    const bool vertical = angle.y() != 0;
    int delta = vertical ? angle.y() : -angle.x();
    if (Event->inverted())
        delta = -delta;
    if (delta == 0) {
        Event->ignore();
        return;
    }
    const double offset = delta / 120.0;
    if (offset * FWheelSteps < 0)   // direction reversed: discard the accumulated fraction
        FWheelSteps = 0;
    FWheelSteps += offset;
    const double steps = std::trunc(FWheelSteps);
    FWheelSteps -= steps;
    const bool towardsRoom = (FWheelSteps + steps > 0 && FValue < FMax) || (FWheelSteps + steps < 0 && FValue > FMin);
    if (!towardsRoom) {
        FWheelSteps = 0;
        Event->ignore();
        return;
    }
    if (steps != 0)
        StepTo(float(FValue + steps), *Event);
}

void TTrackBar::StepTo(float Value, const QInputEvent &Event)
{
    emit StepStarted();
    SetValue(Value);
    emit StepFinished(Event.timestamp());
}
