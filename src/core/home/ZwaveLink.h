#pragma once

// The PC side of the Z-Wave controller inside the processor: Serial API requests sent through the
// link, the controller's frames (reply 18) and the home-automation memory (reply 20) taken from
// the dispatcher, the node table, the ZwaveImage mirror, and the three kinds of worker: a scene
// run, the Z-Wave read-all and the Z-Wave reset.
//
// Events (through the device's EventSink, always posted, never blocking):
//   3024 ZwaveEvent, w = function id:
//     0x04  a node reported: l = node << 16 | value
//     0x13  send-data callback: l = callback id << 16 | status, status 0 delivered or 1 failed
//           (every status the controller reports other than 0 is a failure)
//     0x42  set-default done: l = 0
//     0x4A  add progress: l = status 1, 2 or 7, or node << 16 | 5 (added)
//     0x4B  remove progress: l = status, or node << 16 | 6 (removed; node 0 when the pressed
//           socket belonged to no network)
//   3025 ZwaveProgress: (1, 0) a scene begins, (1, 1) it ends (also when stopped);
//     (8, 0) a Z-Wave read-all or reset completed, (8, 1) it failed. Posted after the worker
//     has stopped taking requests and after the last answer arrived: its handler may read the
//     mirrors and start the next worker. lastOutcome() says why a worker failed.
//
// Threads: the frame and data handlers run on the link's receive thread; sends may come from any
// thread and never wait on the link except WriteNodeRecord/WriteSceneRecord (waiting sends, which
// are queued and return at once while the link is in queued mode); one worker thread at a time.
// Mirrors (node table, image, template) are guarded by one mutex, flags are atomic.
//
// Lifetime: construct before the device's link opens (the hooks are installed here and are not
// guarded against a running receive thread); destroy at any time: the worker is stopped and
// joined, and a hook call in progress is waited for.

#include <atomic>
#include <bitset>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "core/home/ZwaveFrame.h"
#include "core/home/ZwaveImage.h"

namespace dsptuner {

class Device;

// Callback ids of ZW_SendData.
inline constexpr uint8_t kLevelCallbackId = 0x43;  // a level or on/off command
inline constexpr uint8_t kKeyCallbackId = 0x44;    // a remote key: the node reports the outcome
inline constexpr uint8_t kAddCallbackId = 0x30;
inline constexpr uint8_t kRemoveCallbackId = 0x09;
inline constexpr uint8_t kSetDefaultCallbackId = 0x02;

// Statuses of the add and remove callbacks.
inline constexpr uint8_t kInclusionReady = 1;  // press the socket's button
inline constexpr uint8_t kInclusionFound = 2;  // the button was pressed
inline constexpr uint8_t kAddProtocolDone = 5;
inline constexpr uint8_t kRemoveDone = 6;
inline constexpr uint8_t kInclusionFailed = 7;

// The infrared node's reports (the value of a 0x04 report after a key command).
enum class RemoteReport : uint8_t {
    Ready = 2,       // "准备就绪，请按下遥控器按键"
    Learned = 3,     // "学习完成"
    CheckError = 4,  // "校验错误，请重新学习"
    KeyTimeout = 5,  // "等待遥控器按键超时"
    Sent = 6,        // "遥控按键发射成功"
    SendFailed = 7,  // "遥控按键发射失败"
};

enum class ZwaveWorker { None, Scene, ReadAll, Reset };

// How the level and key commands of the last scene run went. Commands to nodes that do not
// exist are not sent and not counted.
struct SceneRunReport {
    int commands = 0;   // sent
    int confirmed = 0;  // called back with status 0 (a key: the node reported it sent or learned)
    int failed = 0;     // refused by the controller, or the node reported a key failure
    int timedOut = 0;   // no answer within the step's wait
};

enum class ZwaveOutcome {
    None,  // nothing has run yet
    Running,
    Completed,
    NoNodeList,      // the controller never sent its node list
    NoController,    // the node list holds no controller (node 1)
    AnswersMissing,  // a record read or a write was never answered
    NotConfirmed,    // the controller never confirmed set-default: nothing was reset
    Stopped,         // stopWorker() or the destructor
    LinkLost,        // the link closed
    Busy,            // another transfer held the link for longer than the operation waits
};
const char* DescribeZwaveOutcome(ZwaveOutcome outcome);

struct ZwaveTiming {
    std::chrono::milliseconds ackDelay{20};        // after acknowledging a frame, before acting
    std::chrono::milliseconds replyTimeout{2000};  // one request's answer
    std::chrono::milliseconds commandWait{6000};   // a scene step's level or key command
    std::chrono::milliseconds nodeListWait{6000};
    std::chrono::milliseconds setDefaultWait{6000};
    std::chrono::milliseconds readAllStartDelay{30};
    std::chrono::milliseconds readAllSceneDelay{50};  // between the node and the scene records
    std::chrono::milliseconds endDelay{100};          // after a read-all or reset, before 3025
    std::chrono::milliseconds sceneStepDelay{20};
    std::chrono::milliseconds sceneSecond{1000};  // one second of a scene's wait command
};

class ZwaveLink {
public:
    explicit ZwaveLink(Device& device, ZwaveTiming timing = {});
    ~ZwaveLink();
    ZwaveLink(const ZwaveLink&) = delete;
    ZwaveLink& operator=(const ZwaveLink&) = delete;

