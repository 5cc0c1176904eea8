#pragma once

// The DeviceController of the running application: one Device with its mirrors, the TCP and USB
// transports, the synchronisation engine and the hot-plug monitor, driven from the user-interface
// thread.
//
// Threads: the transports' link threads, the synchronisation worker, the hot-plug monitor and a
// short-lived connect thread run beside the user-interface thread. None of them calls into the
// user interface: events go to the EventSink (queued), hot-plug reports and connect results are
// queued to this object. Every public member is called on the user-interface thread.
//
// Shutdown: `shutdown()` (also run by the destructor) stops the monitor, waits for a connect
// attempt in flight (bounded by the connect time-out), closes both links and stops the
// synchronisation worker. Only after that may the EventSink be closed and destroyed. The exit
// path sends the disconnect notice itself (`closeLink(true)`) before calling it.

#include <QObject>
#include <QSet>
#include <QTimer>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "core/Device.h"
#include "core/common/Events.h"
#include "core/link/HidBackend.h"
#include "core/link/HotplugMonitor.h"
#include "core/link/TcpTransport.h"
#include "core/link/UsbTransport.h"
#include "core/model/SyncEngine.h"
#include "gui/app/DeviceController.h"

namespace dsptuner {

struct LinkControllerOptions {
    TcpOptions tcp;
    UsbOptions usb;
    SyncEngine::Timing sync;
    // When set, the first connection attempt opens this TCP host instead of the USB device
    // (--demo runs the simulated processor on a loopback port).
    QString startupTcpAddress;
    int startupTcpPort = 0;
    // How often the hot-plug monitor is checked; a monitor whose thread ended on its own (its
    // wait failed) is started again, or arrivals would go unnoticed for the rest of the session.
    int hotplugCheckMs = 5000;
    // How long a new host may take to answer the identity requests before the switch to it is
    // given up and the working link stays.
    std::chrono::milliseconds newHostAnswerTime{2000};
    // Makes the hot-plug monitor (tests give one that fails); a plain HotplugMonitor when empty.
    std::function<std::unique_ptr<HotplugMonitor>(HotplugMonitor::Callback)> makeHotplug;
};

class LinkController : public QObject, public DeviceController, private EventSink {
    Q_OBJECT
public:
    // `events` receives the link's events and must outlive every link thread, i.e. stay open
    // until `shutdown()` has returned. `backend` is the HID access (hidapi when null).
    LinkController(EventSink& events, std::unique_ptr<HidBackend> backend,
                   LinkControllerOptions options = {}, QObject* parent = nullptr);
    ~LinkController() override;
    LinkController(const LinkController&) = delete;
    LinkController& operator=(const LinkController&) = delete;

    // Watches for HID interfaces coming and going; the processor's arrival and any removal come
    // as `usbArrived` / `usbRemoved`. False when the system offers no monitor.
    bool startHotplug();
    bool hotplugRunning() const { return m_hotplug->running(); }
    // Ends every thread and closes both links without notice. Safe to call twice.
    void shutdown();

    Device& device() { return m_device; }
    Device* deviceModel() override { return &m_device; }
    SyncEngine& syncEngine() { return m_sync; }
    bool connectAttemptRunning() const { return m_connecting; }
    // A new host has accepted the connection and is being watched for a busy notice, while the
    // working link still carries every edit.
    bool awaitingNewHost() const { return m_awaitingNewHost; }

    // ---- DeviceController ----
    bool isConnected() const override;
    LinkKind linkKind() const override;
    QString linkTarget() const override;
    bool openUsb() override;
    bool openFirstLink() override;
    QString usbDevicePath() const override;
    void connectTcp(const QString& address, int port, std::function<void(int)> done) override;
    void closeLink(bool notice) override;
    bool linkClosedOnRequest() const override { return m_closedOnRequest; }

    DeviceIdentityText identity() const override;
    IdentityVerdict checkIdentity() const override;
    std::array<int, 6> hardwareCodes() const override;

    int paramValue(int group, int param) const override;
    bool SetParam(int group, int param, int value) override;
    int pitch() const override;
    bool writePitch(int pitch) override;
    int micCeiling() const override;
    int musicCeiling() const override;

    int currentMode() const override { return m_device.currentMode.load(); }
    bool parametersChanged() const override { return m_device.parametersChanged.load(); }
    bool LoadDeviceMode(int slot) override;
    bool StoreDeviceMode(int slot) override;
    bool StoreFileIntoMode(int slot) override;

    bool loadModeFile(const QString& path) override;
    bool saveModeFile(const QString& path) override;
    PresetFileResult lastPresetFileResult() const override { return m_lastPresetFile; }
    bool startReadAll() override;
    bool startWriteAll() override;
    void pollStatus() override;
    bool machineReset() override;

signals:
    // The processor's HID interface appeared (or one whose numbers the system no longer knows).
    void usbArrived(const QString& path);
    // A HID interface went away; the view compares the path with `usbDevicePath()`.
    void usbRemoved(const QString& path);
    // The processor is attached but could not be opened (no permission: the udev rule is
    // missing). Told once per device path and reason, both languages.
    void usbOpenProblem(const QString& chinese, const QString& english);

private:
    // EventSink, called from the link and worker threads: forwards every event.
    void post(Event event, int w, int l) override;
    void send(Event event, int w, int l) override;

    void finishConnect(const ConnectResult& result, TcpTransport* target, Transport* keep,
                       const QString& address, int port, const std::function<void(int)>& done);
    // Connect thread: after the new host accepted the connection while `keep` still serves, asks
    // for its identity and waits (bounded) for the answer with no busy notice after it. False
    // when it answered busy, dropped the connection or stayed silent.
    bool newHostAnswered(TcpTransport& target);
    TcpTransport* spareTcp() const;
    bool isTcpLink(const Transport* transport) const;
    int ceiling(size_t index) const;

    EventSink& m_events;
    Device m_device;
    std::unique_ptr<HidBackend> m_backend;
    LinkControllerOptions m_options;
    // Two network links: one serves, the other tries a new address, so the working link stays
    // until the new host has answered.
    std::array<std::unique_ptr<TcpTransport>, 2> m_tcpLinks;
    TcpTransport* m_tcp;   // the serving (or last used) network link; user-interface thread
    QString m_tcpAddress;  // where m_tcp is connected
    int m_tcpPort = 0;
    UsbTransport m_usb;
    SyncEngine m_sync;
    std::unique_ptr<HotplugMonitor> m_hotplug;
    QTimer* m_hotplugWatch = nullptr;  // started once the monitor ran; user-interface thread

    std::thread m_connectThread;  // one TCP connect attempt at a time
    std::atomic<bool> m_connecting{false};
    TcpTransport* m_connectTarget = nullptr;  // the link the attempt in flight opens
    // A switch from a working link waits for the new host: a busy notice in that time belongs
    // to the new host and fails the attempt instead of closing the working link.
    std::mutex m_switchMutex;
    std::condition_variable m_switchCv;
    std::atomic<bool> m_switchPending{false};
    std::atomic<bool> m_awaitingNewHost{false};
    bool m_switchBusy = false;  // guarded by m_switchMutex
    std::atomic<bool> m_stopping{false};
    bool m_shutDown = false;
    bool m_closedOnRequest = true;
    PresetFileResult m_lastPresetFile;
    QSet<QString> m_reportedUsbProblems;
};

}  // namespace dsptuner
