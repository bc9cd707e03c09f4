#pragma once

#include "Component.h"

#include <QObject>
#include <QTimer>

// A periodic timer: it fires every Interval milliseconds while Enabled and Interval > 0; an
// Interval of 0 stops it. Setting a non-zero Interval restarts the period.
class TTimer : public QObject, public TComponent {
    Q_OBJECT
    Q_PROPERTY(int Interval READ Interval WRITE SetInterval)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
public:
    explicit TTimer(QObject *Parent);

    int Interval() const { return FInterval; }
    void SetInterval(int Value);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value);
    bool IsActive() const { return FTimer.isActive(); }

    TNotifyEvent *Event(QByteArrayView Name) override { return Name == "OnTimer" ? &OnTimer : nullptr; }
    TNotifyEvent OnTimer;

private:
    void Restart();

    int FInterval = 1000;
    bool FEnabled = true;
    QTimer FTimer;
};
