#pragma once

#include <QByteArrayView>

#include <functional>

class QObject;

// Every event handler receives the object that raised the event.
using TObject = QObject;
using TNotifyEvent = std::function<void(TObject *Sender)>;

// An object a layout creates. It exposes, by name, the events that handlers may be bound to.
class TComponent {
public:
    virtual ~TComponent() = default;
    // The event called Name ("OnChange", ...), or nullptr if this class has no such event.
    virtual TNotifyEvent *Event(QByteArrayView Name) = 0;
};
