/*
 * Runs the long Z-Wave operations in the background. The public starters hand a body to
 * startWorker, which allows one at a time; runWorker runs it, stores its outcome and posts the
 * closing progress event. A body clears a flag, sends its request and sleeps in waitUntil until
 * the receiving side has set the flag and called wakeWorker, so the clearing must come before the
 * send. The bodies' waits also end on m_stop or a closed link, and failure() then says which.
 * Read-all and reset hold a link scheduler turn while they talk; a scene run takes none.
 */
#include "core/home/ZwaveLink.h"

// The Z-Wave link's workers, one at a time on their own thread: a scene run, the Z-Wave
// read-all and the Z-Wave reset, with the paced sends and bounded waits they share.

#include <algorithm>
#include <array>
#include <cstring>

#include "core/Device.h"
#include "core/common/Trace.h"
#include "core/home/ZwaveLinkParts.h"
#include "core/link/LinkCommand.h"
#include "core/link/LinkFrame.h"
#include "core/link/SendPrimitives.h"
#include "core/link/Transport.h"

namespace dsptuner {
namespace {

using Clock = std::chrono::steady_clock;

// Index of a worker's waits: how often a wait looks at the link and the stop flag at the least.
constexpr auto kWaitSlice = std::chrono::milliseconds(10);

}  // namespace

// ---- Workers ------------------------------------------------------------------------------

bool ZwaveLink::RunScene(int scene) {
    if (scene < 0 || scene >= kSceneCount) {
        Trace("RunScene: no scene %d\n", scene);
        return false;
    }
    return startWorker(ZwaveWorker::Scene, [this, scene] { return runScene(scene); });
}

bool ZwaveLink::StartZwaveReadAll() {
    return startWorker(ZwaveWorker::ReadAll, [this] { return runReadAllThread(); });
}

bool ZwaveLink::StartZwaveReset() {
    return startWorker(ZwaveWorker::Reset, [this] { return runResetThread(); });
}

// False means nothing was started. m_startMutex keeps two callers from both finding m_running
// false, and keeps a start from slipping in while stopWorker joins.
bool ZwaveLink::startWorker(ZwaveWorker kind, std::function<ZwaveOutcome()> body) {
    std::lock_guard lock(m_startMutex);
    if (m_running) {
        // Two workers would interleave their requests and share the command-done flag.
        Trace("Z-Wave: an operation is running, the new one is refused\n");
        return false;
    }
    // m_running falls before the old thread has returned, so that thread may still be joinable
    // here; assigning to a joinable std::thread would terminate the program.
    if (m_thread.joinable()) {
        m_thread.join();
    }
    // Clears the stop left by an earlier stopWorker, which would otherwise end the new worker at
    // its first wait.
    m_stop = false;
    m_running = true;
    m_worker = kind;
    m_outcome = ZwaveOutcome::Running;
    {
        // Counted before the thread exists, so a waitIdle right after the start cannot find zero
        // and return early.
        std::lock_guard idle(m_idleMutex);
        ++m_active;
    }
    m_thread = std::thread([this, kind, body = std::move(body)] { runWorker(kind, body); });
    return true;
}

void ZwaveLink::runWorker(ZwaveWorker kind, const std::function<ZwaveOutcome()>& body) {
    const ZwaveOutcome outcome = body();
    // Stored before m_running falls, so whoever sees the worker finished can read its final
    // result.
    m_outcome = outcome;
    m_running = false;
    // Posted once a new worker may start, so the event's handler can start one.
    if (kind == ZwaveWorker::Scene) {
        // A scene reports its end the same way whatever the outcome; read-all and reset put
        // success (0) or failure (1) in the event.
        m_device.post(Event::ZwaveProgress, 1, 1);
    } else {
        m_device.post(Event::ZwaveProgress, 8, outcome == ZwaveOutcome::Completed ? 0 : 1);
    }
    {
        // Lowered after the post, so waitIdle does not report idle before the closing event has
        // been posted.
        std::lock_guard lock(m_idleMutex);
        --m_active;
    }
    m_idleCv.notify_all();
}

// Must be called from a thread other than the worker, which cannot join itself. The start mutex is
// held through the join, so no new start can reset m_stop meanwhile.
void ZwaveLink::stopWorker() {
    std::lock_guard lock(m_startMutex);
    m_stop = true;
    wakeWorker();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

bool ZwaveLink::waitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_idleMutex);
    return m_idleCv.wait_for(lock, timeout, [this] { return m_active == 0; });
}

// Call it after setting the flag. Passing through the mutex means a waiter either has its check
// still ahead and sees the flag, or is already asleep and gets the notify; without it a wake-up
// between check and sleep would be lost. Do not call it holding m_recordsMutex: readRecord's check
// takes that one while m_wakeMutex is held, and the opposite order could deadlock.
void ZwaveLink::wakeWorker() {
    { std::lock_guard lock(m_wakeMutex); }
    m_wakeCv.notify_all();
}

