/*
 * Drives socket removal, or removal followed by adding, as a state machine over m_phase. A begin
 * call sends the remove request, onEvent() moves the phase on as events arrive, and a final step
 * or abort() leaves it in Finished. m_addMode decides whether a completed removal ends the
 * sequence or leads into the add. stepText() reads the same two fields, so a prompt must be
 * fetched before the next event is fed in.
 */
#include "core/home/NodeInclusion.h"

namespace dsptuner {

bool NodeInclusion::beginAdd(const NodeRecord& record) {
    m_link.setNewNodeTemplate(record);
    m_addMode = 1;
    m_link.setAddMode(1);
    m_node = 0;
    // Set before the request goes out, so that an event for it already finds the Removing phase; a
    // result of 0 or less puts Idle back.
    m_phase = Phase::Removing;
    if (m_link.StartZwaveOperation(kFuncRemoveNode, 0, 0) <= 0) {
        m_phase = Phase::Idle;
        return false;
    }
    return true;
}

bool NodeInclusion::beginRemove() {
    m_addMode = 0;
    m_link.setAddMode(0);
    m_node = 0;
    m_phase = Phase::Removing;
    if (m_link.StartZwaveOperation(kFuncRemoveNode, 0, 0) <= 0) {
        m_phase = Phase::Idle;
        return false;
    }
    return true;
}

NodeInclusion::Step NodeInclusion::onEvent(int w, int l) {
    // The low half of l is the status and the high half the node: l = 0x00050006 gives status 6,
    // node 5.
    const int status = l & 0xFFFF;
    const int node = (l >> 16) & 0xFFFF;
    if (m_phase == Phase::Removing && w == kFuncRemoveNode) {
        if (status == kRemoveDone) {
            m_node = node;
            m_link.RemoveStop();
            if (m_addMode == 0) {
                m_phase = Phase::Finished;
                return Step::Removed;
            }
            // The phase changes before the add starts, because onEvent() accepts add events in
            // Adding alone. From here late remove events yield None.
            m_phase = Phase::Adding;
            m_link.StartZwaveOperation(kFuncAddNode, 0, 0);
            return Step::None;
        }
        if (status == kInclusionFailed) {
            // The frame handler has already ended remove mode on the controller.
            m_phase = Phase::Finished;
            return Step::RemoveFailed;
        }
        return Step::PressButton;
    }
    if (m_phase == Phase::Adding && w == kFuncAddNode) {
        switch (status) {
            case kInclusionReady:
                return Step::PressButton;
            case kInclusionFound:
                return Step::Confirmed;
            case kAddProtocolDone:
                m_node = node;
                m_link.WriteNodeRecord(node);
                m_phase = Phase::Finished;
                return Step::Added;
            case kInclusionFailed:
                m_phase = Phase::Finished;
                return Step::AddFailed;
            default:
                return Step::None;
        }
    }
    return Step::None;
}

// In Idle or Finished nothing is sent, but the phase still becomes Finished, so later events are
// ignored.
void NodeInclusion::abort() {
    if (m_phase == Phase::Removing) {
        m_link.StopZwaveOperation(kFuncRemoveNode);
    } else if (m_phase == Phase::Adding) {
        m_link.StopZwaveOperation(kFuncAddNode);
    }
    m_phase = Phase::Finished;
}

std::string NodeInclusion::stepText(Step step, int language) const {
    const bool zh = language == 0;
    switch (step) {
        case Step::PressButton:
            if (!zh) {
                return "Press and hold 3 second";
            }
            if (m_phase == Phase::Adding) {
                return m_addMode == 1 ? "请长按3秒第二次确认" : "请长按3秒确认添加";
            }
            return m_addMode == 1 ? "请长按3秒第一次确认" : "请长按3秒确认删除";
        case Step::Confirmed:
            return zh ? "已确认，请稍等" : "Confirmed! Please wait...";
        case Step::RemoveFailed:
            return zh ? "删除失败，请重试" : "Remove failed,please retry";
        case Step::AddFailed:
            return zh ? "添加失败，请重试" : "Add failed,please retry";
        default:
            return {};
    }
}

}  // namespace dsptuner
