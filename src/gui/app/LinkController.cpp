#include "gui/app/LinkController.h"

#include <QFile>
#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>

#include "core/common/Trace.h"
#include "core/link/HidapiBackend.h"
#include "core/link/LinkFrame.h"
#include "core/model/Identity.h"
#include "core/model/Machine.h"
#include "core/model/ModeFile.h"
#include "core/model/Modes.h"
#include "core/model/ParamWrites.h"

namespace dsptuner {

namespace {

constexpr int kDefaultCeiling = 99;
constexpr size_t kMicCeilingByte = 5;
constexpr size_t kMusicCeilingByte = 6;
// Quiet time after the new host's first data in which a busy notice would still arrive.
constexpr auto kNewHostSettleTime = std::chrono::milliseconds(60);
constexpr auto kNewHostPollStep = std::chrono::milliseconds(10);
// Status block bytes that carry the converter codes: MIC, Music, CH12, CH34, CH56, CH78.
constexpr std::array<size_t, 6> kHardwareCodeBytes = {16, 17, 18, 19, 20, 22};

template <size_t N>
QString TextField(const std::array<char, N>& field) {
    const size_t length = strnlen(field.data(), N);
    return QString::fromLatin1(field.data(), static_cast<qsizetype>(length));
}

std::string LocalPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

}  // namespace

LinkController::LinkController(EventSink& events, std::unique_ptr<HidBackend> backend,
                               LinkControllerOptions options, QObject* parent)
    : QObject(parent),
      m_events(events),
      m_device(this),
      m_backend(backend ? std::move(backend) : std::make_unique<HidapiBackend>()),
      m_options(std::move(options)),
      m_tcpLinks{std::make_unique<TcpTransport>(m_device, m_options.tcp),
                 std::make_unique<TcpTransport>(m_device, m_options.tcp)},
      m_tcp(m_tcpLinks[0].get()),
      m_usb(m_device, *m_backend, m_options.usb),
      m_sync(m_device, m_options.sync) {
    HotplugMonitor::Callback report = [this](const HotplugEvent& event) {
        // Monitor thread: hand the report to the user-interface thread and return.
        const QString path = QString::fromStdString(event.path);
        const bool arrived = event.action == HotplugEvent::Action::Arrived;
        const bool processor =
            (event.vendorId == kProcessorVendorId && event.productId == kProcessorProductId) ||
            (event.vendorId == 0 && event.productId == 0);
        QMetaObject::invokeMethod(
            this,
            [this, path, arrived, processor] {
                if (m_shutDown) {
                    return;
                }
                if (!arrived) {
                    emit usbRemoved(path);
                } else if (processor) {
                    emit usbArrived(path);
                }
            },
            Qt::QueuedConnection);
    };
    m_hotplug = m_options.makeHotplug ? m_options.makeHotplug(std::move(report))
                                      : std::make_unique<HotplugMonitor>(std::move(report));
    m_hotplugWatch = new QTimer(this);
    m_hotplugWatch->setInterval(std::max(m_options.hotplugCheckMs, 10));
    connect(m_hotplugWatch, &QTimer::timeout, this, [this] {
        if (!m_shutDown && !m_hotplug->running()) {
            Trace("LinkController: the hot-plug monitor ended; starting it again\n");
            m_hotplug->start();
        }
    });
    ResetIdentity(m_device);
}

LinkController::~LinkController() {
    shutdown();
}

bool LinkController::startHotplug() {
    if (!m_hotplug->start()) {
        return false;  // no monitor on this system: nothing to watch over
    }
    m_hotplugWatch->start();
    return true;
}

void LinkController::shutdown() {
    if (m_shutDown) {
        return;
    }
    m_shutDown = true;
    m_closedOnRequest = true;
    m_stopping = true;
    m_switchCv.notify_all();
    m_hotplugWatch->stop();
    m_hotplug->stop();
    if (m_connectThread.joinable()) {
        m_connectThread.join();  // bounded by the connect time-out and the answer wait
    }
    for (auto& link : m_tcpLinks) {
        link->Disconnect(false);
    }
    m_usb.Disconnect(false);
    m_sync.stop();
}

// ---- events ----

void LinkController::post(Event event, int w, int l) {
    if (event == Event::HostBusy && m_switchPending) {
        // The working link has been serving us; the busy host is the one being tried.
        {
            std::lock_guard lock(m_switchMutex);
            m_switchBusy = true;
        }
        m_switchCv.notify_all();
        return;
    }
    m_events.post(event, w, l);
}

void LinkController::send(Event event, int w, int l) {
    m_events.send(event, w, l);
}

// ---- link ----

bool LinkController::isTcpLink(const Transport* transport) const {
    return transport != nullptr &&
           (transport == m_tcpLinks[0].get() || transport == m_tcpLinks[1].get());
}

TcpTransport* LinkController::spareTcp() const {
    return m_tcp == m_tcpLinks[0].get() ? m_tcpLinks[1].get() : m_tcpLinks[0].get();
}

bool LinkController::isConnected() const {
    return m_tcpLinks[0]->isConnected() || m_tcpLinks[1]->isConnected() || m_usb.isConnected();
}

LinkKind LinkController::linkKind() const {
    const Transport* active = m_device.transport();
    if (isTcpLink(active) && active->isConnected()) {
        return LinkKind::Tcp;
    }
    if (m_usb.isConnected()) {
        return LinkKind::Usb;
    }
    return m_tcpLinks[0]->isConnected() || m_tcpLinks[1]->isConnected() ? LinkKind::Tcp
                                                                        : LinkKind::None;
}

QString LinkController::linkTarget() const {
    if (linkKind() != LinkKind::Tcp || m_tcpAddress.isEmpty()) {
        return QString();
    }
    return QStringLiteral("%1:%2").arg(m_tcpAddress).arg(m_tcpPort);
}

bool LinkController::openUsb() {
    if (m_shutDown) {
        return false;
    }
    if (m_usb.isConnected()) {
        return true;
    }
    if (isConnected()) {
        return false;  // one link at a time: a TCP link stays
    }
    const UsbConnectResult result = m_usb.Connect();
    if (result.ok()) {
        m_device.tcpMode = false;
        m_closedOnRequest = false;
        return true;
    }
    if (result.status == UsbConnectStatus::PermissionDenied ||
        result.status == UsbConnectStatus::OpenFailed) {
        const QString key = QStringLiteral("%1|%2")
                                .arg(static_cast<int>(result.status))
                                .arg(QString::fromStdString(result.devicePath));
        if (!m_reportedUsbProblems.contains(key)) {
            m_reportedUsbProblems.insert(key);
            emit usbOpenProblem(QString::fromStdString(UsbConnectMessage(result, 0)),
                                QString::fromStdString(UsbConnectMessage(result, 1)));
        }
    }
    return false;
}

bool LinkController::openFirstLink() {
    if (m_options.startupTcpAddress.isEmpty()) {
        return openUsb();
    }
    if (m_shutDown || isConnected() || m_connecting) {
        return false;
    }
    // Only used for a host on this machine, so the bounded connect returns at once.
    const ConnectResult result = m_tcp->Connect(m_options.startupTcpAddress.toStdString(),
                                                static_cast<uint16_t>(m_options.startupTcpPort));
    if (result.connected) {
        m_device.tcpMode = true;
        m_closedOnRequest = false;
        m_tcpAddress = m_options.startupTcpAddress;
        m_tcpPort = m_options.startupTcpPort;
    }
    return result.connected;
}

QString LinkController::usbDevicePath() const {
    return QString::fromStdString(m_usb.devicePath());
}

void LinkController::connectTcp(const QString& address, int port, std::function<void(int)> done) {
    auto answerLater = [this](std::function<void(int)> callback, int code) {
        QTimer::singleShot(0, this, [callback = std::move(callback), code] { callback(code); });
    };
    if (m_shutDown || m_connecting) {
        answerLater(std::move(done), EBUSY);
        return;
    }
    if (port < 1 || port > 65535) {
        answerLater(std::move(done), EINVAL);
        return;
    }
    if (m_connectThread.joinable()) {
        m_connectThread.join();  // the previous attempt has reported already
    }
    TcpTransport* target = m_tcp;
    Transport* keep = nullptr;  // the working link, kept until the new host has answered
    if (m_tcp->isConnected()) {
        if (address == m_tcpAddress && port == m_tcpPort) {
            // Already served by this host, which takes one client at a time: a second
            // connection could only be refused. The link stays and is read again.
            answerLater(std::move(done), 1);
            return;
        }
        target = spareTcp();
        keep = m_tcp;
    } else if (m_usb.isConnected()) {
        keep = &m_usb;
    }
    {
        std::lock_guard lock(m_switchMutex);
        m_switchBusy = false;
    }
    m_switchPending = keep != nullptr;
    m_connecting = true;
    m_connectTarget = target;
    // The connect runs beside the window, bounded by the connect time-out.
    m_connectThread = std::thread([this, target, keep, address, port, done = std::move(done)]() {
        // A link that ends resets the device's poll permission; the working link keeps its own.
        const bool pollAllowed = m_device.statusPollAllowed.load();
        ConnectResult result = target->Connect(address.toStdString(), static_cast<uint16_t>(port));
        if (result.connected && keep != nullptr) {
            // Edits stay on the working link until the switch. (Connect made the new link the
            // device's transport; an edit in the instant before this goes to the new host.)
            m_device.setTransport(keep);
            // The new host's identity answers land in the mirror; a switch that fails puts
            // back the identity of the processor that keeps serving.
            Identity kept;
            {
                std::lock_guard lock(m_device.mirrorMutex);
                kept = m_device.mirrors.identity;
            }
            m_awaitingNewHost = true;
            const bool answered = newHostAnswered(*target);
            m_awaitingNewHost = false;
            if (!answered) {
                bool busy = false;
                {
                    std::lock_guard lock(m_switchMutex);
                    busy = m_switchBusy;
                }
                const bool silent = !busy && target->isConnected() && !m_stopping;
                target->Disconnect(false);
                m_device.setTransport(keep);
                m_device.statusPollAllowed = pollAllowed && keep->isConnected();
                {
                    std::lock_guard lock(m_device.mirrorMutex);
                    m_device.mirrors.identity = kept;
                }
                result = {false, busy ? kConnectHostBusy : silent ? kConnectNoAnswer : ECONNRESET};
            }
        }
        m_switchPending = false;
        QMetaObject::invokeMethod(
            this,
            [this, result, target, keep, address, port, done] {
                finishConnect(result, target, keep, address, port, done);
            },
            Qt::QueuedConnection);
    });
}

bool LinkController::newHostAnswered(TcpTransport& target) {
    // Only an answer to a request shows that the host serves us: a host that accepted the
    // connection and then stays silent (a hung module, a port that only looks open) must not
    // cost the working link. The identity questions are the ones the read-all asks first.
    const auto start = std::chrono::steady_clock::now();
    for (const uint8_t command : {uint8_t{128}, uint8_t{127}}) {
        const std::array<uint8_t, 2> request = {kChannelProcessor, command};
        target.SendNow(request.data(), request.size());
    }
    std::optional<std::chrono::steady_clock::time_point> answeredAt;
    std::unique_lock lock(m_switchMutex);
    for (;;) {
        if (m_switchBusy || !target.isConnected() || m_stopping) {
            return false;
        }
        const auto now = std::chrono::steady_clock::now();
        if (!answeredAt && target.messagesReceived() > 0) {
            answeredAt = now;
        }
        if (answeredAt && now - *answeredAt >= kNewHostSettleTime) {
            return true;  // it answered and no busy notice followed
        }
        if (!answeredAt && now - start >= m_options.newHostAnswerTime) {
            return false;
        }
        m_switchCv.wait_for(lock, kNewHostPollStep);
    }
}

void LinkController::finishConnect(const ConnectResult& result, TcpTransport* target,
                                   Transport* keep, const QString& address, int port,
                                   const std::function<void(int)>& done) {
    m_connecting = false;
    m_connectTarget = nullptr;
    if (m_shutDown) {
        return;
    }
    if (result.connected) {
        // The new host has answered: only now does the old link go. A USB link goes without
        // notice; a network host is told that we leave.
        if (keep == &m_usb) {
            m_usb.Disconnect(false);
        } else if (keep != nullptr && keep != target) {
            static_cast<TcpTransport*>(keep)->Disconnect(true);
        }
        m_tcp = target;
        m_tcpAddress = address;
        m_tcpPort = port;
        m_device.setTransport(target);
        m_device.tcpMode = true;
        m_closedOnRequest = false;
        done(1);
        return;
    }
    done(result.error != 0 ? result.error : ECONNREFUSED);
}

void LinkController::closeLink(bool notice) {
    m_closedOnRequest = true;
    const Transport* active = m_device.transport();
    const bool tcpActive = isTcpLink(active);
    for (auto& link : m_tcpLinks) {
        // While an attempt is in flight its Connect holds its link; it reports by itself.
        if (m_connecting && link.get() == m_connectTarget) {
            continue;
        }
        link->Disconnect(notice && active == link.get());
    }
    m_usb.Disconnect(notice && !tcpActive);
}

// ---- identity ----

DeviceIdentityText LinkController::identity() const {
    std::lock_guard lock(m_device.mirrorMutex);
    const Identity& id = m_device.mirrors.identity;
    return {TextField(id.moduleName), TextField(id.mcuVersion), TextField(id.dspVersion),
            id.commVersion};
}

IdentityVerdict LinkController::checkIdentity() const {
    std::lock_guard lock(m_device.mirrorMutex);
    const Identity& id = m_device.mirrors.identity;
    if (!IsSupportedModel(id)) {
        return IdentityVerdict::UnsupportedModel;
    }
    return IdentityOk(id) ? IdentityVerdict::Accepted : IdentityVerdict::WrongCommVersion;
}

std::array<int, 6> LinkController::hardwareCodes() const {
    std::lock_guard lock(m_device.mirrorMutex);
    std::array<int, 6> codes{};
    for (size_t i = 0; i < codes.size(); ++i) {
        codes[i] = m_device.mirrors.statusBlock[kHardwareCodeBytes[i]];
    }
    return codes;
}

// ---- values and writes ----

int LinkController::paramValue(int group, int param) const {
    std::lock_guard lock(m_device.mirrorMutex);
    const std::optional<double> value = m_device.mirrors.model.value(group, param);
    return value ? static_cast<int>(std::lround(*value)) : 0;
}

bool LinkController::SetParam(int group, int param, int value) {
    return dsptuner::SetParam(m_device, group, param, value);
}

int LinkController::pitch() const {
    std::lock_guard lock(m_device.mirrorMutex);
    return m_device.mirrors.model.pitchPosition;
}

bool LinkController::writePitch(int position) {
    return SetPitch(m_device, std::clamp(position, -5, 5));
}

int LinkController::ceiling(size_t index) const {
    std::lock_guard lock(m_device.mirrorMutex);
    const auto& read = m_device.mirrors.settingsRead;
    // A block no processor has answered yet is all zeros; a ceiling of 0 from it would pin the
    // volume to 0, so the factory ceiling holds until one has.
    const bool answered = std::any_of(read.begin(), read.end(), [](uint8_t b) { return b != 0; });
    if (!answered || read[index] == 0 || read[index] > kDefaultCeiling) {
        return kDefaultCeiling;
    }
    return read[index];
}

int LinkController::micCeiling() const {
    return ceiling(kMicCeilingByte);
}

int LinkController::musicCeiling() const {
    return ceiling(kMusicCeilingByte);
}

// ---- modes ----

bool LinkController::LoadDeviceMode(int slot) {
    return dsptuner::LoadDeviceMode(m_device, slot);
}

bool LinkController::StoreDeviceMode(int slot) {
    return dsptuner::StoreDeviceMode(m_device, slot);
}

bool LinkController::StoreFileIntoMode(int slot) {
    return dsptuner::StoreFileIntoMode(m_device, slot);
}

// ---- files and synchronisation ----

namespace {
PresetFileResult ToPresetFileResult(const ModeFileResult& result) {
    switch (result.error) {
        case ModeFileError::None:
            return {};
        case ModeFileError::CannotOpen:
            return {PresetFileProblem::CannotOpen, result.systemError};
        case ModeFileError::BadVersion:
            return {PresetFileProblem::WrongVersion, 0};
        case ModeFileError::TooShort:
            return {PresetFileProblem::Damaged, 0};
        case ModeFileError::CannotWrite:
            return {PresetFileProblem::CannotWrite, result.systemError};
    }
    return {PresetFileProblem::CannotWrite, result.systemError};
}
}  // namespace

bool LinkController::loadModeFile(const QString& path) {
    const ModeFileResult result = ReadModeFile(m_device, LocalPath(path));
    m_lastPresetFile = ToPresetFileResult(result);
    if (!result.ok()) {
        Trace("%s\n", DescribeModeFileError(result, LocalPath(path)).c_str());
    }
    return result.ok();
}

bool LinkController::saveModeFile(const QString& path) {
    const ModeFileResult result = WriteModeFile(m_device, LocalPath(path));
    m_lastPresetFile = ToPresetFileResult(result);
    if (!result.ok()) {
        Trace("%s\n", DescribeModeFileError(result, LocalPath(path)).c_str());
    }
    return result.ok();
}

bool LinkController::startReadAll() {
    return !m_shutDown && isConnected() && m_sync.startReadAll();
}

bool LinkController::startWriteAll() {
    return !m_shutDown && isConnected() && m_sync.startWriteAll();
}

void LinkController::pollStatus() {
    // Edits held for a mode load whose answer never came go out now.
    m_device.scheduler.tick();
    // Outside queued mode a send waits for the processor; RequestStatus then sends nothing, so
    // the poll never holds the window.
    if (isConnected()) {
        RequestStatus(m_device);
    }
}

bool LinkController::machineReset() {
    return ResetMachine(m_device);
}

}  // namespace dsptuner
