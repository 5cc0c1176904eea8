// The home-automation commands: the Z-Wave controller inside the processor, its sockets and the
// six scenes. Each opens the link, checks the processor's identity, reads the controller's node
// list and the home-automation memory (the Z-Wave read-all), does its work with bounded waits and
// closes the link with the disconnect notice.

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <ostream>

#include "cli/CommandHandlers.h"
#include "cli/DeviceSession.h"
#include "cli/Json.h"
#include "core/home/NodeInclusion.h"
#include "core/home/ZwaveLink.h"
#include "core/model/Identity.h"
#include "core/model/ModelProfiles.h"

namespace dsptuner::cli {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// The wait dialog's limit for adding, removing and a level command.
constexpr milliseconds kOperationLimit{30000};
// A read-all reads at most 231 node records and 6 scenes, each answered within 2 s.
constexpr milliseconds kReadAllLimit{60000};
// RunZwaveReset hands this to awaitWorker, which applies it to the wait for the closing progress
// event and again to the wait for the idle worker.
constexpr milliseconds kResetLimit{90000};

// A name that fills the whole field has no terminating zero, so the length search is capped at N
// and never reads past the array.
template <size_t N>
std::string Text(const std::array<char, N>& field) {
    return std::string(field.data(), strnlen(field.data(), N));
}

// Keeps every Z-Wave event in order for the command's thread, and passes every event on to the
// session's own log (which it needs to explain a lost link).
class ZwaveEvents : public EventSink {
public:
    // Only a reference to the next sink is kept, so that sink must outlive this object.
    explicit ZwaveEvents(EventSink& next) : m_next(next) {}

    // The event is stored under the lock, but the wake-up and the forwarding happen after it is
    // released. The next sink therefore never runs while m_mutex is held, and the woken thread can
    // take the mutex at once.
    void post(Event event, int w, int l) override {
        if (event == Event::ZwaveEvent || event == Event::ZwaveProgress) {
            {
                std::lock_guard lock(m_mutex);
                m_events.push_back({event, w, l});
            }
            m_changed.notify_all();
        }
        m_next.post(event, w, l);
    }

    // The next event after those already taken, waiting until `deadline`.
    std::optional<PostedEvent> next(Clock::time_point deadline) {
        std::unique_lock lock(m_mutex);
        // The predicate compares the read index with the stored count, so an event posted before
        // this call is returned immediately, a spurious wake-up is ignored, and an event already
        // waiting is still delivered when the deadline has passed.
        if (!m_changed.wait_until(lock, deadline, [this] { return m_taken < m_events.size(); })) {
            return std::nullopt;
        }
        // Events are copied out and the index moves on; nothing is erased, so the vector grows for
        // as long as the command runs.
        return m_events[m_taken++];
    }

private:
    EventSink& m_next;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<PostedEvent> m_events;
    size_t m_taken = 0;
};

// The record is held by value, so a list of these stays usable after the link is closed.
struct NodeView {
    int id;
    NodeRecord record;
};

// One command's link to the controller. The Z-Wave link is created before the link opens (it
// hooks the dispatcher) and destroyed before it closes (its worker is stopped and joined).
class ZwaveSession {
public:
    // The forwarder takes its target from the session, so m_session has to be declared before
    // m_events. It is installed on the device before the Z-Wave link exists, so that the link's
    // first event already passes through it.
    explicit ZwaveSession(const GlobalOptions& global)
        : m_session(global), m_events(m_session.events()) {
        m_session.device().setEvents(&m_events);
        m_zwave = std::make_unique<ZwaveLink>(m_session.device());
    }
    ~ZwaveSession() {
        m_zwave.reset();
        // The link threads are gone before the event forwarder is: nothing posts into it late.
        m_session.close();
        // Members are destroyed in reverse order, so m_events goes before m_session. Pointing the
        // device back at the session's own sink keeps it from holding a pointer to a destroyed
        // forwarder. After a successful command the close above is the second one, because the
        // commands close the session before they print.
        m_session.device().setEvents(&m_session.events());
    }

