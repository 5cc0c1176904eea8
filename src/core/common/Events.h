#pragma once

// The numbered events by which the link and the worker threads tell the user interface that
// something happened. The core never shows a window: it hands an event to the sink and goes on.

namespace dsptuner {

enum class Event : int {
    RemoteKeyLearned = 1001,  // w = key code, l = key index 1..25
    SyncFinished = 1002,      // w = 0 after read-all, 1 after write-all; l = 1 success, 0 failure
    SyncStarted = 1004,  // w = 0 read-all, 1 write-all: a transfer began (also one the processor
                         // caused, such as a mode chosen on its remote), so the dialog can cover it
    HostTimeout = 1003,  // the network host fell silent and the link was closed
    HostBusy = 1007,     // the network host already serves another client
    ParameterError =
        1010,           // the processor refused a parameter: w = error code, l = cmd1 << 8 | cmd2
    ZwaveEvent = 3024,  // w = Z-Wave function id, l = event data
    ZwaveProgress = 3025,  // w = 1 scene (l 0 begins, 1 ends), w = 8 read or reset finished
};

// Implemented by the user interface. Both calls may come from any thread.
class EventSink {
public:
    virtual ~EventSink() = default;
    // Queues the event for the user-interface thread and returns at once.
    virtual void post(Event event, int w, int l) = 0;
    // Delivers the event and returns once it has been handled. The default queues it like post:
    // a receive thread must never block on the user interface while that thread joins it.
    virtual void send(Event event, int w, int l) { post(event, w, l); }
};

}  // namespace dsptuner
