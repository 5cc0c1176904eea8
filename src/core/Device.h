#pragma once

// One processor as the PC sees it: the mirrors of its memories, its identity, the link flags and
// the reply event. The application creates one; tests create as many as they need.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "core/common/AutoResetEvent.h"
#include "core/common/Events.h"
#include "core/link/LinkScheduler.h"
#include "core/model/DeviceImage.h"
#include "core/model/EditHistory.h"
#include "core/model/Outputs.h"

namespace dsptuner {

class Transport;

inline constexpr size_t kStatusBlockSize = 30;
inline constexpr size_t kRemoteKeyTableSize = 30;
inline constexpr int kLearnableRemoteKeys = 25;  // table bytes 1..25 hold learned codes
inline constexpr size_t kDeviceSettingsSize = 14;
inline constexpr size_t kModuleNameSize = 32;
inline constexpr size_t kVersionTextSize = 11;

struct Identity {
    std::array<char, kModuleNameSize> moduleName{};
    std::array<char, kVersionTextSize> mcuVersion{};
    std::array<char, kVersionTextSize> dspVersion{};
    int commVersion = 17;
};

// Everything the receive thread writes and other threads read. Guarded by Device::mirrorMutex.
struct DeviceMirrors {
    ParamModel model;  // DeviceImage, EqImage and the model values derived from them
    std::array<uint8_t, kStatusBlockSize> statusBlock{};
    std::array<uint8_t, kRemoteKeyTableSize> remoteKeys{};
    // Whether remoteKeys holds a whole table: from a full reply 98, a file or an archive. A
    // short reply leaves it false, and the table is then never written back (command 99 would
    // put zeros where the processor's own codes were).
    bool remoteKeysComplete = false;
    std::array<uint8_t, kDeviceSettingsSize> settings{};      // as edited
    std::array<uint8_t, kDeviceSettingsSize> settingsRead{};  // as last read from the processor
    Identity identity;
    // Which stereo pairs of outputs move together. The application loads them from its settings
    // and stores them back when the user changes them; every output write follows these.
    PairLinkFlags pairLinks;
};

// Hooks that later layers fill in. They run on the receive thread and must not block on the UI.
struct DeviceHooks {
    // Reply 5 or 6: the processor switched its working memory; read it all back.
    std::function<void()> startDelayedReadAll;
    // Reply 18: a Z-Wave Serial API frame from the controller (message[1] == 18).
    std::function<void(const uint8_t* message, size_t length)> zwaveFrame;
    // Reply 20: home-automation memory data (message[1] == 20).
    std::function<void(const uint8_t* message, size_t length)> zwaveData;
    // Reply 48 (DeviceImage data, message[1] == 48). When set, the data go here and never
    // straight into the image: the synchronisation engine collects a read-all's blocks in its own
    // buffer and applies them only when all arrived, so neither a failed read-all nor a reply
    // arriving after one can leave the image half old, half new.
    std::function<void(const uint8_t* message, size_t length)> imageData;
    // Every message, after the dispatcher has handled it and before the reply event is
    // signalled, so a waiting transfer sees its effect once it wakes.
    std::function<void(const uint8_t* message, size_t length)> observer;
};

class Device {
public:
    explicit Device(EventSink* events = nullptr) : m_events(events) {}
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Mirrors: take the lock for every access, from any thread.
    mutable std::mutex mirrorMutex;
    DeviceMirrors mirrors;

    template <class F>
    auto withMirrors(F&& f) {
        std::lock_guard lock(mirrorMutex);
        return f(mirrors);
    }

    // Written by the dispatcher and the mode operations, read anywhere.
    std::atomic<int> currentMode{0};
    std::atomic<bool> parametersChanged{false};
    std::atomic<bool> parameterErrorShown{false};
    std::atomic<bool> statusPollAllowed{false};

    // Link flags shared by the transports. Only the scheduler switches queuedMode and
    // statusPollAllowed while a link is open (the transports clear polling when theirs closes).
    std::atomic<bool> queuedMode{true};  // edits go through the coalescing queue
    std::atomic<bool> coalescing{true};  // a queued edit replaces a waiting one with the same key
    std::atomic<bool> tcpMode{false};    // the active transport is TCP

    // Signalled after every received message; waiting sends pace on it.
    AutoResetEvent replyEvent{true};

    DeviceHooks hooks;

    // The one owner of the link's state: transfers take turns here, edits made meanwhile are
    // held. Declared after the flags it sets.
    LinkScheduler scheduler{*this};

    // The user's edits, for undo and redo; the write operations record into it.
    EditHistory history;

    void setEvents(EventSink* events) { m_events.store(events); }
    void post(Event event, int w = 0, int l = 0) {
        if (EventSink* sink = m_events.load()) {
            sink->post(event, w, l);
        }
    }

    // The active transport, or none. The transports themselves live for the whole run.
    void setTransport(Transport* transport) { m_transport.store(transport); }
    Transport* transport() const { return m_transport.load(); }

private:
    std::atomic<EventSink*> m_events;
    std::atomic<Transport*> m_transport{nullptr};
};

}  // namespace dsptuner