    // Connects, checks the identity and reads the controller's nodes and the scenes.
    void open() {
        // Each step depends on the one before it, and a failure throws. The constructor has
        // finished by then, so the destructor still tears down the link when open() fails halfway.
        m_session.connect();
        const Identity id = m_session.readIdentity();
        if (!IdentityOk(id)) {
            throw CommandFailure(IdentityMismatchText(id) +
                                 (IsSupportedModel(id)
                                      ? " (the processor speaks another communication version)"
                                      : " (this processor model is not supported)"));
        }
        // Reached only once the identity has been accepted, so no Z-Wave work starts on a
        // processor that was turned down above.
        m_zwave->linkOpened();
        if (!m_zwave->StartZwaveReadAll()) {
            throw CommandFailure("a Z-Wave operation is already running");
        }
        awaitWorker(kReadAllLimit, "the Z-Wave read-all");
        if (m_zwave->lastOutcome() != ZwaveOutcome::Completed) {
            throw CommandFailure(readAllFailure());
        }
    }

    // Waits for the worker's 3025 (the events before it are kept for later), then for it to
    // be idle. Throws when the limit passes or the link is lost.
    void awaitWorker(milliseconds limit, const char* what) {
        // The deadline is fixed once, before the loop, so a steady stream of progress events
        // cannot stretch the wait.
        const auto deadline = Clock::now() + limit;
        while (auto event = m_events.next(deadline)) {
            // The closing event is kept as well, so after a return m_pending ends with it. A
            // caller that goes on to wait for replies drops these events first or skips them by
            // type.
            m_pending.push_back(*event);
            // A read-all or reset ends with (8, x), a scene with (1, 1).
            if (event->event == Event::ZwaveProgress && (event->w == 8 || event->l == 1)) {
                // The closing event is posted by the worker itself, which may still be running at
                // that moment. Callers read lastOutcome() right after this returns, so the worker
                // has to be idle first.
                m_zwave->waitIdle(limit);
                return;
            }
        }
        // The worker is stopped before the throw, so it is not left working on an operation that
        // has been reported as failed. The seconds in the message are rounded down: a limit of
        // 16500 ms reads as 16 s.
        m_zwave->stopWorker();
        throw CommandFailure(std::string(what) + " did not finish within " +
                             std::to_string(limit.count() / 1000) + " s");
    }

    // The next Z-Wave event: first those kept while waiting for a worker, then new ones.
    std::optional<PostedEvent> nextEvent(Clock::time_point deadline) {
        // Kept events are older than those still in m_events, so taking them first preserves the
        // order of arrival. The deadline matters only once none are left.
        if (!m_pending.empty()) {
            const PostedEvent event = m_pending.front();
            m_pending.pop_front();
            return event;
        }
        return m_events.next(deadline);
    }
    // Called before a new request, so that a callback kept from the read-all is not taken for the
    // answer to that request. Only m_pending is cleared; events that m_events has not yet handed
    // out still come through nextEvent.
    void dropPendingEvents() { m_pending.clear(); }

    // The causes are tested from the most basic up: a lost link explains the failure whatever the
    // model is, a model without home automation can never succeed, and only what remains is worth
    // a retry.
    std::string readAllFailure() const {
        if (!m_session.linkOpen()) {
            return "the link was lost during the Z-Wave read-all";
        }
        // The processor's own words first, as the home-automation window shows them.
        const Identity id = m_session.identity();
        if (!HasHomeAutomation(Text(id.moduleName))) {
            return "同步失败！该机型无此功能！ (Please don't try.: this model has no home "
                   "automation)";
        }
        return std::string(
                   "同步失败！可能智能模块未就绪，请稍等片刻重试！ (Please try again "
                   "later.: ") +
               DescribeZwaveOutcome(m_zwave->lastOutcome()) + ")";
    }

    // Built from what the Z-Wave link object holds, which is why the commands can call it after
    // closing the session.
    std::vector<NodeView> nodes() const {
        std::vector<NodeView> out;
        for (const int id : m_zwave->sockets()) {
            out.push_back({id, m_zwave->nodeRecord(id)});
        }
        return out;
    }

