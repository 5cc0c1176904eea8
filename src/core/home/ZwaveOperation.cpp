/*
 * Keeps at most one pending operation and tests incoming events against it. start and startAdd
 * send first and mark the operation pending only if something went out. The event methods return
 * what an event means but leave the operation pending even when it is over, so the caller must
 * follow with clear(), or with abort() to stop the controller as well.
 */
#include "core/home/ZwaveOperation.h"

namespace dsptuner {
namespace {

// 255 is left out here and in IsLearnValue, so a command with that value is treated as a level.
bool IsKeyValue(int value) {
    return value >= kRemoteKeyBase && value <= 254;
}

bool IsLearnValue(int value) {
    return value >= kRemoteLearnBase && value <= 254;
}

// `ends` and `error` are separate from a mere match: Ready answers the key command but leaves it
// running.
struct ReportKind {
    RemoteReport report;
    bool ends;
    bool error;
};
constexpr ReportKind kReportKinds[] = {
    {RemoteReport::Ready, false, false},    {RemoteReport::Learned, true, false},
    {RemoteReport::CheckError, true, true}, {RemoteReport::KeyTimeout, true, true},
    {RemoteReport::Sent, true, false},      {RemoteReport::SendFailed, true, true},
};

}  // namespace

// Any function but these two sends nothing and returns false. A failed start leaves m_pending as
// it was.
bool ZwaveOperation::start(uint8_t function, int node, int value) {
    int sent = 0;
    if (function == kFuncSendData) {
        sent = m_link.StartZwaveOperation(function, node, value);
    } else if (function == kFuncRemoveNode) {
        sent = m_inclusion.beginRemove() ? 1 : 0;
    }
    if (sent <= 0) {
        m_learning = {};
        return false;
    }
    // A learn command keeps the slot, so setLearning can be called before start.
    if (!(function == kFuncSendData && IsLearnValue(value))) {
        m_learning = {};
    }
    m_pending = {true, function, node, value};
    return true;
}

bool ZwaveOperation::startAdd(const NodeRecord& record) {
    m_inclusion.beginAdd(record);
    m_pending = {};
    // Success is read from the phase: still Idle means nothing went out.
    if (m_inclusion.phase() == NodeInclusion::Phase::Idle) {
        return false;
    }
    m_pending = {true, kFuncRemoveNode, 0, 0};
    return true;
}

void ZwaveOperation::clear() {
    m_pending = {};
    m_learning = {};
}

void ZwaveOperation::abort() {
    // Copied because clear() wipes the function that decides what has to be stopped.
    const Pending pending = m_pending;
    clear();
    if (pending.function == kFuncRemoveNode || pending.function == kFuncAddNode) {
        m_inclusion.abort();
    } else if (pending.active) {
        m_link.StopZwaveOperation(pending.function);
    }
}

bool ZwaveOperation::keyCommandPending() const {
    return m_pending.active && m_pending.function == kFuncSendData && IsKeyValue(m_pending.value);
}

// The low half is 1 for a failure: callback id 2 failing arrives as 0x00020001, which unpacks to
// high 2 and low 1.
ZwaveOperation::SendDataAnswer ZwaveOperation::onSendData(int l) const {
    if (!m_pending.active || m_pending.function != kFuncSendData) {
        return SendDataAnswer::None;
    }
    const ZwaveEventWord word = UnpackZwaveEvent(l);
    const bool failed = word.low == 1;
    // A callback of another command (a scene step, a level set elsewhere) is no answer to this.
    if (keyCommandPending()) {
        if (word.high != kKeyCallbackId) {
            return SendDataAnswer::None;
        }
        // A key command that reached the node: the node's own report ends it.
        return failed ? SendDataAnswer::KeyTimedOut : SendDataAnswer::None;
    }
    if (word.high != kLevelCallbackId) {
        return SendDataAnswer::None;
    }
    return failed ? SendDataAnswer::LevelTimedOut : SendDataAnswer::LevelDone;
}

std::optional<ZwaveOperation::NodeAnswer> ZwaveOperation::onNodeReport(int l) const {
    const ZwaveEventWord word = UnpackZwaveEvent(l);
    // Only the node a key command went to speaks for it; any other report (a dimmer telling its
    // level) is no answer to it.
    if (!keyCommandPending() || word.high != m_pending.node) {
        return std::nullopt;
    }
    for (const ReportKind& kind : kReportKinds) {
        if (static_cast<int>(kind.report) != word.low) {
            continue;
        }
        NodeAnswer answer{kind.report, kind.ends, kind.error, std::nullopt};
        // Slot -1 means no learn request was noted; a slot noted for another node is not reported
        // either.
        if (kind.report == RemoteReport::Learned && m_learning.node == word.high &&
            m_learning.slot >= 0) {
            answer.learnedSlot = m_learning.slot;
        }
        return answer;
    }
    return std::nullopt;
}

ZwaveOperation::InclusionAnswer ZwaveOperation::onInclusionEvent(int w, int l) {
    const NodeInclusion::Phase phase = m_inclusion.phase();
    if (phase != NodeInclusion::Phase::Removing && phase != NodeInclusion::Phase::Adding) {
        return {};
    }
    InclusionAnswer answer;
    // onEvent may move the phase, so `adding` below is read after it, while the check above needs
    // the phase from before.
    answer.step = m_inclusion.onEvent(w, l);
    const ZwaveEventWord word = UnpackZwaveEvent(l);
    if (w == kFuncRemoveNode && word.low == kRemoveDone) {
        // Can be 0: the link posts node 0 when a removal ended without a valid node id.
        answer.removedNode = word.high;
    }
    // Adding begins with a removal: once the controller hands over, the add is what is pending
    // (and what a force stop must end).
    const bool adding = m_inclusion.phase() == NodeInclusion::Phase::Adding;
    switch (answer.step) {
        case NodeInclusion::Step::PressButton:
        case NodeInclusion::Step::Confirmed:
            if (m_pending.active) {
                m_pending.function = adding ? kFuncAddNode : kFuncRemoveNode;
            }
            break;
        case NodeInclusion::Step::None:
            // A silent event can only move the pending function on to the add, not back to the
            // removal.
            if (adding && m_pending.active) {
                m_pending.function = kFuncAddNode;
            }
            break;
        default:
            break;
    }
    return answer;
}

}  // namespace dsptuner
