#pragma once

#include <QByteArrayView>

#include <functional>

class QObject;

// Every event handler receives the object that raised the event.
using TObject = QObject;
using TNotifyEvent = std::function<void(TObject *Sender)>;

// Something a layout creates: it names the events a handler may be bound to.
class TComponent {
public:
    virtual ~TComponent() = default;
    // The event called Name ("OnChange", ...), or nullptr if this class has none of that name.
    virtual TNotifyEvent *Event(QByteArrayView Name) = 0;
};
