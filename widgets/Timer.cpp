#include "Timer.h"

#include "Application.h"

TTimer::TTimer(QObject *Parent)
    : QObject(Parent)
{
    // A coarse timer may fire up to 5 % early or late; this timer promises millisecond accuracy.
    FTimer.setTimerType(Qt::PreciseTimer);
    connect(&FTimer, &QTimer::timeout, this, [this] {
        if (FEnabled && FInterval > 0)
            Raise(OnTimer, this);
    });
    Restart();
}

void TTimer::SetInterval(int Value)
{
    FInterval = qMax(0, Value);
    Restart();
}

void TTimer::SetEnabled(bool Value)
{
    if (Value == FEnabled)
        return;
    FEnabled = Value;
    Restart();
}

void TTimer::Restart()
{
    if (FEnabled && FInterval > 0)
        FTimer.start(FInterval);
    else
        FTimer.stop();
}
