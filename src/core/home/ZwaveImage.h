#pragma once

// The processor's home-automation memory (6860 bytes, commands 19 and 20) and the PC's node table.
//
//   node record n (n = 0..232) at 28 x n, 28 bytes: kind (1 switching socket, 2 dimming socket),
//     three zero bytes, then the name: UTF-16 little-endian, zero-terminated, at most 11 code
//     units (12 with the terminator). Records 0 and 1 hold nothing (1 is the controller).
//   scene record s (s = 0..5) at 6524 + 56 x s, 56 bytes: 28 commands [target, value], used in
//     order up to the first target 0.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dsptuner {

inline constexpr size_t kZwaveImageSize = 6860;
inline constexpr size_t kNodeRecordSize = 28;
inline constexpr size_t kSceneBase = 6524;
inline constexpr size_t kSceneRecordSize = 56;
inline constexpr int kSceneCount = 6;
inline constexpr int kSceneCommandCount = 28;
inline constexpr int kMaxNodeId = 232;
inline constexpr int kNodeTableSize = kMaxNodeId + 1;
inline constexpr int kControllerNodeId = 1;
inline constexpr int kFirstSocketId = 2;
inline constexpr size_t kNodeNameOffset = 4;
inline constexpr size_t kNodeNameUnits = 12;  // code units, terminator included
inline constexpr size_t kMaxNodeNameUnits = kNodeNameUnits - 1;

// Scene command targets that are not nodes.
inline constexpr uint8_t kSceneWaitTarget = 240;  // value: seconds
inline constexpr uint8_t kSceneHdmiTarget = 254;  // value: not used by the tool
inline constexpr uint8_t kLevelOn = 255;          // a level value: switch the socket on
inline constexpr uint8_t kMaxDimLevel = 99;
inline constexpr uint8_t kRemoteKeyBase = 128;    // value 128 + k: the infrared node sends key k
inline constexpr uint8_t kRemoteLearnBase = 192;  // value 192 + k: the infrared node learns key k

enum class NodeKind : uint8_t { None = 0, Switch = 1, Dimmer = 2 };

// "开关插座" / "Switch", "调压插座" / "Knob"; "" for any other kind byte.
const char* NodeKindName(uint8_t kind, int language);

// Scene s: "电视", "电影", "K歌", "音乐", "开机", "关机" / "TV", "Movie", "Karaoke", "Music",
// "PowerON", "PowerOFF". Null outside 0..5.
const char* SceneName(int scene, int language);
// Scene number of a name in either language (ASCII compared without regard to case), or of a
// number 0..5 in text; nullopt otherwise.
std::optional<int> FindScene(std::string_view text);

inline constexpr size_t NodeRecordAddress(int node) {
    return kNodeRecordSize * static_cast<size_t>(node);
}
inline constexpr size_t SceneRecordAddress(int scene) {
    return kSceneBase + kSceneRecordSize * static_cast<size_t>(scene);
}
inline constexpr bool IsNodeId(int id) {
    return id >= 1 && id <= kMaxNodeId;
}
inline constexpr bool IsSocketId(int id) {
    return id >= kFirstSocketId && id <= kMaxNodeId;
}

struct NodeRecord {
    uint8_t kind = 0;
    std::u16string name;  // written with at most 11 code units; read with at most 12

    bool operator==(const NodeRecord&) const = default;
};

using NodeRecordBytes = std::array<uint8_t, kNodeRecordSize>;
using SceneRecordBytes = std::array<uint8_t, kSceneRecordSize>;

// The name is read up to its terminator and never past its 12 code units, so a record whose name
// fills all 24 bytes without a zero ends there instead of running into the next record.
NodeRecord DecodeNodeRecord(std::span<const uint8_t, kNodeRecordSize> bytes);
// Kind, three zero bytes, the name (cut to 11 code units, never in the middle of a surrogate
// pair) and zero fill.
NodeRecordBytes EncodeNodeRecord(const NodeRecord& record);

// UTF-8 <-> UTF-16 for names typed or shown as UTF-8. Invalid UTF-8 or unpaired surrogates give
// nullopt (the UTF-16 side) or U+FFFD (the UTF-8 side).
std::optional<std::u16string> Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
// `name` cut to at most 11 code units without splitting a surrogate pair. `cut` tells whether
// anything was dropped.
std::u16string FitNodeName(std::u16string_view name, bool* cut = nullptr);

// The name proposed for a new socket: "开关" followed by the smallest number 1..254 that no name
// in `existing` has (compared without regard to case); "开关255" when all are taken.
std::u16string ProposeNodeName(const std::vector<std::u16string>& existing);

struct SceneCommand {
    uint8_t target = 0;
    uint8_t value = 0;
    bool operator==(const SceneCommand&) const = default;
};

// The commands of a scene record up to (not including) the first target 0.
std::vector<SceneCommand> DecodeScene(std::span<const uint8_t, kSceneRecordSize> bytes);
// At most 28 commands, zero-filled after the last; false (record untouched) for more than 28 or
// for a command with target 0, which would end the list early.
bool EncodeScene(std::span<const SceneCommand> commands, SceneRecordBytes& out);

enum class SceneStepKind {
    Level,      // target 2..232, value 0..127: set the socket's level (0 off, 99 maximum)
    On,         // target 2..232, value 255: switch the socket on
    RemoteKey,  // target 2..232, value 128..254: the infrared node sends (or learns) a key
    Wait,       // target 240: wait value seconds
    Hdmi,       // target 254: an HDMI operation; nothing is sent
    Invalid,    // any other target: skipped
};
SceneStepKind ClassifySceneCommand(SceneCommand command);

// The home-automation memory as the PC mirrors it.
class ZwaveImage {
public:
    std::array<uint8_t, kZwaveImageSize> bytes{};

    std::span<const uint8_t, kNodeRecordSize> nodeRecordBytes(int node) const;
    std::span<const uint8_t, kSceneRecordSize> sceneRecordBytes(int scene) const;
    NodeRecord nodeRecord(int node) const;             // node 0..232
    std::vector<SceneCommand> scene(int scene) const;  // scene 0..5
    void setNodeRecord(int node, const NodeRecordBytes& record);
    void setSceneRecord(int scene, const SceneRecordBytes& record);

    // A command-20 answer: `data` (what the message carries, at most `declared` bytes of it)
    // lands at the start of the record that holds `address` and never runs past that record's
    // end. Returns the record's start address and the bytes copied, or nullopt (nothing written)
    // for an address at 6860 or beyond.
    struct Stored {
        size_t recordAddress;
        size_t recordSize;
        size_t copied;
    };
    std::optional<Stored> storeReadAnswer(size_t address, std::span<const uint8_t> data);
};

// The PC's node table: per node id 0..232 the id itself when the node exists (else 0) and its last
// known level.
struct NodeEntry {
    uint8_t id = 0;
    uint8_t level = 0;
};
using NodeTable = std::array<NodeEntry, kNodeTableSize>;

// Node ids 2..232 that exist: the sockets (the controller, node 1, is never one).
std::vector<int> ExistingSockets(const NodeTable& table);

}  // namespace dsptuner
