/*
 * Runs a link to the processor over a USB HID device, with one thread reading reports and one
 * writing queued messages. Connect opens the first matching interface and starts both threads;
 * incoming reports go to Dispatch, while outgoing messages go through the queue in queued mode or
 * straight to writeReport otherwise. The lifecycle lock serialises opening, closing and the path,
 * and the send lock guards the handle against concurrent writes and release. After a read error
 * m_connected stays true but m_readThreadEnd refuses further sends, until Disconnect or
 * DeviceRemoved reaps the link.
 */
#include "core/link/UsbTransport.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "core/Device.h"
#include "core/common/Trace.h"
#include "core/link/Dispatcher.h"
#include "core/link/LinkCommand.h"
#include "core/link/LinkFrame.h"

namespace dsptuner {
namespace {

// Set by both thread procedures on entry and compared in onLinkThread, so that calls arriving from
// a link's own thread do not try to join that thread.
thread_local const UsbTransport* t_linkOfThisThread = nullptr;

// Compares paths without regard to case. The cast to unsigned char is required because tolower is
// undefined for negative char values, which non-ASCII bytes can produce.
bool SamePath(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Language 0 selects Chinese and other values English. A successful connect yields an empty
// string, so there is nothing to show.
std::string UsbConnectMessage(const UsbConnectResult& result, int language) {
    const bool zh = language == 0;
    switch (result.status) {
        case UsbConnectStatus::Connected:
            return {};
        case UsbConnectStatus::AlreadyOpen:
            return zh ? "USB 设备已连接。" : "The USB device is already connected.";
        case UsbConnectStatus::NotFound:
            return zh ? "没有找到 USB 设备。" : "No USB device found.";
        case UsbConnectStatus::PermissionDenied:
            return zh ? "设备 " + result.devicePath +
                            " 已连接，但当前用户无权打开它。请安装 udev 规则 " + kUdevRuleName +
                            "（见 README），然后重新插拔设备。"
                      : "The device " + result.devicePath +
                            " is attached but this user may not open it. Install the udev rule " +
                            kUdevRuleName + " (see README), then unplug and replug the device.";
        case UsbConnectStatus::OpenFailed:
            return zh ? "无法打开 USB 设备 " + result.devicePath + ": " +
                            std::strerror(result.error)
                      : "Cannot open the USB device " + result.devicePath + ": " +
                            std::strerror(result.error);
    }
    return {};
}

UsbTransport::UsbTransport(Device& device, HidBackend& backend, UsbOptions options)
    : m_device(device), m_backend(backend), m_options(options) {}

UsbTransport::~UsbTransport() {
    std::lock_guard lifecycle(m_lifecycleMutex);
    stopAndReap();
}

UsbConnectResult UsbTransport::Connect() {
    if (onLinkThread()) {
        return {UsbConnectStatus::OpenFailed, {}, EDEADLK};
    }
    std::lock_guard lifecycle(m_lifecycleMutex);
    // A link whose read thread ended on an error still counts as open here, so it has to be closed
    // before Connect can succeed again.
    if (m_connected) {
        return {UsbConnectStatus::AlreadyOpen, m_path, 0};
    }
    // A link stopped from its own thread is marked disconnected but its threads are not yet
    // joined. They must be reaped first, because assigning to a std::thread that is still joinable
    // terminates the program.
    stopAndReap();
    m_readThreadEnd = false;
    m_device.replyEvent.set();  // the first waiting send goes out at once

    const std::vector<HidDeviceInfo> interfaces = m_backend.enumerate();
    UsbConnectResult failure{UsbConnectStatus::NotFound, {}, 0};
    Trace("开始枚举usb设备");
    for (size_t i = 0; i < static_cast<size_t>(kMaxHidInterfaces); ++i) {
        if (i >= interfaces.size()) {
            Trace("枚举usb设备出错,usb设备接口可能枚举完成了");
            break;
        }
        Trace("枚举usb设备成功");
        const HidDeviceInfo& info = interfaces[i];
        // The numbers come with the listing, so a foreign device (a keyboard, a mouse) is never
        // opened just to be looked at.
        if (info.vendorId != kProcessorVendorId || info.productId != kProcessorProductId) {
            continue;
        }
        Trace("设备路径:\r\n%s", info.path.c_str());
        Trace("尝试打开通信端口....");
        HidOpenResult opened = m_backend.open(info.path);
        if (!opened.device) {
            Trace("无法打开通信端口。不能读取设备信息!(设备连接可能不正确?)\n");
            // Tell the user the device is there but locked, rather than "nothing found".
            if (failure.status != UsbConnectStatus::PermissionDenied) {
                // A permission failure, once recorded, is kept; other failures are replaced by
                // later ones. If the first interface fails with EIO and the second with EACCES,
                // the result names the second.
                failure = {opened.error == EACCES || opened.error == EPERM
                               ? UsbConnectStatus::PermissionDenied
                               : UsbConnectStatus::OpenFailed,
                           info.path, opened.error};
            }
            continue;
        }
        Trace("打开通信端口成功!\n");
        Trace("正在读取设备的标识...\n");
        {
            std::lock_guard sendLock(m_sendMutex);
            m_hid = std::move(opened.device);
        }
        m_path = info.path;
        Trace("连接目标设备成功!");
        // These flags must be set before the threads start: with m_stop still true from
        // stopAndReap, the read loop would end at once.
        m_stop = false;
        m_awaitingReply = false;
        m_connected = true;
        m_device.setTransport(this);
        m_readThread = std::thread(&UsbTransport::ReadUsbThreadProc, this);
        m_writeThread = std::thread(&UsbTransport::WriteUsbThreadProc, this);
        return {UsbConnectStatus::Connected, m_path, 0};
    }
    Trace("连接目标设备失败，没有找到目标设备");
    if (failure.status == UsbConnectStatus::PermissionDenied) {
        Trace("%s: permission denied; install the udev rule %s\n", failure.devicePath.c_str(),
              kUdevRuleName);
    }
    return failure;
}

void UsbTransport::Disconnect(bool notify) {
    if (onLinkThread()) {
        // A link thread cannot join itself: stop the link and leave the reaping to the owner.
        m_connected = false;
        m_stop = true;
        notifyWake();
        m_queue.wakeAll();
        return;
    }
    std::lock_guard lifecycle(m_lifecycleMutex);
    disconnectLocked(notify);
}

// The caller holds the lifecycle lock. Queued messages are drained before the notice so that it
// goes out after them, and both must precede stopAndReap, which clears the queue and releases the
// handle.
void UsbTransport::disconnectLocked(bool notify) {
    if (m_connected) {
        clearStatusBlock();
        drainQueue();
        if (notify) {
            const uint8_t notice = CommandByte(LinkCommand::Disconnect);
            WriteUsbData(&notice, 1, true);
        }
    }
    stopAndReap();
}

bool UsbTransport::DeviceRemoved(const std::string& path) {
    if (onLinkThread()) {
        return false;
    }
    std::lock_guard lifecycle(m_lifecycleMutex);
    // A read error leaves the link nominally open, so the removal of that device still closes it.
    if (m_path.empty() || !SamePath(path, m_path)) {
        return false;
    }
    disconnectLocked(false);
    return true;
}

// Can block while a Connect or Disconnect is running, including the time Disconnect spends
// draining the queue.
std::string UsbTransport::devicePath() const {
    std::lock_guard lifecycle(m_lifecycleMutex);
    return m_path;
}

void UsbTransport::drainQueue() {
    std::unique_lock lock(m_wakeMutex);
    m_wakeCv.wait_for(lock, m_options.drainTimeout, [this] {
        // An empty queue alone is not enough, since an entry the writer has already taken may
        // still be in progress. A closed link or an ended read thread stops the wait early, as no
        // answers will come.
        return (m_queue.empty() && !m_writerBusy) || !m_connected || m_readThreadEnd;
    });
}

// The caller holds the lifecycle lock. Works on a link that was never opened or is already
// stopped, because joinable() skips absent threads and the remaining steps only reset state.
void UsbTransport::stopAndReap() {
    m_connected = false;
    m_stop = true;
    notifyWake();
    m_queue.wakeAll();
    m_device.replyEvent.set();  // no sender stays blocked on a link that is gone
    // The read thread wakes from its read within readWakeInterval.
    for (std::thread* t : {&m_readThread, &m_writeThread}) {
        if (t->joinable()) {
            t->join();
        }
    }
    {
        // The handle is released after the joins because the read thread uses it without this
        // lock; the lock itself keeps out senders on other threads.
        std::lock_guard sendLock(m_sendMutex);
        m_hid.reset();
    }
    m_path.clear();
    m_queue.clear();
    m_awaitingReply = false;
    m_writerBusy = false;
    clearStatusBlock();
}

void UsbTransport::clearStatusBlock() {
    m_device.withMirrors([](DeviceMirrors& m) { m.statusBlock.fill(0); });
}

bool UsbTransport::onLinkThread() const {
    return t_linkOfThisThread == this;
}

bool UsbTransport::waitQueueDrained(std::chrono::milliseconds timeout) {
    return waitQueueDrainedFor(timeout, m_options.replyTimeout,
                               [this] { return !m_connected || m_readThreadEnd; });
}

// The return value depends on the mode: a queued message reports its own length, a direct one the
// bytes of the report written. Zero means nothing was sent in both.
int UsbTransport::sendMessage(const uint8_t* message, size_t length, bool wait, uint8_t channel) {
    if (!m_connected || message == nullptr || length == 0 || length > kMaxLinkMessage) {
        return 0;
    }
    if (!m_device.queuedMode) {
        return WriteUsbData(message, length, wait);
    }
    if (m_readThreadEnd) {
        Trace("g_bReadThreadEnd == TRUE ,WriteUsbData return \n");
        return 0;
    }
    // The queue keys payloads by a leading channel byte as on TCP; marking Z-Wave frames with
    // the pass-through channel keeps them from ever being merged.
    std::array<uint8_t, kMaxLinkMessage + 1> payload{};
    payload[0] = channel == kChannelZwave || Is(message[0], LinkCommand::ZwaveFrame)
                     ? kChannelZwave
                     : kChannelProcessor;
    std::memcpy(payload.data() + 1, message, length);
    // The added channel byte is not counted in the result: a 3-byte message occupies 4 bytes in
    // the queue and returns 3.
    return m_queue.enqueue(payload.data(), length + 1, m_device.coalescing)
               ? static_cast<int>(length)
               : 0;
}

int UsbTransport::WriteUsbData(const uint8_t* message, size_t length, bool wait) {
    if (!m_connected) {
        return 0;
    }
    if (m_readThreadEnd) {
        Trace("g_bReadThreadEnd == TRUE ,WriteUsbData return \n");
        return 0;
    }
    if (message == nullptr || length == 0 || length > kMaxLinkMessage) {
        return 0;
    }
    // A time-out is traced but does not drop the message; it is sent anyway, so a lost answer
    // delays the next message by at most replyTimeout.
    if (wait && !m_device.replyEvent.wait(m_options.replyTimeout)) {
        Trace("WaitForSingleObject Time Out \r\n ");
    }
    return writeReport(message, length);
}

// Pads the message into a fixed-size report and writes it under the send lock. The link state is
// checked again inside the lock because it may have closed since the caller looked.
int UsbTransport::writeReport(const uint8_t* message, size_t length) {
    std::array<uint8_t, kUsbReportSize> report{};
    if (!EncodeUsbReport({message, length}, report)) {
        return 0;
    }
    int written = 0;
    {
        std::lock_guard sendLock(m_sendMutex);
        if (!m_connected || !m_hid) {
            return 0;
        }
        // A negative result from the device is turned into 0, so callers see failure as "no bytes
        // written". A short write is traced below and its count returned as it is.
        written = std::max(m_hid->write(report.data(), report.size()), 0);
        TraceReportBytes("Write:", report.data() + 1, kUsbReportSize - 2);
    }
    if (written != static_cast<int>(kUsbReportSize)) {
        Trace("usb数据写入出错");
    }
    return written;
}

void UsbTransport::ReadUsbThreadProc() {
    t_linkOfThisThread = this;
    m_readThreadEnd = false;
    Trace("start thread: ReadUsbThreadProc \n");
    const int wakeMs = static_cast<int>(m_options.readWakeInterval.count());
    std::array<uint8_t, kUsbReportSize> report{};
    while (!m_stop) {
        report.fill(0);
        // Read without the send lock, since the call may block for wakeMs and would hold up
        // writers. A result of 0 means no data arrived in that time, and the loop then checks
        // m_stop again.
        const int n = m_hid->read(report.data(), report.size(), wakeMs);
        if (n == 0) {
            continue;
        }
        if (n < 0) {
            // The link stays nominally open; writes are refused until it is closed.
            Trace("Read Usb Error will return !\n");
            m_device.statusPollAllowed = false;
            m_readThreadEnd = true;
            m_device.replyEvent.set();
            notifyWake();
            break;
        }
        {
            // Shares the lock with writeReport so the byte traces of a read and a write do not run
            // at the same time.
            std::lock_guard sendLock(m_sendMutex);
            TraceReportBytes("Read:", report.data() + 1, kUsbReportSize - 1);
        }
        Dispatch(m_device, report.data(), static_cast<size_t>(n));
        // Cleared after Dispatch returns, so a waiter that sees the flag drop finds the report
        // already processed. Whatever report arrives clears it; it is not matched to the request
        // that was sent.
        m_awaitingReply = false;
        notifyWake();
    }
    Trace("End thread: ReadUsbThreadProc \n");
}

// Sends one queue entry per call of the lambda; runPacedWriter decides when to call it, with
// replyTimeout as its limit.
void UsbTransport::WriteUsbThreadProc() {
    t_linkOfThisThread = this;
    runPacedWriter(m_options.replyTimeout, [this] {
        if (m_readThreadEnd) {
            // Nothing will be answered or written again on this handle.
            m_queue.clear();
        } else if (auto entry = m_queue.takeFront()) {
            // Set before the write, because the answer may arrive on the read thread before
            // writeReport returns and setting it afterwards would overwrite the cleared flag.
            m_awaitingReply = PayloadExpectsAnswer(entry->data(), entry->length);
            // Skips the channel byte that sendMessage put in front for the queue; USB reports
            // carry the bare message, so a 4-byte entry sends 3 bytes.
            writeReport(entry->data() + 1, entry->length - 1);
        }
    });
    Trace("End thread: WriteUsbThreadProc \n");
}

}  // namespace dsptuner