bool ZwaveLink::stopping() const {
    return m_stop || !linkOpen();
}

bool ZwaveLink::linkOpen() const {
    const Transport* transport = m_device.transport();
    return transport != nullptr && transport->isConnected();
}

// Meant for use after a step has failed. m_stop wins over a closed link, and a send that failed
// with the link still open also comes out as LinkLost.
ZwaveOutcome ZwaveLink::failure() const {
    return m_stop ? ZwaveOutcome::Stopped : ZwaveOutcome::LinkLost;
}

// `done` runs with m_wakeMutex held, so it must be quick and must not call wakeWorker. It is
// looked at before the stop and the deadline: an answer still counts when a stop arrives with it,
// and a zero timeout still gets one look.
bool ZwaveLink::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::unique_lock lock(m_wakeMutex);
    for (;;) {
        if (done()) {
            return true;
        }
        if (stopping()) {
            return false;
        }
        const auto now = Clock::now();
        if (now >= deadline) {
            return false;
        }
        // The link closing is not announced here: look at it every slice.
        m_wakeCv.wait_until(lock, std::min(deadline, now + kWaitSlice));
    }
}

// The condition never holds, so frames that wake the wait do not shorten the pause, while a stop
// or a closed link does. False tells the worker to give up.
bool ZwaveLink::pause(std::chrono::milliseconds duration) {
    waitUntil([] { return false; }, duration);
    return !stopping();
}

// Waits for the reply event before sending. A time-out does not hold the message back; a stop, a
// closed link or a failed send gives false.
bool ZwaveLink::sendPaced(std::span<const uint8_t> message) {
    const auto deadline = Clock::now() + m_timing.replyTimeout;
    while (!stopping()) {
        // Rounded up so the last fraction counts: 0.4 ms left becomes 1 ms, where cutting it off
        // would give 0 and end the wait early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            Trace("WaitForSingleObject Time Out \r\n ");
            break;
        }
        if (m_device.replyEvent.wait(std::min(left, std::chrono::milliseconds(kWaitSlice)))) {
            break;
        }
    }
    if (stopping()) {
        return false;
    }
    return SendLinkMessage(m_device, message.data(), message.size(), false) > 0;
}

// True only when the reply event fires within replyTimeout; a time-out, a stop and a closed link
// all give false.
bool ZwaveLink::awaitAnswer() {
    const auto deadline = Clock::now() + m_timing.replyTimeout;
    bool answered = false;
    while (!stopping()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            break;
        }
        if (m_device.replyEvent.wait(std::min(left, std::chrono::milliseconds(kWaitSlice)))) {
            answered = true;
            break;
        }
    }
    // The next request need not wait for this answer a second time.
    m_device.replyEvent.set();
    return answered;
}

SceneRunReport ZwaveLink::lastSceneReport() const {
    std::lock_guard lock(m_reportMutex);
    return m_sceneReport;
}

// Takes a pointer to the counter, so each step's result is counted under the lock that
// lastSceneReport reads with.
void ZwaveLink::countSceneStep(int SceneRunReport::*counter) {
    std::lock_guard lock(m_reportMutex);
    ++(m_sceneReport.*counter);
}

