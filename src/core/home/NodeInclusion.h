#pragma once

// Adding and removing a socket, as a sequence driven by the controller's progress events (3024
// with w = 0x4A or 0x4B). Adding runs a removal first, because a socket that belonged to another
// network must leave it before it can join this one: the user presses the socket's button twice
// ("第一次确认", then "第二次确认").
//
// Used by whatever handles the events (the home-automation window on the user-interface thread,
// the command line on its own thread): feed every ZwaveEvent to onEvent() and show the step it
// returns. The caller owns the time limit (30 s in the wait dialog) and calls abort() when it
// passes or the user gives up. Not thread-safe: one thread drives it.

#include <string>

#include "core/home/ZwaveLink.h"

namespace dsptuner {

class NodeInclusion {
public:
    enum class Step {
        None,          // nothing for the user (an event of another operation, or a hand-over)
        PressButton,   // press the socket's button for 3 seconds
        Confirmed,     // the controller found the socket; wait
        Removed,       // finished: the socket was removed (node() says which; 0: it was in no
                       // network)
        Added,         // finished: the socket was added as node(), its record written
        RemoveFailed,  // finished: "删除失败，请重试"
        AddFailed,     // finished: "添加失败，请重试"
    };
    enum class Phase { Idle, Removing, Adding, Finished };

    explicit NodeInclusion(ZwaveLink& link) : m_link(link) {}

    // Add: `record` becomes the new-node template (name cut to 11 code units), add-mode 1, and
    // the removal is started. False (nothing started) when nothing could be sent.
    bool beginAdd(const NodeRecord& record);
    // Remove only: add-mode 0.
    bool beginRemove();
    // One ZwaveEvent (w = function id, l = data).
    Step onEvent(int w, int l);
    // Stops the operation in progress on the controller (force stop or the time-out).
    void abort();

    Phase phase() const { return m_phase; }
    int node() const { return m_node; }
    bool adding() const { return m_addMode == 1; }

    // What the wait dialog shows for a step, language 0 Chinese, 1 English; empty for steps
    // that show nothing.
    std::string stepText(Step step, int language) const;

private:
    ZwaveLink& m_link;
    Phase m_phase = Phase::Idle;
    int m_addMode = 0;
    int m_node = 0;
};

}  // namespace dsptuner
