#pragma once

// Delivers the core's numbered events to the user-interface thread.
//
// Both `post` and `send` queue the event and return at once. `send` deliberately does not block:
// the receive thread calls it, and the user-interface thread joins that thread when it closes a
// link, so a blocking hand-over would deadlock exactly at shutdown or at a device removal. The
// events that are "sent" (1001, a learned remote key) need no answer, so queuing loses nothing.
//
// Lifetime: create the sink before any link opens and destroy it after every link thread has been
// joined. `close()` makes later calls drop their events; it is safe to call from any thread while
// other threads post.

#include <QObject>
#include <atomic>
#include <functional>

#include "core/common/Events.h"

namespace dsptuner {

class QtEventSink : public QObject, public EventSink {
    Q_OBJECT
public:
    explicit QtEventSink(QObject* parent = nullptr) : QObject(parent) {}
    ~QtEventSink() override { close(); }

    void post(Event event, int w, int l) override;
    void send(Event event, int w, int l) override { post(event, w, l); }

    // Stops delivery; events already queued are dropped when they arrive.
    void close() { m_closed.store(true); }
    bool closed() const { return m_closed.load(); }

signals:
    // Emitted on the thread of this object (the user-interface thread).
    void eventArrived(dsptuner::Event event, int w, int l);

private:
    std::atomic<bool> m_closed{false};
};

}  // namespace dsptuner
