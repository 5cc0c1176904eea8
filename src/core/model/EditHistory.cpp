/*
 * Groups recorded edits into undo and redo steps and replays them to the processor. The recorders
 * build an EditWrite for record(), which merges it into the open step; commitLocked() drops writes
 * without effect and pushes the rest on the undo stack. ReplayStep() commits the open step, copies
 * the top one, sends its bytes through the normal write operations with recording muted, derives
 * the model values and moves the step across. The history mutex must be free during a replay,
 * because those write operations call back into the history.
 */
#include "core/model/EditHistory.h"

#include <algorithm>
#include <iterator>

#include "core/Device.h"
#include "core/common/Assert.h"
#include "core/common/Trace.h"
#include "core/link/Transport.h"
#include "core/model/DeviceImage.h"
#include "core/model/Encoding.h"
#include "core/model/ParamWrites.h"

namespace dsptuner {

// Decides whether two writes can share one entry. Sizes must match too, because a merged entry
// takes `before` from one write and `after` from the other, and both have to cover the same bytes.
bool EditWrite::sameMemory(const EditWrite& other) const {
    if (target != other.target || before.size() != other.before.size()) {
        return false;
    }
    switch (target) {
        case Target::Record:
            return group == other.group && param == other.param;
        case Target::EqBytes:
            return address == other.address;
        case Target::Pitch:
        case Target::BassBoost:
            return true;
    }
    return false;
}

// ---- steps ----

void EditHistory::beginGesture() {
    std::lock_guard lock(m_mutex);
    if (m_gestureDepth == 0) {
        commitLocked();  // loose writes before the gesture are a step of their own
    }
    ++m_gestureDepth;
}

void EditHistory::endGesture() {
    std::lock_guard lock(m_mutex);
    if (m_gestureDepth == 0) {
        return;
    }
    if (--m_gestureDepth == 0) {
        commitLocked();
    }
}

void EditHistory::seal() {
    std::lock_guard lock(m_mutex);
    if (m_gestureDepth == 0) {
        commitLocked();
    }
}

bool EditHistory::inGesture() const {
    std::lock_guard lock(m_mutex);
    return m_gestureDepth > 0;
}

void EditHistory::cut() {
    std::lock_guard lock(m_mutex);
    commitLocked();
}

// The caller must hold m_mutex: it is not taken here, as a std::mutex cannot be locked twice by
// one thread.
void EditHistory::commitLocked() {
    auto& writes = m_open.writes;
    // A write that ended where it began (a drag back to the start) changes nothing to undo.
    writes.erase(std::remove_if(writes.begin(), writes.end(),
                                [](const EditWrite& w) {
                                    // Unknown coefficients before are the record's own.
                                    return w.before == w.after &&
                                           (w.coefficientsBefore.empty() ||
                                            w.coefficientsBefore == w.coefficientsAfter);
                                }),
                 writes.end());
    // Returning before the redo stack is touched means that a click or drag which changed nothing
    // does not cost the user the steps they could redo.
    if (writes.empty()) {
        return;
    }
    m_undo.push_back(std::move(m_open));
    m_open = {};
    m_redo.clear();
    // The 201st step pushes out the oldest. A commit also empties the redo stack and the move
    // functions only shift steps across, so both stacks together stay within kMaxSteps and
    // moveRedoToUndo() needs no trim.
    while (m_undo.size() > kMaxSteps) {
        m_undo.pop_front();
    }
}

// ---- state ----

bool EditHistory::canUndo() const {
    std::lock_guard lock(m_mutex);
    return !m_undo.empty() || std::any_of(m_open.writes.begin(), m_open.writes.end(),
                                          [](const EditWrite& w) { return w.before != w.after; });
}

bool EditHistory::canRedo() const {
    std::lock_guard lock(m_mutex);
    return !m_redo.empty();
}

// Counts closed steps, so it can be 0 while canUndo() is true because of writes in the open step.
size_t EditHistory::undoCount() const {
    std::lock_guard lock(m_mutex);
    return m_undo.size();
}

size_t EditHistory::redoCount() const {
    std::lock_guard lock(m_mutex);
    return m_redo.size();
}

void EditHistory::clear() {
    std::lock_guard lock(m_mutex);
    m_undo.clear();
    m_redo.clear();
    m_open = {};
    m_coefficients.clear();
    ++m_generation;
}

uint64_t EditHistory::generation() const {
    std::lock_guard lock(m_mutex);
    return m_generation;
}

// ---- recording ----

void EditHistory::record(EditWrite write) {
    std::lock_guard lock(m_mutex);
    if (m_muteDepth > 0) {
        return;
    }
    if (write.before != write.after) {
        // Merged writes count too: a drag of 50 moves can add 50 here but a single entry to the
        // step. Muted writes have already returned, so a replay does not look like a user edit.
        m_changes.fetch_add(1, std::memory_order_relaxed);
    }
    auto& writes = m_open.writes;
    const auto same = std::find_if(writes.rbegin(), writes.rend(),
                                   [&](const EditWrite& w) { return w.sameMemory(write); });
    if (same != writes.rend()) {
        // `before` and its coefficients stay as first recorded: values 10, 12, 15 leave an entry
        // from 10 to 15, so undo returns to 10.
        same->after = std::move(write.after);
        same->coefficientsAfter = std::move(write.coefficientsAfter);
        return;
    }
    writes.push_back(std::move(write));
}

void EditHistory::recordRecord(int group, int param, std::span<const uint8_t> before,
                               std::span<const uint8_t> after) {
    if (before.size() != after.size() || before.empty()) {
        return;
    }
    EditWrite w;
    w.target = EditWrite::Target::Record;
    w.group = group;
    w.param = param;
    w.before.assign(before.begin(), before.end());
    w.after.assign(after.begin(), after.end());
    record(std::move(w));
}

void EditHistory::recordEqBytes(size_t address, std::span<const uint8_t> before,
                                std::span<const uint8_t> after,
                                std::span<const uint8_t> coefficients) {
    if (before.size() != after.size() || before.empty()) {
        return;
    }
    EditWrite w;
    w.target = EditWrite::Target::EqBytes;
    w.address = address;
    w.before.assign(before.begin(), before.end());
    w.after.assign(after.begin(), after.end());
    {
        // The lock covers the coefficient map and is released before record(), which takes the
        // same mutex and would otherwise deadlock.
        std::lock_guard lock(m_mutex);
        if (const auto known = m_coefficients.find(address); known != m_coefficients.end()) {
            w.coefficientsBefore = known->second;
        }
        if (!coefficients.empty()) {
            w.coefficientsAfter.assign(coefficients.begin(), coefficients.end());
            m_coefficients[address] = w.coefficientsAfter;
        } else if (after.size() == kEqBandRecordSize) {
            // A record changed without its coefficients (a copy before its re-send): until they
            // follow, the band's coefficients are those of its record.
            w.coefficientsAfter = w.coefficientsBefore;
        }
    }
    record(std::move(w));
}

std::vector<uint8_t> EditHistory::bandCoefficients(size_t address) const {
    std::lock_guard lock(m_mutex);
    const auto known = m_coefficients.find(address);
    return known == m_coefficients.end() ? std::vector<uint8_t>{} : known->second;
}

void EditHistory::recordPitch(int before, int after) {
    EditWrite w;
    w.target = EditWrite::Target::Pitch;
    // Shifts -5..5 to 0..10 to fit an unsigned byte: -2 is kept as 3, and Replay() subtracts 5
    // again. The clamp comes first, as a position below -5 would wrap round in the cast.
    w.before = {static_cast<uint8_t>(std::clamp(before, -5, 5) + 5)};
    w.after = {static_cast<uint8_t>(std::clamp(after, -5, 5) + 5)};
    record(std::move(w));
}

void EditHistory::recordBassBoost(std::span<const uint8_t> before, std::span<const uint8_t> after) {
    if (before.size() != 4 || after.size() != 4) {
        DSPTUNER_ASSERT(false && "recordBassBoost: the bass boost is four bytes");
        return;
    }
    EditWrite w;
    w.target = EditWrite::Target::BassBoost;
    w.before.assign(before.begin(), before.end());
    w.after.assign(after.begin(), after.end());
    record(std::move(w));
}

EditHistory::Mute::Mute(EditHistory& history) : m_history(history) {
    std::lock_guard lock(m_history.m_mutex);
    // A count rather than a flag lets mutes nest: when an inner one ends during a replay, the
    // outer one stays in force.
    ++m_history.m_muteDepth;
}

EditHistory::Mute::~Mute() {
    std::lock_guard lock(m_history.m_mutex);
    --m_history.m_muteDepth;
}

// ---- replay ----

EditStep EditHistory::peekUndo() const {
    std::lock_guard lock(m_mutex);
    return m_undo.empty() ? EditStep{} : m_undo.back();
}

EditStep EditHistory::peekRedo() const {
    std::lock_guard lock(m_mutex);
    return m_redo.empty() ? EditStep{} : m_redo.back();
}

void EditHistory::moveUndoToRedo(uint64_t generation) {
    std::lock_guard lock(m_mutex);
    // After a clear(), a step found on top is a newer edit than the one replayed and must not be
    // moved in its place.
    if (generation != m_generation || m_undo.empty()) {
        return;
    }
    m_redo.push_back(std::move(m_undo.back()));
    m_undo.pop_back();
}

void EditHistory::moveRedoToUndo(uint64_t generation) {
    std::lock_guard lock(m_mutex);
    if (generation != m_generation || m_redo.empty()) {
        return;
    }
    m_undo.push_back(std::move(m_redo.back()));
    m_redo.pop_back();
}

namespace {

bool LinkOpen(Device& device) {
    const Transport* transport = device.transport();
    return transport != nullptr && transport->isConnected();
}

// The set and band whose record starts at EqImage `address`, if one does.
bool BandAt(size_t address, int& set, int& band) {
    if (address >= kEqBandAreaSize) {
        return false;
    }
    for (size_t s = 0; s < kEqSetCount; ++s) {
        const EqSetInfo& info = kEqSets[s];
        const size_t end = info.offset + kEqBandRecordSize * static_cast<size_t>(info.slotCount);
        // Only record starts match: 14 bytes past a set's offset is band 2, while 15 bytes past
        // fails the remainder test.
        if (address >= info.offset && address < end &&
            (address - info.offset) % kEqBandRecordSize == 0) {
            set = static_cast<int>(s);
            band = static_cast<int>((address - info.offset) / kEqBandRecordSize);
            return true;
        }
    }
    return false;
}

// Sends one write's recorded bytes through the operation an edit of that memory uses.
void Replay(Device& device, const EditWrite& w, const std::vector<uint8_t>& bytes,
            const std::vector<uint8_t>& coefficients) {
    switch (w.target) {
        case EditWrite::Target::Record:
            SetParamRaw(device, w.group, w.param, bytes);
            return;
        case EditWrite::Target::EqBytes: {
            int set = 0, band = 0;
            // Seven bytes at a record start go out as a band, so that the saved coefficients
            // travel with them; other runs, such as the location block, are written as plain
            // bytes.
            if (bytes.size() == kEqBandRecordSize && BandAt(w.address, set, band)) {
                EqBandRecord record{};
                std::copy(bytes.begin(), bytes.end(), record.begin());
                SetEqBandRecord(device, set, band, record, coefficients);
            } else {
                WriteEqBytes(device, w.address, bytes);
            }
            return;
        }
        case EditWrite::Target::Pitch:
            if (!bytes.empty()) {
                SetPitch(device, static_cast<int>(bytes[0]) - 5);
            }
            return;
        case EditWrite::Target::BassBoost:
            if (bytes.size() == 4) {
                SetMicBassBoost(device, ReadBeFloat(bytes.data()));
            }
            return;
    }
}

enum class Direction { Undo, Redo };

UndoResult ReplayStep(Device& device, Direction direction) {
    EditHistory& history = device.history;
    history.cut();
    // If cut() has just committed a pending edit, the redo stack is now empty, so a redo ends as
    // Empty instead of being applied on top of a newer edit.
    const EditStep step = direction == Direction::Undo ? history.peekUndo() : history.peekRedo();
    if (step.writes.empty()) {
        return UndoResult::Empty;
    }
    if (!LinkOpen(device)) {
        return UndoResult::NoLink;
    }
    // Read before anything is sent, so that a clear() during the replay makes it differ from
    // m_generation at the move.
    const uint64_t generation = history.generation();
    {
        // Without the mute the replayed writes would be recorded as a new edit, and committing
        // them would wipe the redo stack.
        EditHistory::Mute mute(history);
        if (direction == Direction::Undo) {
            // Reverse order matters where entries overlap: the earliest write's `before` has to
            // land last, since later entries captured bytes it had already changed.
            for (auto w = step.writes.rbegin(); w != step.writes.rend(); ++w) {
                Replay(device, *w, w->before, w->coefficientsBefore);
            }
        } else {
            for (const EditWrite& w : step.writes) {
                Replay(device, w, w.after, w.coefficientsAfter);
            }
        }
    }
    {
        // The raw writes restored bytes, not model values: derive those as a read-all would.
        std::lock_guard lock(device.mirrorMutex);
        DeriveModelValues(device.mirrors.model);
    }
    if (direction == Direction::Undo) {
        history.moveUndoToRedo(generation);
    } else {
        history.moveRedoToUndo(generation);
    }
    Trace("%s: %zu writes replayed\n", direction == Direction::Undo ? "Undo" : "Redo",
          step.writes.size());
    return UndoResult::Done;
}

}  // namespace

UndoResult UndoEdit(Device& device) {
    return ReplayStep(device, Direction::Undo);
}

UndoResult RedoEdit(Device& device) {
    return ReplayStep(device, Direction::Redo);
}

}  // namespace dsptuner
