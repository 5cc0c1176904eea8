#pragma once

// One PC side (Device, transport, SyncEngine) wired to one simulated processor, over loopback TCP
// or over the in-process HID backend, for the link and synchronisation tests.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/Device.h"
#include "core/link/TcpTransport.h"
#include "core/link/UsbTransport.h"
#include "core/model/SyncEngine.h"
#include "sim/InProcessHidBackend.h"
#include "sim/SimProcessor.h"
#include "sim/SimTcpHost.h"
#include "support/Recorders.h"

namespace synctest {

using namespace dsptuner;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

enum class LinkKind { Tcp, Usb };

inline const char* LinkName(LinkKind kind) {
    return kind == LinkKind::Tcp ? "Tcp" : "Usb";
}

// Polls `done` until it holds or the time-out passes.
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

struct RigOptions {
    sim::SimProcessorOptions processor = [] {
        sim::SimProcessorOptions o;
        o.learnDelay = 0ms;  // remote keys only when a test presses them
        return o;
    }();
    sim::SimHostOptions host = [] {
        sim::SimHostOptions o;
        o.port = 0;
        return o;
    }();
    TcpOptions tcp;
    UsbOptions usb;
    SyncEngine::Timing timing;
    std::chrono::milliseconds usbLatency{0};
};

class Rig {
public:
    explicit Rig(LinkKind kind, RigOptions options = {})
        : kind(kind), processor(options.processor), device(&events) {
        if (kind == LinkKind::Tcp) {
            host = std::make_unique<sim::SimTcpHost>(processor, options.host);
            std::string error;
            EXPECT_TRUE(host->start(&error)) << error;
            tcp = std::make_unique<TcpTransport>(device, options.tcp);
        } else {
            hid = std::make_unique<sim::InProcessHidBackend>(processor);
            hid->setLatency(options.usbLatency);
            usb = std::make_unique<UsbTransport>(device, *hid, options.usb);
        }
        engine = std::make_unique<SyncEngine>(device, options.timing);
    }

    ~Rig() {
        engine.reset();
        disconnect(false);
        tcp.reset();
        usb.reset();
        if (host) {
            host->stop();
        }
    }

    bool connect() {
        if (tcp) {
            return tcp->Connect("127.0.0.1", host->port()).connected;
        }
        return usb->Connect().ok();
    }
    void disconnect(bool notify) {
        if (tcp) {
            tcp->Disconnect(notify);
        }
        if (usb) {
            usb->Disconnect(notify);
        }
    }
    bool connected() const { return tcp ? tcp->isConnected() : usb->isConnected(); }
    const SendQueue& queue() const { return tcp ? tcp->queue() : usb->queue(); }

    // Connects, runs a read-all and waits for its end; the outcome.
    SyncOutcome connectAndReadAll(std::chrono::milliseconds timeout = 20s) {
        if (!connect()) {
            ADD_FAILURE() << "connect failed";
            return SyncOutcome::None;
        }
        return readAll(timeout);
    }
    SyncOutcome readAll(std::chrono::milliseconds timeout = 20s) {
        return run([this] { return engine->startReadAll(); }, timeout);
    }
    SyncOutcome writeAll(std::chrono::milliseconds timeout = 20s) {
        return run([this] { return engine->startWriteAll(); }, timeout);
    }

    // The 1002 events seen so far, (w, l) each.
    std::vector<test::RecordedEvent> syncEvents() const {
        std::vector<test::RecordedEvent> found;
        for (const auto& e : events.events()) {
            if (e.event == Event::SyncFinished) {
                found.push_back(e);
            }
        }
        return found;
    }

    ParamModel model() const {
        std::lock_guard lock(device.mirrorMutex);
        return device.mirrors.model;
    }
    Identity identity() const {
        std::lock_guard lock(device.mirrorMutex);
        return device.mirrors.identity;
    }

    // Command bytes of the requests the processor received (the host's heartbeat echoes are not
    // requests and never reach it).
    Bytes commands() const { return processor.commandLog(); }

    LinkKind kind;
    sim::SimProcessor processor;
    std::unique_ptr<sim::SimTcpHost> host;
    std::unique_ptr<sim::InProcessHidBackend> hid;
    test::RecordingEventSink events;
    Device device;
    std::unique_ptr<TcpTransport> tcp;
    std::unique_ptr<UsbTransport> usb;
    std::unique_ptr<SyncEngine> engine;

private:
    SyncOutcome run(const std::function<bool()>& start, std::chrono::milliseconds timeout) {
        const size_t before = syncEvents().size();
        if (!start()) {
            ADD_FAILURE() << "the engine did not start";
            return SyncOutcome::None;
        }
        if (!WaitUntil([&] { return syncEvents().size() > before; }, timeout)) {
            ADD_FAILURE() << "no SyncFinished within " << timeout.count() << " ms";
            return SyncOutcome::None;
        }
        return engine->lastOutcome();
    }
};

// The request sequence of a complete read-all: identity, mode, 63 blocks, mode again, settings,
// remote keys.
inline Bytes ReadAllCommands() {
    Bytes expected{128, 127, 129, 126, 7};
    expected.insert(expected.end(), 63, 48);
    expected.push_back(7);  // the mode asked again: the blocks are all one mode's
    expected.push_back(146);
    expected.push_back(98);
    return expected;
}

}  // namespace synctest
