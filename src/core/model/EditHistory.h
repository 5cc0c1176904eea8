#pragma once

// Undo and redo of the user's edits, reaching the processor.
//
// The write operations record, for every piece of mirror memory they change, the bytes they
// replaced and the bytes they left: a parameter record of the DeviceImage (by group and param),
// a run of EqImage bytes (a band record, the location levels or block), and two values that are
// not plain bytes of a record: the music pitch (the processor reports it back, the image does
// not carry it) and the microphone bass boost (its six gains must go out in the order the
// direction of the change asks for, so it is replayed through its own operation).
//
// Steps. Everything written between the outermost BeginGesture and its EndGesture is one step
// (gestures nest: a paste inside a drag stays inside the drag's step). Writes outside a gesture
// join the open loose step, which the owner closes with Seal() (the application seals after each
// batch of user events, so a click, a key press or a typed field is one step). Within a step, a
// second write to the same memory keeps the first `before` and takes the new `after`: a drag of
// a thousand moves is one entry per parameter it touched. A step whose writes all left the
// memory as it was is dropped. A new step clears the redo stack; at most kMaxSteps are kept.
//
// Undo/Redo (UndoEdit/RedoEdit below) send the recorded values through the same write
// operations an edit uses, so the messages are the ones an edit would send, then derive the
// model values from the restored memory as a synchronisation does. A step that cannot be sent
// (no link) is refused and stays where it is, so the processor and the PC never part.
// A synchronisation, a mode load, a preset load or an identity reset replaces the memory under
// the history: they Clear() it.
//
// Thread safety: every member takes the history's own mutex. The write operations record with
// Device::mirrorMutex held (lock order: mirrors, then history); nothing here calls out while
// holding the history's mutex. UndoEdit/RedoEdit run on the thread that edits (the user
// interface); a Clear() from a synchronisation thread meanwhile wins: the replayed step is not
// put back.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <span>
#include <vector>

namespace dsptuner {

class Device;

struct EditWrite {
    enum class Target : uint8_t {
        Record,     // DeviceImage record (group, param): the first before.size() value bytes
        EqBytes,    // EqImage bytes at `address`
        Pitch,      // one byte: pitch position + 5
        BassBoost,  // four bytes: the big-endian float at EqImage 1410
    };
    Target target = Target::Record;
    int group = 0;
    int param = 0;
    size_t address = 0;
    std::vector<uint8_t> before;
    std::vector<uint8_t> after;
    // For a band record: the 20 coefficient bytes the processor held before and after, when
    // known (empty: computed from the record on replay). A band set to -3.04 dB is stored as
    // -3.0 dB but sounds with the coefficients of -3.04; undo must give those back, not the
    // record's.
    std::vector<uint8_t> coefficientsBefore;
    std::vector<uint8_t> coefficientsAfter;

    bool sameMemory(const EditWrite& other) const;
};

struct EditStep {
    std::vector<EditWrite> writes;  // in the order their memory was first written
};

class EditHistory {
public:
    static constexpr size_t kMaxSteps = 200;

    // ---- steps ----
    void beginGesture();
    // The outermost end closes the gesture's step. An end without a begin is ignored.
    void endGesture();
    // Closes the open loose step (writes made outside any gesture). Inside a gesture: nothing.
    void seal();
    bool inGesture() const;

    // ---- state ----
    bool canUndo() const;
    bool canRedo() const;
    size_t undoCount() const;
    size_t redoCount() const;
    // Forgets both stacks and the open step; gestures stay open (their later writes start anew).
    void clear();
    // How many recorded writes changed memory, ever (a clear does not reset it): the shell
    // compares two readings to learn whether the user edited in between, e.g. with no link.
    uint64_t changeCount() const { return m_changes.load(std::memory_order_relaxed); }

    // ---- recording (called by the write operations, Device::mirrorMutex held) ----
    void recordRecord(int group, int param, std::span<const uint8_t> before,
                      std::span<const uint8_t> after);
    // `coefficients`: for a band record, the coefficient bytes sent with it (empty when the
    // write sent none; the band's coefficients are then taken as unknown).
    void recordEqBytes(size_t address, std::span<const uint8_t> before,
                       std::span<const uint8_t> after, std::span<const uint8_t> coefficients = {});
    // The coefficient bytes last sent for the band record at EqImage `address` since the last
    // Clear(), or empty. A copy between sets sends these with the copied records.
    std::vector<uint8_t> bandCoefficients(size_t address) const;
    void recordPitch(int before, int after);
    void recordBassBoost(std::span<const uint8_t> before, std::span<const uint8_t> after);

    // While one lives, nothing is recorded: an operation that records itself as a whole (the
    // bass boost) or a replay of a step keeps its inner writes out of the history.
    class Mute {
    public:
        explicit Mute(EditHistory& history);
        ~Mute();
        Mute(const Mute&) = delete;
        Mute& operator=(const Mute&) = delete;

    private:
        EditHistory& m_history;
    };

    // ---- for UndoEdit / RedoEdit ----
    // Closes the open step (also one inside a gesture: the gesture's later writes start a new
    // step) so that what is undone is what the user sees.
    void cut();
    // The step that Undo/Redo would replay, copied; empty when there is none.
    EditStep peekUndo() const;
    EditStep peekRedo() const;
    // Moves the top step of one stack onto the other, unless the history was cleared since
    // `generation` (then the replayed step belongs to a memory that is gone).
    void moveUndoToRedo(uint64_t generation);
    void moveRedoToUndo(uint64_t generation);
    uint64_t generation() const;

private:
    void record(EditWrite write);
    void commitLocked();

    mutable std::mutex m_mutex;
    std::deque<EditStep> m_undo;   // oldest first
    std::vector<EditStep> m_redo;  // next redo last
    EditStep m_open;
    int m_gestureDepth = 0;
    int m_muteDepth = 0;
    uint64_t m_generation = 0;
    // Band record address -> coefficient bytes last sent with it (also while muted: a replay
    // changes what the processor holds). Forgotten with the history.
    std::map<size_t, std::vector<uint8_t>> m_coefficients;
    std::atomic<uint64_t> m_changes{0};
};

// RAII bracket of a gesture.
class ScopedEditGesture {
public:
    explicit ScopedEditGesture(EditHistory& history) : m_history(history) {
        m_history.beginGesture();
    }
    ~ScopedEditGesture() { m_history.endGesture(); }
    ScopedEditGesture(const ScopedEditGesture&) = delete;
    ScopedEditGesture& operator=(const ScopedEditGesture&) = delete;

private:
    EditHistory& m_history;
};

enum class UndoResult {
    Done,
    Empty,   // nothing to undo (or redo)
    NoLink,  // refused: nothing was sent, the step stays
};

// Replays the last step's `before` values (newest write first) / the next redo step's `after`
// values (oldest first) through the write operations, then derives the model values.
UndoResult UndoEdit(Device& device);
UndoResult RedoEdit(Device& device);

}  // namespace dsptuner
