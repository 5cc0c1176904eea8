/*
 * Names the learnable keys and carries the remote key table between the device's mirror and the
 * link. Reads and replacements of the table go through withMirrors, while the learning and table
 * commands only send and return without waiting for the processor's answer. The write takes its
 * bytes from the mirror and not from its caller, so a table from elsewhere must first be put there
 * with StoreRemoteKeyTable and then sent with WriteRemoteKeyTable.
 */
#include "core/remote/RemoteKeys.h"

#include "core/common/Trace.h"
#include "core/link/LinkCommand.h"
#include "core/link/SendPrimitives.h"

namespace dsptuner {
namespace {

// clang-format off
constexpr RemoteKeyFunction kKeyFunctions[kRemoteKeyCount] = {
    {1,  "电源开关",    "Power",       "您正在学习的键：电源开关",    "Learning key:Power"},
    {2,  "Android主页", "Home",        "您正在学习的键：Android主页", "Learning key:Android Home"},
    {3,  "输入选择",    "Input",       "您正在学习的键：输入选择",    "Learning key:Input"},
    {4,  "向上选择",    "Up",          "您正在学习的键：向上选择",    "Learning key:Up"},
    {5,  "向下选择",    "Down",        "您正在学习的键：向下选择",    "Learning key:Down"},
    {6,  "向左选择",    "Left",        "您正在学习的键：向左选择",    "Learning key:Left"},
    {7,  "向右选择",    "Right",       "您正在学习的键：向右选择",    "Learning key:Rgith"},
    {8,  "确认/进入",   "OK/Enter",    "您正在学习的键：确认/进入",   "Learning key:OK/Enter"},
    {9,  "Android菜单", "Menu",        "您正在学习的键：Android菜单", "Learning key:Android Menu"},
    {10, "静音",        "Mute",        "您正在学习的键：静音",        "Learning key:Mute"},
    {11, "取消/返回",   "Esc",         "您正在学习的键：返回/取消",   "Learning key:Back/Esc"},
    {12, "话筒音量+",   "Mic Vol+",    "您正在学习的键：话筒音量+",   "Learning key:Mic Vol+"},
    {13, "话筒音量-",   "Mic Vol-",    "您正在学习的键：话筒音量-",   "Learning key:Mic Vol-"},
    {14, "效果音量+",   "Effect Vol+", "您正在学习的键：效果音量+",   "Learning key:Effect Vol+"},
    {15, "效果音量-",   "Effect Vol-", "您正在学习的键：效果音量-",   "Learning key:Effect Vol-"},
    {16, "音乐音量+",   "Music Vol+",  "您正在学习的键：音乐音量+",   "Learning key:Music Vol+"},
    {17, "音乐音量-",   "Music Vol-",  "您正在学习的键：音乐音量-",   "Learning key:Music Vol-"},
    {18, "录音",        "Record",      "您正在学习的键：录音",        "Learning key:Record"},
    {19, "模式一",      "Mode1",       "您正在学习的键：模式一",      "Learning key:Mode1"},
    {20, "模式二",      "Mode2",       "您正在学习的键：模式二",      "Learning key:Mode2"},
    {21, "模式三",      "Mode3",       "您正在学习的键：模式三",      "Learning key:Mode3"},
    {22, "模式四",      "Mode4",       "您正在学习的键：模式四",      "Learning key:Mode4"},
    {23, "升调",        "UP Tone",     "您正在学习的键：升调",        "Learning key:Up tone"},
    {24, "原调",        "Org Tone",    "您正在学习的键：原调",        "Learning key:Original tone"},
    {25, "降调",        "Down Tone",   "您正在学习的键：降调",        "Learning key:Down tone"},
};
// clang-format on

}  // namespace

std::span<const RemoteKeyFunction, kRemoteKeyCount> RemoteKeyFunctions() {
    return kKeyFunctions;
}

// Keys count from 1 and the array from 0, so key 25 is entry 24. The range check runs before the
// index is formed, so 0 or 26 gives nullptr. The pointer refers to the static table and is not the
// caller's to free.
const RemoteKeyFunction* FindRemoteKeyFunction(int key) {
    return IsRemoteKey(key) ? &kKeyFunctions[key - 1] : nullptr;
}

RemoteKeyTable ReadRemoteKeyTable(Device& device) {
    return device.withMirrors([](const DeviceMirrors& m) { return m.remoteKeys; });
}

void StoreRemoteKeyTable(Device& device, const RemoteKeyTable& table) {
    device.withMirrors([&](DeviceMirrors& m) {
        // Table and flag change in one withMirrors call, so WriteRemoteKeyTable, which copies both
        // in one call too, cannot pair a new table with an old flag.
        m.remoteKeys = table;
        m.remoteKeysComplete = true;
    });
}

bool RemoteKeyTableComplete(Device& device) {
    return device.withMirrors([](const DeviceMirrors& m) { return m.remoteKeysComplete; });
}

int StartKeyLearning(Device& device, int key) {
    // Checked before the cast to one byte: 257 would otherwise go out as key 1.
    if (!IsRemoteKey(key)) {
        return 0;
    }
    return SendCommandBytes(device,
                            {CommandByte(LinkCommand::LearnKey), static_cast<uint8_t>(key)});
}

int CancelKeyLearning(Device& device) {
    device.replyEvent.set();
    return SendCommandBytes(device, {CommandByte(LinkCommand::LearnCancel)});
}

int RequestRemoteKeyTable(Device& device) {
    return SendCommandBytes(device, {CommandByte(LinkCommand::RemoteRead)});
}

int WriteRemoteKeyTable(Device& device) {
    RemoteKeyTable table{};
    bool complete = false;
    // The copy is taken inside the call and sent after it, so the mirrors are not held during the
    // send.
    device.withMirrors([&](const DeviceMirrors& m) {
        table = m.remoteKeys;
        complete = m.remoteKeysComplete;
    });
    if (!complete) {
        Trace("WriteRemoteKeyTable: the table did not arrive whole; read it again first\n");
        return 0;
    }
    // One command byte and then the table, so each table byte sits one place further on: the code
    // of key 25, table byte 25, goes to message[26].
    std::array<uint8_t, 1 + kRemoteKeyTableSize> message{};
    message[0] = CommandByte(LinkCommand::RemoteWrite);
    std::copy(table.begin(), table.end(), message.begin() + 1);
    return SendLinkMessage(device, message.data(), message.size(), true);
}

}  // namespace dsptuner