    ZwaveLink& zwave() { return *m_zwave; }
    DeviceSession& session() { return m_session; }

private:
    // The order of declaration matters: the forwarder refers to the session's sink and the Z-Wave
    // link to the session's device, so both must come after m_session.
    DeviceSession m_session;
    ZwaveEvents m_events;
    std::unique_ptr<ZwaveLink> m_zwave;
    std::deque<PostedEvent> m_pending;
};

std::string NodeName(const NodeRecord& record) {
    return Utf16ToUtf8(record.name);
}

// A node with an empty name is still identifiable: node 12 without a name becomes "socket (node
// 12)".
std::string NodeLabel(ZwaveSession& z, int id) {
    const std::string name = NodeName(z.zwave().nodeRecord(id));
    return (name.empty() ? std::string("socket") : name) + " (node " + std::to_string(id) + ")";
}

// The on value is compared first because it is a command code and not a percentage. Of the rest, 0
// and the maximum get words, and 40 becomes "level 40%".
std::string LevelText(int value) {
    if (value == kLevelOn) {
        return "on";
    }
    if (value == 0) {
        return "off";
    }
    if (value == kMaxDimLevel) {
        return "maximum";
    }
    return "level " + std::to_string(value) + "%";
}

// A scene command in words, and its kind as the JSON names it.
struct CommandText {
    const char* kind;
    std::string text;
};

// Waits, HDMI steps and invalid targets are answered from the command alone. The other kinds
// address a node, so they fall out of the switch to have the target looked up and the value put
// into words.
CommandText DescribeCommand(ZwaveSession& z, SceneCommand c) {
    switch (ClassifySceneCommand(c)) {
        case SceneStepKind::Wait:
            return {"wait", "wait " + std::to_string(c.value) + " s"};
        case SceneStepKind::Hdmi:
            return {"hdmi", "HDMI operation (nothing is sent)"};
        case SceneStepKind::Invalid:
            return {"invalid",
                    "target " + std::to_string(c.target) + " is no socket: skipped when run"};
        case SceneStepKind::On:
        case SceneStepKind::Level:
        case SceneStepKind::RemoteKey:
            break;
    }
    std::string who = z.zwave().nodeExists(c.target)
                          ? NodeLabel(z, c.target)
                          : "node " + std::to_string(c.target) + " (not in the network: skipped)";
    // The learn range is tested before the key range, since a value that passes a lower base would
    // otherwise be reported as a key. The on value is excluded from both tests so that it reaches
    // the last line even if it lies above a base.
    if (c.value >= kRemoteLearnBase && c.value != kLevelOn) {
        return {"learn", who + ": learn remote key " + std::to_string(c.value - kRemoteLearnBase)};
    }
    if (c.value >= kRemoteKeyBase && c.value != kLevelOn) {
        return {"key", who + ": send remote key " + std::to_string(c.value - kRemoteKeyBase)};
    }
    // Only the on value gets the kind "on". A value of 0 is reported with the kind "level" and the
    // text "off".
    return {c.value == kLevelOn ? "on" : "level", who + ": " + LevelText(c.value)};
}

// Writes a key and its array, so the caller must already have an object open. An unknown kind can
// give an empty kindName; the numeric kind beside it still tells such nodes apart.
void WriteNodesJson(JsonWriter& json, const std::vector<NodeView>& nodes) {
    json.key("nodes").beginArray();
    for (const NodeView& n : nodes) {
        json.beginObject();
        json.key("id").value(n.id);
        json.key("kind").value(static_cast<int>(n.record.kind));
        json.key("kindName").value(NodeKindName(n.record.kind, 1));
        json.key("name").value(NodeName(n.record));
        json.endObject();
    }
    json.endArray();
}

void PrintNodes(std::ostream& out, const std::vector<NodeView>& nodes) {
    if (nodes.empty()) {
        out << "No sockets.\n";
        return;
    }
    out << "Node  Kind    Name\n";
    for (const NodeView& n : nodes) {
        std::string kind = NodeKindName(n.record.kind, 1);
        // A kind without a name is shown by its number, for example "kind 7", so the column is
        // never blank.
        if (kind.empty()) {
            kind = "kind " + std::to_string(n.record.kind);
        }
        std::string id = std::to_string(n.id);
        // The columns are 6 and 8 wide to match the heading: id 12 is followed by four spaces. The
        // caps of 5 and 7 leave at least one space after a longer text and keep the unsigned
        // subtraction from wrapping round to a huge count.
        out << id << std::string(6 - std::min<size_t>(id.size(), 5), ' ') << kind
            << std::string(8 - std::min<size_t>(kind.size(), 7), ' ') << NodeName(n.record) << '\n';
    }
}

// Writes one complete object, so it serves both as an element of the scenes array and as the whole
// output of the scene-show command.
void WriteSceneJson(JsonWriter& json, ZwaveSession& z, int scene) {
    json.beginObject();
    json.key("scene").value(scene);
    json.key("name").value(SceneName(scene, 1));
    json.key("commands").beginArray();
    for (const SceneCommand& c : z.zwave().scene(scene)) {
        const CommandText text = DescribeCommand(z, c);
        json.beginObject();
        json.key("target").value(static_cast<int>(c.target));
        json.key("value").value(static_cast<int>(c.value));
        json.key("kind").value(text.kind);
        json.key("text").value(text.text);
        json.endObject();
    }
    json.endArray();
    json.endObject();
}

void PrintScene(std::ostream& out, ZwaveSession& z, int scene) {
    const auto commands = z.zwave().scene(scene);
    out << "Scene " << scene << " (" << SceneName(scene, 1) << ", " << SceneName(scene, 0)
        << "): " << commands.size() << (commands.size() == 1 ? " command" : " commands") << '\n';
    for (size_t i = 0; i < commands.size(); ++i) {
        out << "  " << i + 1 << ". " << DescribeCommand(z, commands[i]).text << '\n';
    }
}

// The commands call this before they create a session, so a wrong name ends the command before any
// link is opened. The dereference at the end relies on usageError not returning.
int SceneArgument(const CommandContext& context, size_t index) {
    const std::optional<int> scene = FindScene(context.arguments[index]);
    if (!scene) {
        context.usageError(
            "S must be a scene number 0..5 or a name (TV, Movie, Karaoke, Music, PowerON, "
            "PowerOFF), got '" +
            std::string(context.arguments[index]) + "'");
    }
    return *scene;
}

int RunLevel(CommandContext& context, int node, int value) {
    ZwaveSession z(context.global);
    z.open();
    // Checked against the list that open() has just read, so a wrong number is reported at once,
    // with the valid ones named, instead of running into the 30 s wait.
    if (!z.zwave().nodeExists(node)) {
        std::string list;
        for (const int id : z.zwave().sockets()) {
            list += (list.empty() ? "" : ", ") + std::to_string(id);
        }
        throw CommandFailure(
            "there is no socket " + std::to_string(node) +
            (list.empty() ? " (the controller knows none)" : " (sockets: " + list + ")"));
    }
    z.dropPendingEvents();
    // Anything but a positive result counts as not sent, and then there is no callback to wait
    // for.
    if (z.zwave().SetNodeLevel(node, value) <= 0) {
        throw CommandFailure("the level command could not be sent");
    }
    const auto deadline = Clock::now() + kOperationLimit;
    std::optional<int> status;
    while (!status) {
        const auto event = z.nextEvent(deadline);
        if (!event) {
            break;
        }
        // The event packs the callback id into the upper 16 bits of l and the status into the
        // lower 16: 0x00050001 is callback 5 with status 1. Callbacks with another id belong to
        // other transmissions and are passed over.
        if (event->event == Event::ZwaveEvent && event->w == kFuncSendData &&
            (event->l >> 16) == kLevelCallbackId) {
            status = event->l & 0xFFFF;
        }
    }
    if (!status) {
        // Called back, so the controller does not deliver it after the user has given up.
        z.zwave().AbortSendData();
        throw CommandFailure(
            "the controller did not confirm the command within 30 s "
            "(发生错误，操作超时……); it was called back");
    }
    // A callback did arrive here, but a status other than 0 means that the node did not
    // acknowledge the command.
    if (*status != 0) {
        throw CommandFailure(NodeLabel(z, node) +
                             " did not take the command (设置超时 / set timeout)");
    }
    // The success line is printed only after the link is closed; the label and name below come
    // from records that z still holds.
    z.session().close();
    if (context.global.json) {
        JsonWriter json(context.out);
        json.beginObject();
        json.key("node").value(node);
        json.key("name").value(NodeName(z.zwave().nodeRecord(node)));
        json.key("value").value(value);
        json.key("confirmed").value(true);
        json.endObject().finish();
    } else {
        context.out << NodeLabel(z, node) << ": " << LevelText(value) << '\n';
    }
    return kExitSuccess;
}

int NodeArgument(const CommandContext& context) {
    return context.integer(0, kFirstSocketId, kMaxNodeId);
}

}  // namespace