// Time-outs and failed commands are only counted and the next step still runs; a stop or a closed
// link ends the run early.
ZwaveOutcome ZwaveLink::runScene(int scene) {
    {
        std::lock_guard lock(m_reportMutex);
        m_sceneReport = {};
    }
    m_device.post(Event::ZwaveProgress, 1, 0);
    // The run works on its own list, so editing the scene meanwhile does not disturb the loop.
    // `this->` is needed because the parameter hides the method.
    const std::vector<SceneCommand> commands = this->scene(scene);
    for (const SceneCommand& command : commands) {
        if (stopping()) {
            return failure();
        }
        m_commandDone = false;
        switch (ClassifySceneCommand(command)) {
            case SceneStepKind::Invalid:
                Trace("RunScene: target %d is neither a node nor a step, skipped\n",
                      command.target);
                continue;
            case SceneStepKind::Wait:
                Trace("正在执行延时操作\n");
                // The wait is the value times sceneSecond: value 5 with a sceneSecond of 1000 ms
                // pauses for 5 s.
                if (!pause(command.value * m_timing.sceneSecond)) {
                    return failure();
                }
                break;
            case SceneStepKind::Hdmi:
                Trace("正在执行HDMI操作\n");
                break;
            case SceneStepKind::Level:
            case SceneStepKind::On:
            case SceneStepKind::RemoteKey: {
                m_commandFailed = false;
                if (SetNodeLevel(command.target, command.value) <= 0) {
                    break;  // no such node: nothing sent, nothing to wait for
                }
                countSceneStep(&SceneRunReport::commands);
                // For a level the send-data callback sets the flag. For a remote key a successful
                // callback leaves it alone, and the node's report sets it.
                if (!waitUntil([this] { return m_commandDone.load(); }, m_timing.commandWait)) {
                    if (stopping()) {
                        // The command may still be on its way to the node: call it back.
                        if (m_stop && linkOpen()) {
                            AbortSendData();
                        }
                        return failure();
                    }
                    Trace("ZWAVE_LoadMode Time out!\n");
                    countSceneStep(&SceneRunReport::timedOut);
                    break;
                }
                bool failed = m_commandFailed;
                // onNodeReport stores the reported value before it sets m_commandDone, so the
                // table already holds the key's result here.
                if (!failed && ClassifySceneCommand(command) == SceneStepKind::RemoteKey) {
                    const uint8_t report = nodeTable()[command.target].level;
                    failed = report == static_cast<uint8_t>(RemoteReport::CheckError) ||
                             report == static_cast<uint8_t>(RemoteReport::KeyTimeout) ||
                             report == static_cast<uint8_t>(RemoteReport::SendFailed);
                }
                countSceneStep(failed ? &SceneRunReport::failed : &SceneRunReport::confirmed);
                break;
            }
        }
        // Also runs after the last step; an invalid step skips it through `continue`.
        if (!pause(m_timing.sceneStepDelay)) {
            return failure();
        }
    }
    return ZwaveOutcome::Completed;
}

// Completed means onNodeList has rebuilt m_nodes, so sockets and nodes looked up afterwards come
// from the new list.
ZwaveOutcome ZwaveLink::requestNodeList() {
    m_initDataReceived = false;
    const uint8_t data[] = {kFuncGetInitData};
    if (SendZwaveFrame(data) <= 0) {
        return failure();
    }
    if (!waitUntil([this] { return m_initDataReceived.load(); }, m_timing.nodeListWait)) {
        return stopping() ? failure() : ZwaveOutcome::NoNodeList;
    }
    return ZwaveOutcome::Completed;
}

// recordIndex must be the index handleDataMessage derives from the same address, or the answer
// sets another bit and the wait runs out. The address goes out high byte first: 0x0123 becomes
// 0x01, 0x23.
bool ZwaveLink::readRecord(size_t address, size_t size, int recordIndex) {
    const uint8_t request[] = {CommandByte(LinkCommand::ZwaveRead),
                               static_cast<uint8_t>(address >> 8),
                               static_cast<uint8_t>(address & 0xFF), static_cast<uint8_t>(size)};
    auto arrived = [this, recordIndex] {
        std::lock_guard lock(m_recordsMutex);
        return m_recordsRead.test(static_cast<size_t>(recordIndex));
    };
    // One more try for an answer lost on the way, as the parameter read-all does.
    for (int attempt = 0; attempt < 2 && !stopping(); ++attempt) {
        if (!sendPaced(request)) {
            return false;
        }
        if (waitUntil(arrived, m_timing.replyTimeout)) {
            return true;
        }
        if (!stopping()) {
            Trace("ZWAVE_ReadAll: no answer at address %zu\n", address);
        }
    }
    return false;
}

ZwaveOutcome ZwaveLink::readAllRecords() {
    Trace("ZWAVE_ReadAll\n");
    {
        // Forgets the answers of an earlier run, which would let readRecord return before the new
        // data is there.
        std::lock_guard lock(m_recordsMutex);
        m_recordsRead.reset();
    }
    if (!pause(m_timing.readAllStartDelay)) {
        return failure();
    }
    bool complete = true;
    for (const int id : sockets()) {
        // `&=` does not short-circuit: after a missing record the rest are still read, and the gap
        // shows in the final outcome.
        complete &= readRecord(NodeRecordAddress(id), kNodeRecordSize, id);
        if (stopping()) {
            return failure();
        }
    }
    if (!pause(m_timing.readAllSceneDelay)) {
        return failure();
    }
    for (int s = 0; s < kSceneCount; ++s) {
        complete &= readRecord(SceneRecordAddress(s), kSceneRecordSize, SceneRecordIndex(s));
        if (stopping()) {
            return failure();
        }
    }
    return complete ? ZwaveOutcome::Completed : ZwaveOutcome::AnswersMissing;
}

namespace {

// Bulk transfers wait for each answer: the link scheduler switches queued mode (and the status
// poll) off for them and puts both back for everyday editing when the last transfer ends, so a
// parameter read-all overlapping this one can never leave the link as this one found it.
constexpr std::chrono::milliseconds kTurnWait{30000};

}  // namespace

