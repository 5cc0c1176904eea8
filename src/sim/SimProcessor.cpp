/*
 * Plays the audio processor: takes a message from a link, changes its memories and sends the
 * answer back over the same link. handle() logs the message and passes it to handleLocked(), which
 * hands Z-Wave traffic to its handler and the rest to the command handlers; planned faults can
 * drop, delay or alter answers on the way. A timer thread answers a remote-key learning later
 * through pressKeyLocked(), as if a key had been pressed. One mutex guards memories, log and
 * learning state and stays held while answers are delivered; the command handlers rely on their
 * caller holding it.
 */
#include "sim/SimProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/link/LinkCommand.h"

namespace dsptuner::sim {

namespace {

using Clock = std::chrono::steady_clock;

// Reads a missing byte as 0, so an error answer can echo an argument that a short message lacks.
// Where 0 is also a valid argument, the caller has to check the size itself.
uint8_t At(std::span<const uint8_t> m, size_t i) {
    return i < m.size() ? m[i] : 0;
}

float ReadFloatBe(const uint8_t* p) {
    const uint32_t bits = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

int ClampMode(int mode) {
    return std::clamp(mode, 0, static_cast<int>(kModeCount) - 1);
}

}  // namespace

SimProcessor::SimProcessor(SimProcessorOptions options)
    : m_options(std::move(options)), m_start(Clock::now()) {
    factoryResetLocked();  // not shared yet: no lock needed
    m_factory.fill(m_memory);
    m_slots = m_factory;
    m_timer = std::thread([this] { timerThreadProc(); });
}

SimProcessor::~SimProcessor() {
    {
        std::lock_guard lock(m_mutex);
        // Set under the lock, so the timer thread either sees it before it waits or is already
        // waiting when the notification comes; without the lock the wake-up could fall between its
        // test and its wait, and join() would hang.
        m_stopping = true;
    }
    m_timerWake.notify_all();
    m_timer.join();
}

// Leaves the mode slots alone, which handleReset() restores itself, as well as the log, the
// identity and the planned faults. A running learning ends without an answer.
void SimProcessor::factoryResetLocked() {
    m_memory = FactoryParamMemory();
    m_currentMode = 0;
    m_settings = FactorySettings();
    m_remote.fill(0);
    m_home.fill(0);
    m_learningKey = 0;
    m_learningLink = nullptr;
}

void SimProcessor::handle(SimLink& from, uint8_t channel, std::span<const uint8_t> message) {
    if (message.empty()) {
        return;
    }
    SimLogEntry entry{channel, {message.begin(), message.end()}, Clock::now()};
    {
        std::lock_guard lock(m_mutex);
        // Logged under the same lock as the handling, so the log has the order in which messages
        // took effect, and a waiter that sees the entry can rely on the message having been
        // handled.
        m_log.push_back(entry);
        handleLocked(from, channel, message);
    }
    if (m_observer) {
        m_observer(entry);
    }
    m_logChanged.notify_all();
    m_timerWake.notify_all();  // a learning request may have set a deadline
}

// A link must be detached before it is destroyed, since m_learningLink would otherwise still point
// to it when the timer thread delivers the learned key. Taking the lock also waits for a message
// in progress.
void SimProcessor::detach(SimLink& link) {
    std::lock_guard lock(m_mutex);
    if (m_zwave) {
        m_zwave->detach(link);
    }
    if (m_learningLink == &link) {
        m_learningLink = nullptr;
        m_learningKey = 0;
    }
}

// Runs with m_mutex held, so deliver() must not call back into a method that takes the lock.
void SimProcessor::reply(SimLink& to, std::span<const uint8_t> message) {
    to.deliver(kChannelProcessor, message);
}

// The last two bytes tell the PC what was refused: a command and its first argument, a group and
// parameter, or the two address bytes, depending on the caller.
void SimProcessor::replyError(SimLink& to, SimError error, uint8_t first, uint8_t second) {
    const uint8_t message[] = {CommandByte(LinkCommand::ParamError), static_cast<uint8_t>(error),
                               first, second};
    reply(to, message);
}

void SimProcessor::setFaults(const SimFaults& faults) {
    std::lock_guard lock(m_mutex);
    m_faults = faults;
}

void SimProcessor::handleLocked(SimLink& from, uint8_t channel, std::span<const uint8_t> m) {
    const uint8_t command = m[0];
    // An acknowledgement held back by handleBlockWrite() goes out first, ahead of the answer to
    // the message that has just arrived.
    if (!m_lateAck.empty()) {
        reply(from, m_lateAck);
        m_lateAck.clear();
    }
    // The message is dropped before it can act, so a write loses its effect along with its answer;
    // it is in the log all the same. Setting -1 makes this happen once.
    if (command == m_faults.loseFirstAnswerTo) {
        m_faults.loseFirstAnswerTo = -1;
        return;
    }
    if (channel == kChannelZwave || command == CommandByte(LinkCommand::ZwaveFrame) ||
        command == CommandByte(LinkCommand::ZwaveWrite) ||
        command == CommandByte(LinkCommand::ZwaveRead)) {
        // Without a handler such messages are dropped with no answer, not even an error.
        if (m_zwave) {
            m_zwave->handle(channel, m, m_home, from);
        }
        return;
    }

    switch (command) {
        case CommandByte(LinkCommand::ModeSelect):
        case CommandByte(LinkCommand::ModeStore):
        case CommandByte(LinkCommand::ModeLoad):
        case CommandByte(LinkCommand::FactoryRecall):
            handleModeCommand(from, m);
            return;
        case CommandByte(LinkCommand::CurrentMode): {
            const uint8_t answer[] = {CommandByte(LinkCommand::CurrentMode),
                                      static_cast<uint8_t>(m_currentMode)};
            reply(from, answer);
            return;
        }
        case CommandByte(LinkCommand::SetParam):
            handleSetParam(from, m);
            return;
        case CommandByte(LinkCommand::Status): {
            const StatusBlock status = buildStatusLocked();
            uint8_t answer[1 + kStatusSize] = {CommandByte(LinkCommand::Status)};
            std::copy(status.begin(), status.end(), answer + 1);
            reply(from, answer);
            return;
        }
        case CommandByte(LinkCommand::ImageRead):
            handleBlockRead(from, m, kParamMemorySize);
            return;
        case CommandByte(LinkCommand::EqData):
            handleBlockRead(from, m, kEqMemorySize);
            return;
        case CommandByte(LinkCommand::ImageWrite):
            handleBlockWrite(from, m, kParamMemorySize);
            return;
        case CommandByte(LinkCommand::EqWrite):
            handleBlockWrite(from, m, kEqMemorySize);
            return;
        // Nothing is left to commit here, as each block took effect when it was written.
        case CommandByte(LinkCommand::ImageWriteEnd): {
            const uint8_t answer[] = {CommandByte(LinkCommand::ImageWriteEnd)};
            reply(from, answer);
            return;
        }
        case CommandByte(LinkCommand::LearnKey): {
            const int key = At(m, 1);
            if (m.size() < 2 || key < 1 || key > kRemoteKeyCount) {
                replyError(from, SimError::BadArgument, command, At(m, 1));
                return;
            }
            // No answer now: the processor answers 96 when the user presses the key.
            m_learningKey = key;
            // The answer comes later, through pressKeyLocked(), so the link has to be remembered;
            // detach() and Disconnect clear it. A second request replaces a running one, whichever
            // link sent it.
            m_learningLink = &from;
            m_learnDeadline = Clock::now() + m_options.learnDelay;
            return;
        }
        case CommandByte(LinkCommand::LearnCancel): {
            m_learningKey = 0;
            m_learningLink = nullptr;
            const uint8_t answer[] = {CommandByte(LinkCommand::LearnCancel)};
            reply(from, answer);
            return;
        }
        case CommandByte(LinkCommand::RemoteRead): {
            uint8_t answer[1 + kRemoteTableSize] = {CommandByte(LinkCommand::RemoteRead)};
            std::copy(m_remote.begin(), m_remote.end(), answer + 1);
            reply(from, answer);
            return;
        }
        case CommandByte(LinkCommand::RemoteWrite): {
            if (m.size() < 1 + kRemoteTableSize) {
                replyError(from, SimError::Malformed, command, At(m, 1));
                return;
            }
            std::copy_n(m.begin() + 1, kRemoteTableSize, m_remote.begin());
            const uint8_t answer[] = {CommandByte(LinkCommand::RemoteWrite)};
            reply(from, answer);
            return;
        }
        case CommandByte(LinkCommand::MachineReset):
            handleReset(from, m);
            return;
        case CommandByte(LinkCommand::DspVersion):
            sendIdentityText(from, command, m_options.identity.dspVersion);
            return;
        case CommandByte(LinkCommand::CommVersion): {
            const uint8_t answer[] = {CommandByte(LinkCommand::CommVersion),
                                      static_cast<uint8_t>(m_options.identity.commVersion)};
            reply(from, answer);
            return;
        }
        case CommandByte(LinkCommand::ModuleName):
            sendIdentityText(from, command, m_options.identity.moduleName);
            return;
        case CommandByte(LinkCommand::McuVersion):
            sendIdentityText(from, command, m_options.identity.mcuVersion);
            return;
        case CommandByte(LinkCommand::Disconnect):
            // The PC is leaving; it expects no answer. A learning it started ends with it.
            if (m_learningLink == &from) {
                m_learningKey = 0;
                m_learningLink = nullptr;
            }
            return;
        case CommandByte(LinkCommand::SettingsWrite): {
            if (m.size() < 1 + kSettingsSize) {
                replyError(from, SimError::Malformed, command, At(m, 1));
                return;
            }
            std::copy_n(m.begin() + 1, kSettingsSize, m_settings.begin());
            const uint8_t answer[] = {CommandByte(LinkCommand::SettingsWrite)};
            reply(from, answer);
            return;
        }
        case CommandByte(LinkCommand::SettingsRead): {
            uint8_t answer[1 + kSettingsSize] = {CommandByte(LinkCommand::SettingsRead)};
            std::copy(m_settings.begin(), m_settings.end(), answer + 1);
            reply(from, answer);
            return;
        }
        default:
            replyError(from, SimError::UnknownCommand, command, At(m, 1));
            return;
    }
}

void SimProcessor::sendIdentityText(SimLink& to, uint8_t command, const std::string& text) {
    // Command, text, terminating zero: at most one 60-byte message.
    uint8_t answer[kMaxBlock + 4] = {command};
    // Two of the 60 bytes are reserved for command and zero, so a text is cut at 58. The zero is
    // there already, since the array is zero-filled: "NX830" gives 7 bytes.
    const size_t length = std::min(text.size(), sizeof answer - 2);
    std::memcpy(answer + 1, text.data(), length);
    reply(to, std::span<const uint8_t>(answer, length + 2));
}

void SimProcessor::handleModeCommand(SimLink& from, std::span<const uint8_t> m) {
    const uint8_t command = m[0];
    const int mode = At(m, 1);
    // The size test is needed because At() reads a missing mode as 0, which is a valid one.
    if (m.size() < 2 || mode >= static_cast<int>(kModeCount)) {
        replyError(from, SimError::BadArgument, command, At(m, 1));
        return;
    }
    switch (command) {
        // Selecting changes only the current mode number; the working memory is not exchanged, as
        // it is for a load or a recall.
        case CommandByte(LinkCommand::ModeSelect):
            break;
        case CommandByte(LinkCommand::ModeStore):
            m_slots[mode] = m_memory;
            break;
        case CommandByte(LinkCommand::ModeLoad):
            m_memory = m_slots[mode];
            break;
        case CommandByte(LinkCommand::FactoryRecall):
            // The factory copy replaces both the slot and the working memory, so a recalled
            // mode stays recalled when it is loaded again later.
            m_slots[mode] = m_factory[mode];
            m_memory = m_factory[mode];
            break;
        default:
            break;
    }
    // Reached by storing too, so a store makes its target the current mode.
    m_currentMode = mode;
    const uint8_t answer[] = {command, static_cast<uint8_t>(mode)};
    reply(from, answer);
}

void SimProcessor::handleSetParam(SimLink& from, std::span<const uint8_t> m) {
    // 9, 0, group, param, count, count x 4 value bytes.
    const uint8_t group = At(m, 2);
    const uint8_t param = At(m, 3);
    const uint8_t count = At(m, 4);
    // The header takes 5 bytes and each value 4, so a count of 2 needs at least 13.
    if (m.size() < 5 || count == 0 || m.size() < 5 + 4 * size_t{count}) {
        replyError(from, SimError::Malformed, group, param);
        return;
    }
    if (group < 1 || group > 14) {
        replyError(from, SimError::UnknownParameter, group, param);
        return;
    }
    // Parameters without a record (the EQ band coefficients, the locate switch) act on the
    // sound only; the processor takes them without storing anything.
    if (auto record = FindRecord(m_memory, group, param)) {
        // A shorter or longer list is refused, since it would leave old values standing or run
        // into the next record. With equal counts FindRecord() has already made sure that the
        // values fit in the memory.
        if (record->count != count) {
            replyError(from, SimError::CountMismatch, group, param);
            return;
        }
        std::copy_n(m.begin() + 5, 4 * size_t{count}, m_memory.begin() + record->valueOffset);
    }
    const uint8_t answer[] = {CommandByte(LinkCommand::SetParam), 0, group, param, count};
    reply(from, answer);
}

void SimProcessor::handleBlockRead(SimLink& from, std::span<const uint8_t> m, size_t memorySize) {
    const uint8_t command = m[0];
    if (m.size() < 4) {
        replyError(from, SimError::Malformed, command, At(m, 1));
        return;
    }
    // This runs before the block is copied, so the requested block already comes from the new mode
    // while earlier ones came from the old. The announcement, when not suppressed, has the form of
    // a load answer and precedes the block.
    if (command == CommandByte(LinkCommand::ImageRead) && m_faults.modeSwitchAtRead >= 0 &&
        (size_t{m[1]} << 8 | m[2]) == static_cast<size_t>(m_faults.modeSwitchAtRead)) {
        // The user pressed the remote's Mode key: the working memory is now another mode's.
        m_faults.modeSwitchAtRead = -1;
        const int mode = std::clamp(m_faults.modeSwitchTo, 0, static_cast<int>(kModeCount) - 1);
        m_memory = m_slots[mode];
        m_currentMode = mode;
        if (!m_faults.modeSwitchUnannounced) {
            const uint8_t announce[] = {CommandByte(LinkCommand::ModeLoad),
                                        static_cast<uint8_t>(mode)};
            reply(from, announce);
        }
    }
    const size_t address = size_t{m[1]} << 8 | m[2];
    size_t length = m[3];
    // An address at or past the end is refused first, so the subtraction below cannot wrap around.
    // A read of 56 bytes at 3500 (0D AC) of 3518 is then answered with 18.
    if (address >= memorySize || length == 0 || length > kMaxBlock) {
        replyError(from, SimError::OutOfRange, m[1], m[2]);
        return;
    }
    // A read that runs past the end is answered with what there is.
    length = std::min(length, memorySize - address);
    uint8_t answer[4 + kMaxBlock] = {command, m[1], m[2], static_cast<uint8_t>(length)};
    std::copy_n(m_memory.begin() + address, length, answer + 4);
    reply(from, std::span<const uint8_t>(answer, 4 + length));
}

void SimProcessor::handleBlockWrite(SimLink& from, std::span<const uint8_t> m, size_t memorySize) {
    const uint8_t command = m[0];
    if (m.size() < 4 || m.size() < 4 + size_t{m[3]}) {
        replyError(from, SimError::Malformed, command, At(m, 1));
        return;
    }
    const size_t address = size_t{m[1]} << 8 | m[2];
    const size_t length = m[3];
    // A write is taken whole or not at all: half a block in memory would be reported as
    // nothing to the PC, which then believes the memory holds its bytes.
    if (length == 0 || length > kMaxBlock || address + length > memorySize) {
        replyError(from, SimError::OutOfRange, m[1], m[2]);
        return;
    }
    // The EQ memory is the first 1420 bytes of the working memory, so an EQ edit is part of
    // what a block read returns and what a mode store keeps.
    if (command == CommandByte(LinkCommand::ImageWrite) &&
        static_cast<int>(address) == m_faults.lostWriteAddress) {
        // The block is neither stored nor answered. With -1 in place the same address works when
        // it is sent again.
        m_faults.lostWriteAddress = -1;
        return;
    }
    // Stored before the answer is prepared, so a late or shortened acknowledgement still belongs
    // to a write that took effect.
    std::copy_n(m.begin() + 4, length, m_memory.begin() + address);
    const uint8_t answer[] = {command, m[1], m[2], static_cast<uint8_t>(length)};
    const size_t answerLength =
        command == CommandByte(LinkCommand::ImageWrite) && m_faults.bareWriteAcks ? 1 : 4;
    if (command == CommandByte(LinkCommand::ImageWrite) &&
        static_cast<int>(address) == m_faults.lateAckAddress) {
        // Held for handleLocked(), which sends it when the next message arrives; until then the PC
        // sees no answer.
        m_faults.lateAckAddress = -1;
        m_lateAck.assign(answer, answer + answerLength);
        return;
    }
    reply(from, std::span<const uint8_t>(answer, answerLength));
}

void SimProcessor::handleReset(SimLink& from, std::span<const uint8_t> m) {
    if (At(m, 1) != kMachineResetGuard) {
        replyError(from, SimError::BadArgument, CommandByte(LinkCommand::MachineReset), At(m, 1));
        return;
    }
    factoryResetLocked();
    // The slots come back from m_factory, so presets placed there by setFactorySlot() survive a
    // reset.
    m_slots = m_factory;
    const uint8_t answer[] = {CommandByte(LinkCommand::MachineReset), kMachineResetGuard};
    reply(from, answer);
}

StatusBlock SimProcessor::buildStatusLocked() {
    StatusBlock status{};
    // Each request moves the time on by an extra 0.137 s, so requests in quick succession still
    // show moving meters. Counting them is why this method changes state.
    const double t =
        std::chrono::duration<double>(Clock::now() - m_start).count() + 0.137 * m_statusRequests++;

    // Meters follow the volumes, so turning a volume down on a page shows on the meters.
    auto volume = [this](uint8_t group, uint8_t param) {
        const auto record = FindRecord(m_memory, group, param);
        if (!record) {
            return 1.0;
        }
        const float v = ReadFloatBe(m_memory.data() + record->valueOffset);
        // Any bytes can be written as a float, so NaN and infinity are replaced by 1.0; NaN would
        // pass through clamp() and have no valid result in lround().
        return std::isfinite(v) ? std::clamp(static_cast<double>(v), 0.0, 1.0) : 1.0;
    };
    // A volume of 0 still leaves 0.3 of the meter: at full swing it shows 60 x 0.3 = 18, and at
    // volume 0.5 it shows 39.
    const double micScale = 0.3 + 0.7 * volume(1, 14);
    const double musicScale = 0.3 + 0.7 * volume(4, 12);
    for (int i = 0; i < 6; ++i) {
        const double wave = 0.5 + 0.5 * std::sin(2 * M_PI * t / (1.1 + 0.23 * i) + i);
        const double scale = i < 4 ? micScale : musicScale;
        status[i] = static_cast<uint8_t>(std::lround(60.0 * scale * wave));
    }

    uint8_t pitchByte = 5;
    if (const auto record = FindRecord(m_memory, 4, 21)) {
        // Takes the lowest byte of a big-endian 4-byte value, limited to 10 so that it fits the
        // upper half of status byte 7. A stored 7 with input format 2 gives 0x72.
        pitchByte = std::min<uint8_t>(m_memory[record->valueOffset + 3], 10);
    }
    status[7] = static_cast<uint8_t>(pitchByte << 4 | (m_options.inputFormat & 0x0F));

    // Two wireless microphones: RF level, AF level, channel, battery.
    const auto af = [t](double period) {
        return static_cast<uint8_t>(std::lround(50 + 40 * std::sin(2 * M_PI * t / period)));
    };
    const uint8_t wireless[8] = {82, af(0.9), 12, 4, 76, af(1.3), 57, 3};
    std::copy(std::begin(wireless), std::end(wireless), status.begin() + 8);

    // Converter codes: PCM4202 on both inputs, CS4398 on every output pair.
    const uint8_t converters[7] = {2, 2, 2, 2, 2, 0, 2};
    std::copy(std::begin(converters), std::end(converters), status.begin() + 16);
    return status;
}

bool SimProcessor::pressKeyLocked(uint8_t code) {
    if (m_learningKey == 0 || m_learningLink == nullptr) {
        return false;
    }
    const auto key = static_cast<uint8_t>(m_learningKey);
    // Byte 0 takes the common code and key N takes byte N; LearnKey has limited N to 1..25, inside
    // the 30-byte table.
    m_remote[0] = m_options.remoteCommonCode;
    m_remote[key] = code;
    const uint8_t answer[] = {CommandByte(LinkCommand::LearnKey), m_options.remoteCommonCode, key,
                              code};
    // The state is cleared before the answer goes out, so one learning gives one answer; the copy
    // keeps the link for it.
    SimLink* link = m_learningLink;
    m_learningKey = 0;
    m_learningLink = nullptr;
    reply(*link, answer);
    return true;
}

void SimProcessor::timerThreadProc() {
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        // m_learningKey and m_learningLink have to be set and cleared together. With a key but no
        // link, pressKeyLocked() would refuse, and past the deadline this loop would spin with the
        // lock held.
        if (m_learningKey != 0 && m_options.learnDelay.count() > 0) {
            if (Clock::now() >= m_learnDeadline) {
                pressKeyLocked(AutoKeyCode(m_learningKey));
                continue;
            }
            m_timerWake.wait_until(lock, m_learnDeadline);
        } else {
            m_timerWake.wait(lock);
        }
    }
}

// --- Observability and controls.

std::vector<SimLogEntry> SimProcessor::log() const {
    std::lock_guard lock(m_mutex);
    return m_log;
}

std::vector<uint8_t> SimProcessor::commandLog() const {
    std::lock_guard lock(m_mutex);
    std::vector<uint8_t> commands;
    commands.reserve(m_log.size());
    for (const SimLogEntry& entry : m_log) {
        commands.push_back(entry.command());
    }
    return commands;
}

void SimProcessor::clearLog() {
    std::lock_guard lock(m_mutex);
    m_log.clear();
}

bool SimProcessor::waitForLog(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    // `count` is the total since the last clearLog(), not the number of new messages; false means
    // the time ran out first.
    return m_logChanged.wait_for(lock, timeout, [&] { return m_log.size() >= count; });
}

bool SimProcessor::waitForCommand(uint8_t command, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    // Searches the whole log, so a command logged before the call ends the wait at once; call
    // clearLog() first to wait for a new one.
    return m_logChanged.wait_for(lock, timeout, [&] {
        return std::any_of(m_log.begin(), m_log.end(),
                           [&](const SimLogEntry& e) { return e.command() == command; });
    });
}

ParamMemory SimProcessor::paramMemory() const {
    std::lock_guard lock(m_mutex);
    return m_memory;
}

void SimProcessor::setParamMemory(const ParamMemory& memory) {
    std::lock_guard lock(m_mutex);
    m_memory = memory;
}

std::array<uint8_t, kEqMemorySize> SimProcessor::eqMemory() const {
    std::lock_guard lock(m_mutex);
    std::array<uint8_t, kEqMemorySize> eq;
    std::copy_n(m_memory.begin(), kEqMemorySize, eq.begin());
    return eq;
}

ParamMemory SimProcessor::modeSlot(int mode) const {
    std::lock_guard lock(m_mutex);
    return m_slots[ClampMode(mode)];
}

ParamMemory SimProcessor::factorySlot(int mode) const {
    std::lock_guard lock(m_mutex);
    return m_factory[ClampMode(mode)];
}

void SimProcessor::setFactorySlot(int mode, const ParamMemory& memory) {
    std::lock_guard lock(m_mutex);
    // Takes effect for a mode at the next factory recall or machine reset; its slot and the
    // working memory do not change now.
    m_factory[ClampMode(mode)] = memory;
}

int SimProcessor::currentMode() const {
    std::lock_guard lock(m_mutex);
    return m_currentMode;
}

SettingsBlock SimProcessor::settings() const {
    std::lock_guard lock(m_mutex);
    return m_settings;
}

RemoteTable SimProcessor::remoteTable() const {
    std::lock_guard lock(m_mutex);
    return m_remote;
}

void SimProcessor::setRemoteTable(const RemoteTable& table) {
    std::lock_guard lock(m_mutex);
    m_remote = table;
}

HomeMemory SimProcessor::homeMemory() const {
    std::lock_guard lock(m_mutex);
    return m_home;
}

void SimProcessor::setHomeMemory(const HomeMemory& memory) {
    std::lock_guard lock(m_mutex);
    m_home = memory;
}

StatusBlock SimProcessor::statusBlock() {
    std::lock_guard lock(m_mutex);
    // Counts as a status request and so moves the meters on like one from a link.
    return buildStatusLocked();
}

SimIdentity SimProcessor::identity() const {
    std::lock_guard lock(m_mutex);
    return m_options.identity;
}

void SimProcessor::setIdentity(const SimIdentity& identity) {
    std::lock_guard lock(m_mutex);
    m_options.identity = identity;
}

int SimProcessor::learningKey() const {
    std::lock_guard lock(m_mutex);
    return m_learningKey;
}

bool SimProcessor::pressRemoteKey(uint8_t code) {
    std::lock_guard lock(m_mutex);
    return pressKeyLocked(code);
}

void SimProcessor::setLearnDelay(std::chrono::milliseconds delay) {
    {
        std::lock_guard lock(m_mutex);
        m_options.learnDelay = delay;
    }
    // Wakes the timer thread so that it looks at the new delay; 0 stops the automatic press of a
    // running learning.
    m_timerWake.notify_all();
}

void SimProcessor::setInputFormat(uint8_t format) {
    std::lock_guard lock(m_mutex);
    m_options.inputFormat = format;
}

void SimProcessor::setZwaveHandler(std::unique_ptr<SimZwaveHandler> handler) {
    std::lock_guard lock(m_mutex);
    m_zwave = std::move(handler);
}

}  // namespace dsptuner::sim
