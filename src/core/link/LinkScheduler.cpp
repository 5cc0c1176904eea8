#include "core/link/LinkScheduler.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <utility>

#include "core/Device.h"
#include "core/common/Trace.h"
#include "core/link/LinkCommand.h"
#include "core/link/LinkFrame.h"
#include "core/link/Transport.h"

namespace dsptuner {
namespace {

// The scheduler whose turn the calling thread runs in, if any: its own sends are the job's.
thread_local const LinkScheduler* t_turnOf = nullptr;

using Clock = std::chrono::steady_clock;

bool IsStrict(LinkJob job) {
    return job != LinkJob::ModeLoad && job != LinkJob::ModeStore;
}

// The messages that are edits: what pages and dialogs write while the user works.
bool IsEdit(uint8_t command) {
    return Is(command, LinkCommand::SetParam) || Is(command, LinkCommand::EqWrite) ||
           Is(command, LinkCommand::SettingsWrite);
}

}  // namespace

const char* DescribeLinkJob(LinkJob job) {
    switch (job) {
        case LinkJob::ReadAll:
            return "reading the processor";
        case LinkJob::WriteAll:
            return "writing the processor";
        case LinkJob::Identity:
            return "asking the processor who it is";
        case LinkJob::ModeLoad:
            return "loading a mode";
        case LinkJob::ModeStore:
            return "storing a mode";
        case LinkJob::Backup:
            return "the backup";
        case LinkJob::Restore:
            return "the restore";
        case LinkJob::RemoteTable:
            return "the remote key transfer";
        case LinkJob::ZwaveRead:
            return "reading the home-automation memory";
        case LinkJob::ZwaveReset:
            return "resetting the home-automation controller";
        case LinkJob::ZwaveScene:
            return "running a scene";
        case LinkJob::Request:
            return "a request to the processor";
    }
    return "a transfer";
}

LinkScheduler::Turn::Turn(Turn&& other) noexcept
    : m_scheduler(std::exchange(other.m_scheduler, nullptr)),
      m_previousMark(other.m_previousMark) {}

LinkScheduler::Turn& LinkScheduler::Turn::operator=(Turn&& other) noexcept {
    if (this != &other) {
        release();
        m_scheduler = std::exchange(other.m_scheduler, nullptr);
        m_previousMark = other.m_previousMark;
    }
    return *this;
}

void LinkScheduler::Turn::release() {
    if (LinkScheduler* scheduler = std::exchange(m_scheduler, nullptr)) {
        t_turnOf = m_previousMark;
        scheduler->end();
    }
}

LinkScheduler::Turn LinkScheduler::take(LinkJob job, std::chrono::milliseconds wait,
                                        const std::atomic<bool>* cancel) {
    const bool strict = IsStrict(job);
    bool first = false;
    {
        std::unique_lock lock(m_mutex);
        const bool nested = m_depth > 0 && (t_turnOf == this || m_nestable);
        if (!nested) {
            // A link still being settled (held edits going out) is not free yet either.
            const auto deadline = Clock::now() + wait;
            constexpr auto kStep = std::chrono::milliseconds(20);
            while (m_depth > 0 || m_settling) {
                const auto now = Clock::now();
                if (now >= deadline || (cancel != nullptr && cancel->load())) {
                    Trace("LinkScheduler: %s refused, %s is running\n", DescribeLinkJob(job),
                          DescribeLinkJob(m_job));
                    return {};
                }
                m_cv.wait_for(lock, std::min<Clock::duration>(deadline - now, kStep));
            }
            m_job = job;
            m_nestable = false;
            first = true;
        }
        ++m_depth;
        if (job == LinkJob::ReadAll) {
            m_reloadUntil.reset();  // the read-all a mode load waited for is under way
        }
    }
    Turn turn;
    turn.m_scheduler = this;
    turn.m_previousMark = t_turnOf;
    t_turnOf = this;

    if (first) {
        m_device.statusPollAllowed = false;
    }
    if (strict && m_device.queuedMode) {
        // Strictly request, answer, request from here on: edits already queued go out and are
        // answered first. Asked once more after the switch, for one queued in the moment between.
        Transport* transport = m_device.transport();
        if (transport != nullptr && !transport->waitQueueDrained(kDrainWait)) {
            Trace("LinkScheduler: queued edits still unanswered after %lld ms\n",
                  static_cast<long long>(kDrainWait.count()));
        }
        m_device.queuedMode = false;
        if (transport != nullptr) {
            transport->waitQueueDrained(kDrainWait);
        }
    }
    return turn;
}

void LinkScheduler::admitNested() {
    std::lock_guard lock(m_mutex);
    if (m_depth > 0) {
        m_nestable = true;
    }
}

bool LinkScheduler::reloadExpired(Clock::time_point now) const {
    return m_reloadUntil && now >= *m_reloadUntil;
}

bool LinkScheduler::busyLocked(Clock::time_point now) const {
    return m_depth > 0 || (m_reloadUntil && now < *m_reloadUntil);
}

bool LinkScheduler::busy() const {
    std::lock_guard lock(m_mutex);
    return busyLocked(Clock::now());
}

std::optional<LinkJob> LinkScheduler::running() const {
    std::lock_guard lock(m_mutex);
    if (m_depth > 0) {
        return m_job;
    }
    if (m_reloadUntil && Clock::now() < *m_reloadUntil) {
        return LinkJob::ModeLoad;
    }
    return std::nullopt;
}

std::string LinkScheduler::busyMessage() const {
    const std::optional<LinkJob> job = running();
    return std::string(job ? DescribeLinkJob(*job) : "another transfer") +
           " is still running; try again when it has finished";
}

bool LinkScheduler::onJobThread() const {
    return t_turnOf == this;
}

void LinkScheduler::end() {
    {
        std::lock_guard lock(m_mutex);
        if (--m_depth > 0) {
            return;
        }
        m_nestable = false;
        if (m_job == LinkJob::ModeLoad && m_reloadUntil && !reloadExpired(Clock::now())) {
            // A mode load's answer is on its way: the read-all it starts settles the link.
            m_cv.notify_all();
            return;
        }
        m_reloadUntil.reset();
        m_settling = true;
    }
    settle();
}

void LinkScheduler::settle() {
    m_device.queuedMode = true;
    Transport* transport = m_device.transport();
    m_device.statusPollAllowed = transport != nullptr && transport->isConnected();
    // Newer edits keep being held behind these while they go out, so none overtakes an older
    // value for the same address. They go straight to the transport: through the send
    // primitives they would only be held again.
    for (;;) {
        while (auto edit = m_held.takeFront()) {
            if (transport == nullptr || !transport->isConnected() ||
                transport->sendMessage(edit->data() + 1, edit->length - 1, true,
                                       kChannelProcessor) <= 0) {
                Trace("LinkScheduler: a held edit found no link\n");
            }
        }
        std::lock_guard lock(m_mutex);
        if (m_held.empty()) {
            m_settling = false;
            break;
        }
    }
    m_cv.notify_all();
}

bool LinkScheduler::hold(const uint8_t* message, size_t length) {
    if (message == nullptr || length == 0 || !IsEdit(message[0]) || t_turnOf == this) {
        return false;
    }
    bool settleNow = false;
    {
        std::lock_guard lock(m_mutex);
        const auto now = Clock::now();
        if (m_depth == 0 && !m_settling && reloadExpired(now)) {
            // The mode load's answer never came: the link is the user's again.
            m_reloadUntil.reset();
            m_settling = true;
            settleNow = true;
        } else if (!busyLocked(now) && !m_settling) {
            return false;
        }
        std::array<uint8_t, kMaxLinkMessage + 1> payload{};
        payload[0] = kChannelProcessor;
        const size_t n = std::min(length, kMaxLinkMessage);
        std::memcpy(payload.data() + 1, message, n);
        m_held.enqueue(payload.data(), n + 1, m_device.coalescing);
    }
    if (settleNow) {
        settle();
    }
    return true;
}

size_t LinkScheduler::heldCount() const {
    return m_held.size();
}

std::vector<QueuedPayload> LinkScheduler::held() const {
    return m_held.snapshot();
}

void LinkScheduler::expectReload() {
    std::lock_guard lock(m_mutex);
    m_reloadUntil = Clock::now() + m_reloadWait.load();
}

void LinkScheduler::tick() {
    {
        std::lock_guard lock(m_mutex);
        if (m_depth > 0 || m_settling || !reloadExpired(Clock::now())) {
            return;
        }
        m_reloadUntil.reset();
        m_settling = true;
    }
    settle();
}

void LinkScheduler::applyImage(DeviceMirrors& mirrors,
                               const std::array<uint8_t, kDeviceImageSize>& image) const {
    ParamModel& model = mirrors.model;
    model.image = image;
    std::optional<int> pitch;
    for (const QueuedPayload& edit : m_held.snapshot()) {
        const uint8_t* m = edit.data() + 1;
        const size_t length = edit.length - 1;
        if (Is(m[0], LinkCommand::SetParam) && length >= 5) {
            const size_t bytes = std::min<size_t>(size_t{m[4]} * 4, length - 5);
            const std::span<const uint8_t> values(m + 5, bytes);
            if (m[2] == 4 && m[3] == 21 && bytes >= 4) {
                pitch = m[5 + 3] - 5;  // the pitch is written raw and kept outside the image
            } else {
                StoreParamRaw(model, m[2], m[3], values);
            }
        } else if (Is(m[0], LinkCommand::EqWrite) && length >= 4) {
            // The EQ memory is mirrored at the start of the image; ApplyDeviceImage takes the
            // mirrored part from the image, the rest stays in the EqImage.
            const size_t address = size_t{m[1]} << 8 | m[2];
            const size_t n = std::min<size_t>(m[3], length - 4);
            if (address < kEqImageSize) {
                const size_t fit = std::min(n, kEqImageSize - address);
                std::memcpy(model.eq.data() + address, m + 4, fit);
                std::memcpy(model.image.data() + address, m + 4, fit);
            }
        } else if (Is(m[0], LinkCommand::SettingsWrite) && length >= 1 + kDeviceSettingsSize) {
            std::memcpy(mirrors.settings.data(), m + 1, kDeviceSettingsSize);
        }
    }
    ApplyDeviceImage(model);
    if (pitch) {
        model.pitchPosition = std::clamp(*pitch, -5, 5);
    }
}

}  // namespace dsptuner