int RunZwaveNodes(CommandContext& context) {
    ZwaveSession z(context.global);
    z.open();
    // Everything to be shown was read by open(), so the link can be given up before the output is
    // written.
    z.session().close();
    const auto nodes = z.nodes();
    if (context.global.json) {
        JsonWriter json(context.out);
        json.beginObject();
        WriteNodesJson(json, nodes);
        json.endObject().finish();
    } else {
        PrintNodes(context.out, nodes);
    }
    return kExitSuccess;
}

int RunZwaveRead(CommandContext& context) {
    ZwaveSession z(context.global);
    z.open();
    z.session().close();
    const auto nodes = z.nodes();
    if (context.global.json) {
        JsonWriter json(context.out);
        json.beginObject();
        WriteNodesJson(json, nodes);
        json.key("scenes").beginArray();
        // Scenes are numbered from 0, so the loop covers the same numbers that the scene commands
        // accept as S.
        for (int s = 0; s < kSceneCount; ++s) {
            WriteSceneJson(json, z, s);
        }
        json.endArray();
        json.endObject().finish();
        return kExitSuccess;
    }
    PrintNodes(context.out, nodes);
    for (int s = 0; s < kSceneCount; ++s) {
        context.out << '\n';
        PrintScene(context.out, z, s);
    }
    return kExitSuccess;
}

