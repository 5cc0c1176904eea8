#pragma once

// The one Z-Wave operation the user waits for (a level or key command, adding or removing a
// socket): what it is, which of the controller's events answer it, and how it is given up.
// Whoever shows the wait (the home-automation window) feeds the link's ZwaveEvent here and acts
// on the answer; the texts and the time limits stay with it.
//
// An event's data word carries two 16-bit halves: the high half a node or callback id, the low
// half a status or reported value (`UnpackZwaveEvent`).
//
// Not thread-safe: one thread drives it, as NodeInclusion, which it owns.

#include <cstdint>
#include <optional>

#include "core/home/NodeInclusion.h"
#include "core/home/ZwaveLink.h"

namespace dsptuner {

struct ZwaveEventWord {
    int high = 0;  // node or callback id
    int low = 0;   // status or value
};
inline constexpr ZwaveEventWord UnpackZwaveEvent(int l) {
    return {(l >> 16) & 0xFFFF, l & 0xFFFF};
}

class ZwaveOperation {
public:
    struct Pending {
        bool active = false;
        uint8_t function = 0;
        int node = 0;
        int value = 0;
    };

    // What a send-data callback (0x13) means for the operation.
    enum class SendDataAnswer {
        None,           // not an answer to it
        LevelDone,      // the level command is over
        LevelTimedOut,  // the level command is over and did not reach the node
        KeyTimedOut,    // the key command did not reach the node: it is over
    };

    // A node's report (0x04) that answers the pending key command.
    struct NodeAnswer {
        RemoteReport report;
        bool ends;                       // the key command is over
        bool error;                      // ... and it failed
        std::optional<int> learnedSlot;  // a learn request's slot that is now learned
    };

    // An add or remove event (0x4A, 0x4B).
    struct InclusionAnswer {
        NodeInclusion::Step step = NodeInclusion::Step::None;
        // A socket that left the network (its key list goes with it).
        std::optional<int> removedNode;
    };

    explicit ZwaveOperation(ZwaveLink& link) : m_link(link), m_inclusion(link) {}

    // A level or key command (0x13) or a removal (0x4B) starts. False when nothing could be
    // sent; the learn slot is then forgotten, as it is for anything but a learn command.
    bool start(uint8_t function, int node, int value);
    // Adding a socket with `record`: the removal it begins with is what is pending. False when
    // nothing could be sent.
    bool startAdd(const NodeRecord& record);
    // The slot a learn request for `node` marks learned when the node reports it.
    void setLearning(int node, int slot) { m_learning = {node, slot}; }
    // The operation ended (answered, or its device went): nothing pending, nothing learning.
    void clear();
    // The user gave up or the time ran out: the controller is told to stop, then clear().
    void abort();

    SendDataAnswer onSendData(int l) const;
    std::optional<NodeAnswer> onNodeReport(int l) const;
    InclusionAnswer onInclusionEvent(int w, int l);

    bool active() const { return m_pending.active; }
    const Pending& pending() const { return m_pending; }
    const NodeInclusion& inclusion() const { return m_inclusion; }

private:
    struct Learning {
        int node = 0;
        int slot = -1;
    };
    bool keyCommandPending() const;

    ZwaveLink& m_link;
    NodeInclusion m_inclusion;
    Pending m_pending;
    Learning m_learning;
};

}  // namespace dsptuner