ZwaveOutcome ZwaveLink::runReadAllThread() {
    ZwaveOutcome outcome;
    {
        // No turn within 30 s gives Busy. The enclosing block destroys the turn before runWorker
        // posts the end of the operation.
        LinkScheduler::Turn turn = m_device.scheduler.take(LinkJob::ZwaveRead, kTurnWait, &m_stop);
        if (!turn) {
            return m_stop ? ZwaveOutcome::Stopped : ZwaveOutcome::Busy;
        }
        // Stays false unless every record arrives, so a partial read does not pass for a
        // synchronised state.
        m_synchronised = false;
        outcome = requestNodeList();
        if (outcome == ZwaveOutcome::Completed && !nodeExists(kControllerNodeId)) {
            outcome = ZwaveOutcome::NoController;
        }
        if (outcome == ZwaveOutcome::Completed) {
            outcome = readAllRecords();
        }
        if (outcome == ZwaveOutcome::Completed) {
            // Set before the closing pause: everything is read by then, and a stop during the
            // pause changes only the outcome.
            m_synchronised = true;
            if (!pause(m_timing.endDelay)) {
                outcome = failure();
            }
        }
    }
    if (outcome != ZwaveOutcome::Completed) {
        Trace("SynchronizeReadZWAVEThreadProc: %s\n", DescribeZwaveOutcome(outcome));
    }
    Trace("End thread: SynchronizeReadZWAVEThreadProc\n");
    return outcome;
}

// The order matters: the controller confirms first, then the scenes are emptied in the image and
// in the processor, then the node list and all records are read again.
ZwaveOutcome ZwaveLink::runResetThread() {
    ZwaveOutcome outcome = ZwaveOutcome::Completed;
    {
        LinkScheduler::Turn turn = m_device.scheduler.take(LinkJob::ZwaveReset, kTurnWait, &m_stop);
        if (!turn) {
            return m_stop ? ZwaveOutcome::Stopped : ZwaveOutcome::Busy;
        }
        m_commandDone = false;
        m_setDefaultDone = false;
        const uint8_t setDefault[] = {kFuncSetDefault, kSetDefaultCallbackId};
        if (SendZwaveFrame(setDefault) <= 0) {
            // Waits on a flag of its own because m_commandDone is also set by node reports and
            // send-data callbacks.
            outcome = failure();
        } else if (!waitUntil([this] { return m_setDefaultDone.load(); },
                              m_timing.setDefaultWait)) {
            // Without the controller's word the scenes stay: clearing them now would leave the
            // processor's scenes pointing at sockets the controller still knows, or the reverse.
            outcome = stopping() ? failure() : ZwaveOutcome::NotConfirmed;
        }
        if (outcome == ZwaveOutcome::Completed) {
            {
                std::lock_guard lock(m_mutex);
                for (int s = 0; s < kSceneCount; ++s) {
                    m_image.setSceneRecord(s, SceneRecordBytes{});
                }
            }
            bool answered = true;
            for (int s = 0; s < kSceneCount && !stopping(); ++s) {
                // The braces zero the whole array, so behind the four header bytes the scene
                // record goes out as zeros.
                std::array<uint8_t, 4 + kSceneRecordSize> write{};
                const size_t address = SceneRecordAddress(s);
                write[0] = CommandByte(LinkCommand::ZwaveWrite);
                write[1] = static_cast<uint8_t>(address >> 8);
                write[2] = static_cast<uint8_t>(address & 0xFF);
                write[3] = static_cast<uint8_t>(kSceneRecordSize);
                // Each write is tried even if an earlier one went unanswered; `answered` keeps the
                // gap in mind until the end.
                answered &= sendPaced(write) && awaitAnswer();
            }
            if (stopping()) {
                outcome = failure();
            }
            if (outcome == ZwaveOutcome::Completed) {
                outcome = requestNodeList();
            }
            if (outcome == ZwaveOutcome::Completed) {
                outcome = readAllRecords();
            }
            // Reading back can succeed although a write went unanswered; the reset is then still
            // not reported as complete.
            if (outcome == ZwaveOutcome::Completed && !answered) {
                outcome = ZwaveOutcome::AnswersMissing;
            }
            m_synchronised = outcome == ZwaveOutcome::Completed;
            if (outcome == ZwaveOutcome::Completed && !pause(m_timing.endDelay)) {
                outcome = failure();
            }
        }
    }
    if (outcome != ZwaveOutcome::Completed) {
        Trace("SynchronizeResetThreadProc: %s\n", DescribeZwaveOutcome(outcome));
    }
    Trace("End thread: SynchronizeResetThreadProc\n");
    return outcome;
}

}  // namespace dsptuner