int RunZwaveOn(CommandContext& context) {
    return RunLevel(context, NodeArgument(context), kLevelOn);
}

int RunZwaveOff(CommandContext& context) {
    return RunLevel(context, NodeArgument(context), 0);
}

int RunZwaveLevel(CommandContext& context) {
    // The node is parsed in a statement of its own because C++ leaves the order of function
    // arguments open; this way a bad node is reported before a bad level. Level 0 sends the same
    // value as the off command.
    const int node = NodeArgument(context);
    return RunLevel(context, node, context.integer(1, 0, kMaxDimLevel));
}

int RunZwaveSceneShow(CommandContext& context) {
    const int scene = SceneArgument(context, 0);
    ZwaveSession z(context.global);
    z.open();
    z.session().close();
    if (context.global.json) {
        JsonWriter json(context.out);
        WriteSceneJson(json, z, scene);
        json.finish();
    } else {
        PrintScene(context.out, z, scene);
    }
    return kExitSuccess;
}

int RunZwaveSceneRun(CommandContext& context) {
    const int scene = SceneArgument(context, 0);
    ZwaveSession z(context.global);
    z.open();
    // The run may take 6 s per level or key command (the scene's own limit) and its waits.
    int steps = 0;
    // Wait steps add their own length and every other step counts as one, including HDMI and
    // invalid ones. The estimate therefore errs on the long side.
    int waitSeconds = 0;
    for (const SceneCommand& c : z.zwave().scene(scene)) {
        const SceneStepKind kind = ClassifySceneCommand(c);
        waitSeconds += kind == SceneStepKind::Wait ? c.value : 0;
        steps += kind == SceneStepKind::Wait ? 0 : 1;
    }
    z.dropPendingEvents();
    if (!z.zwave().RunScene(scene)) {
        throw CommandFailure("a Z-Wave operation is already running");
    }
    // A base of 10 s, 6.5 s for each step and the scene's own waits: four steps and 5 s of waiting
    // give 10000 + 26000 + 5000 = 41000 ms.
    const milliseconds limit{10000 + 6500 * steps + 1000 * waitSeconds};
    z.awaitWorker(limit, "the scene");
    // This outcome concerns the run as a whole. A scene can complete although single commands
    // failed; those are counted in the report and judged at the end.
    if (z.zwave().lastOutcome() != ZwaveOutcome::Completed) {
        throw CommandFailure(std::string("the scene was cut short: ") +
                             DescribeZwaveOutcome(z.zwave().lastOutcome()));
    }
    z.session().close();
    const SceneRunReport report = z.zwave().lastSceneReport();
    if (context.global.json) {
        JsonWriter json(context.out);
        json.beginObject();
        json.key("scene").value(scene);
        json.key("name").value(SceneName(scene, 1));
        json.key("commands").value(report.commands);
        json.key("confirmed").value(report.confirmed);
        json.key("failed").value(report.failed);
        json.key("timedOut").value(report.timedOut);
        json.endObject().finish();
    } else {
        context.out << "Scene " << scene << " (" << SceneName(scene, 1)
                    << ") ran: " << report.confirmed << " of " << report.commands
                    << " socket commands confirmed\n";
    }
    // The counts are printed before this check, so a script gets the report even when the command
    // fails. With 5 commands and 3 confirmed, the message speaks of 2 of 5 failed and splits them
    // into refused and unanswered.
    if (report.confirmed < report.commands) {
        throw CommandFailure(std::to_string(report.commands - report.confirmed) + " of " +
                             std::to_string(report.commands) +
                             " socket commands of the scene failed (" +
                             std::to_string(report.failed) + " refused, " +
                             std::to_string(report.timedOut) + " unanswered)");
    }
    return kExitSuccess;
}