    // --- Requests to the controller. Non-waiting sends; each returns what the link took (0:
    // nothing was sent: no link, or a request that does not fit one message).
    int SendZwaveFrame(std::span<const uint8_t> data);
    int SendZwaveAck();
    int SendZwaveNak();
    // ZW_SendData of Basic Set `value` to `node` (callback 0x44 for 128..254, else 0x43). A node
    // that does not exist gets nothing: the command counts as done, with the trace
    // "此ID不存在，跳过设置命令". The level is remembered as the node's level.
    int SetNodeLevel(int node, int value);
    // 0x13: SetNodeLevel (node 0: nothing); 0x4A: add any node; 0x4B: remove any node.
    int StartZwaveOperation(uint8_t function, int node, int value);
    // 0x4A and 0x4B: the stop request (function, 5, 0). 0x13: the send-data abort (0x16), for a
    // level command the user gave up on while it was still in flight.
    int StopZwaveOperation(uint8_t function);
    int AbortSendData();
    // Signals the reply event and sends 4B 05 00: a finished removal leaves remove mode.
    int RemoveStop();
    // Command 19 with the record as the mirror holds it (28 or 56 bytes). Node 0..232, scene 0..5.
    int WriteNodeRecord(int node);
    int WriteSceneRecord(int scene);

    // --- Edits of the mirror that the processor must hear of.
    // Stores the record (name cut to 11 code units) in the mirror and writes it.
    int StoreNodeRecord(int node, const NodeRecord& record);
    // Stores the commands (at most 28, none with target 0) as scene `scene` and writes it.
    // 0 without sending when the commands do not make a scene record.
    int StoreScene(int scene, std::span<const SceneCommand> commands);
    // The record a socket gets when the controller reports it added.
    void setNewNodeTemplate(const NodeRecord& record);
    NodeRecord newNodeTemplate() const;
    // 0: remove only; 1: remove, then add (a socket is being added).
    void setAddMode(int mode) { m_addMode = mode; }
    int addMode() const { return m_addMode; }

    // --- Workers, one at a time: a second start is refused with a trace (false). Each posts
    // 3025 at its end as described above.
    bool RunScene(int scene);
    bool StartZwaveReadAll();  // SynchronizeReadZWAVEThreadProc
    bool StartZwaveReset();    // SynchronizeResetThreadProc
    // Asks the worker to stop (it does within 100 ms, a scene's wait step included) and joins it.
    void stopWorker();
    bool workerRunning() const { return m_running; }
    // Until no worker runs and its 3025 has been posted; true when idle.
    bool waitIdle(std::chrono::milliseconds timeout);
    ZwaveWorker lastWorker() const { return m_worker; }
    ZwaveOutcome lastOutcome() const { return m_outcome; }
    SceneRunReport lastSceneReport() const;