namespace {

int RunInclusion(CommandContext& context, bool add) {
    NodeRecord record;
    // The options are checked before a session exists, so a typing mistake costs no link and no
    // read-all. Removal takes neither option and leaves the record at its defaults.
    if (add) {
        const std::string kind(context.option("--kind").value_or("switch"));
        if (kind == "switch" || kind == "1") {
            record.kind = static_cast<uint8_t>(NodeKind::Switch);
        } else if (kind == "dimmer" || kind == "knob" || kind == "2") {
            record.kind = static_cast<uint8_t>(NodeKind::Dimmer);
        } else {
            context.usageError("--kind must be switch or dimmer, got '" + kind + "'");
        }
        if (const auto name = context.option("--name")) {
            const auto utf16 = Utf8ToUtf16(*name);
            if (!utf16) {
                context.usageError("--name is not UTF-8 text");
            }
            if (utf16->empty()) {
                context.usageError("--name must not be empty (名称不能为空)");
            }
            // The limit counts UTF-16 units, so a character outside the basic plane, such as an
            // emoji, uses two of them.
            if (utf16->size() > kMaxNodeNameUnits) {
                context.usageError("--name holds at most 11 characters");
            }
            record.name = *utf16;
        }
    }

    ZwaveSession z(context.global);
    z.open();
    // An empty --name was refused above, so an empty name here means that none was given. The
    // proposal needs the names already in use, which are known only after open().
    if (add && record.name.empty()) {
        std::vector<std::u16string> names;
        for (const NodeView& n : z.nodes()) {
            names.push_back(n.record.name);
        }
        record.name = ProposeNodeName(names);
    }
    z.dropPendingEvents();
    NodeInclusion inclusion(z.zwave());
    if (!(add ? inclusion.beginAdd(record) : inclusion.beginRemove())) {
        throw CommandFailure("the request could not be sent");
    }
    // One deadline covers the whole exchange; it is not restarted when a button press is
    // confirmed.
    const auto deadline = Clock::now() + kOperationLimit;
    NodeInclusion::Step step = NodeInclusion::Step::None;
    std::string lastPrompt;
    while (inclusion.phase() != NodeInclusion::Phase::Finished) {
        const auto event = z.nextEvent(deadline);
        if (!event) {
            break;
        }
        if (event->event != Event::ZwaveEvent) {
            continue;
        }
        // The last step returned is kept, because after the loop it tells a failed add or remove
        // from a successful one: both end in the Finished phase.
        step = inclusion.onEvent(event->w, event->l);
        if (step == NodeInclusion::Step::PressButton || step == NodeInclusion::Step::Confirmed) {
            std::string prompt = inclusion.stepText(step, 1);
            // An add asks for the button twice with the same prompt. The phase after this event
            // tells the two apart, and the suffix makes the texts differ, so the second request is
            // not swallowed as a repeat.
            if (step == NodeInclusion::Step::PressButton && add) {
                prompt += inclusion.phase() == NodeInclusion::Phase::Adding
                              ? " (second confirmation)"
                              : " (first confirmation)";
            }
            // Prompts go to the error stream, which leaves only the result on standard output. The
            // same prompt twice in a row is shown once.
            if (prompt != lastPrompt && !context.global.json) {
                context.err << "dsptuner-cli: zwave " << (add ? "add" : "remove") << ": " << prompt
                            << '\n';
            }
            lastPrompt = prompt;
        }
    }
    if (inclusion.phase() != NodeInclusion::Phase::Finished) {
        // The inclusion is ended before the throw, so that the controller is not left waiting for
        // a socket after the command has given up.
        inclusion.abort();
        throw CommandFailure(
            "no socket answered within 30 s (发生错误，操作超时……); the "
            "controller was told to stop");
    }
    if (step == NodeInclusion::Step::AddFailed || step == NodeInclusion::Step::RemoveFailed) {
        throw CommandFailure(inclusion.stepText(step, 1) + " (" + inclusion.stepText(step, 0) +
                             ")");
    }
    z.session().close();  // lets the new socket's record go out first

    const int node = inclusion.node();
    if (context.global.json) {
        JsonWriter json(context.out);
        json.beginObject();
        json.key("node").value(node);
        if (add) {
            json.key("kind").value(static_cast<int>(record.kind));
            json.key("kindName").value(NodeKindName(record.kind, 1));
            // The name is printed as FitNodeName returns it, which need not be the text that was
            // typed.
            json.key("name").value(Utf16ToUtf8(FitNodeName(record.name)));
        }
        json.endObject().finish();
    } else if (add) {
        context.out << "Added " << Utf16ToUtf8(FitNodeName(record.name)) << " ("
                    << NodeKindName(record.kind, 1) << ") as node " << node << '\n';
    } else if (node == 0) {
        context.out << "The socket belonged to no network; nothing was removed\n";
    } else {
        context.out << "Removed node " << node << '\n';
    }
    return kExitSuccess;
}

}  // namespace