    // --- What the dispatcher hands over (the receive thread). `message[1]` is 18 or 20.
    void handleFrameMessage(const uint8_t* message, size_t length);
    void handleDataMessage(const uint8_t* message, size_t length);

    // --- State, any thread.
    NodeTable nodeTable() const;
    bool nodeExists(int id) const;
    std::vector<int> sockets() const;  // existing node ids 2..232
    ZwaveImage image() const;
    NodeRecord nodeRecord(int node) const;
    std::vector<SceneCommand> scene(int scene) const;
    bool initDataReceived() const { return m_initDataReceived; }
    bool synchronised() const { return m_synchronised; }
    bool commandDone() const { return m_commandDone; }
    // The controller confirmed the last set-default (a reset): its network is gone.
    bool setDefaultConfirmed() const { return m_setDefaultDone; }
    // A new link: not synchronised until the next successful Z-Wave read-all.
    void linkOpened() { m_synchronised = false; }

private:
    struct HookTarget {
        std::mutex mutex;
        ZwaveLink* link = nullptr;
    };

    int sendSerialBytes(std::span<const uint8_t> bytes);
    void actOnFrame(const ZwaveFrameView& frame);
    void onNodeList(const ZwaveFrameView& frame);
    void onNodeReport(const ZwaveFrameView& frame);
    void onSendDataCallback(const ZwaveFrameView& frame);
    void onAddProgress(const ZwaveFrameView& frame);
    void onRemoveProgress(const ZwaveFrameView& frame);
    void wakeWorker();

    bool startWorker(ZwaveWorker kind, std::function<ZwaveOutcome()> body);
    void runWorker(ZwaveWorker kind, const std::function<ZwaveOutcome()>& body);
    ZwaveOutcome runScene(int scene);
    void countSceneStep(int SceneRunReport::*counter);
    ZwaveOutcome runReadAllThread();
    ZwaveOutcome runResetThread();
    ZwaveOutcome requestNodeList();
    ZwaveOutcome readAllRecords();  // ZwaveReadAll
    bool readRecord(size_t address, size_t size, int recordIndex);

    // Waits until `done` holds (true), or the time-out passes, a stop is asked for or the link
    // closes (false).
    bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    bool pause(std::chrono::milliseconds duration);  // false when cut short by a stop or the link
    bool stopping() const;
    bool linkOpen() const;
    // A transfer's request: waits for the answer to the previous one (as a waiting send would,
    // but a stop cuts the wait short), then sends.
    bool sendPaced(std::span<const uint8_t> message);
    // Waits for the answer to the request just sent and leaves the reply event signalled.
    bool awaitAnswer();
    ZwaveOutcome failure() const;

    Device& m_device;
    const ZwaveTiming m_timing;
    std::shared_ptr<HookTarget> m_hookTarget;

    mutable std::mutex m_mutex;  // guards the three members below
    NodeTable m_nodes{};
    ZwaveImage m_image;
    NodeRecord m_template{1, {}};

    std::atomic<bool> m_initDataReceived{false};
    std::atomic<bool> m_synchronised{false};
    std::atomic<bool> m_commandDone{false};
    std::atomic<bool> m_setDefaultDone{false};
    std::atomic<bool> m_commandFailed{false};  // the last send-data callback reported a failure
    mutable std::mutex m_reportMutex;
    SceneRunReport m_sceneReport;
    std::atomic<int> m_addMode{0};

    // Records whose command-20 answer arrived whole during a read-all: nodes 0..232, then scenes.
    std::mutex m_recordsMutex;
    std::bitset<kNodeTableSize + kSceneCount> m_recordsRead;

    std::mutex m_startMutex;  // serialises starts and stops, guards m_thread
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stop{false};
    std::atomic<ZwaveWorker> m_worker{ZwaveWorker::None};
    std::atomic<ZwaveOutcome> m_outcome{ZwaveOutcome::None};
    std::mutex m_idleMutex;  // with m_idleCv and m_active, for waitIdle
    std::condition_variable m_idleCv;
    int m_active = 0;

    std::mutex m_wakeMutex;  // with m_wakeCv: a worker waiting for a flag or a stop
    std::condition_variable m_wakeCv;
};

}  // namespace dsptuner