int RunZwaveAdd(CommandContext& context) {
    return RunInclusion(context, true);
}

int RunZwaveRemove(CommandContext& context) {
    return RunInclusion(context, false);
}

int RunZwaveReset(CommandContext& context) {
    // Tested before the session is created, so without the option nothing is opened or changed.
    if (!context.option("--yes")) {
        context.usageError(
            "reset removes every socket from the Z-Wave controller and empties the six scenes; "
            "give --yes to do it");
    }
    ZwaveSession z(context.global);
    z.open();
    z.dropPendingEvents();
    if (!z.zwave().StartZwaveReset()) {
        throw CommandFailure("a Z-Wave operation is already running");
    }
    z.awaitWorker(kResetLimit, "the reset");
    if (z.zwave().lastOutcome() != ZwaveOutcome::Completed) {
        throw CommandFailure(std::string("the reset failed: ") +
                             DescribeZwaveOutcome(z.zwave().lastOutcome()));
    }
    z.session().close();
    if (context.global.json) {
        JsonWriter json(context.out);
        json.beginObject();
        json.key("reset").value(true);
        // The list comes from the Z-Wave link after the reset, so the output shows what it holds
        // then and does not assume that it is empty.
        WriteNodesJson(json, z.nodes());
        json.endObject().finish();
    } else {
        context.out << "The Z-Wave controller was reset: " << z.nodes().size()
                    << " sockets, six empty scenes\n";
    }
    return kExitSuccess;
}

}  // namespace dsptuner::cli
