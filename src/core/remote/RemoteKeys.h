#pragma once

// The processor's remote key table and the exchange that teaches it the user's remote control.
//
// The table is 30 bytes: byte 0 the remote's common code (rewritten by every learned key), bytes
// 1..25 the codes of the 25 key functions, bytes 26..29 carried unchanged. The receive side
// fills the mirror (`DeviceMirrors::remoteKeys`) from replies 96 and 98; these operations read
// it, send the learning commands and write it back with command 99.
//
// Every send operation returns what the send primitives return: the bytes sent or queued, 0
// when no link is open (nothing was sent).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/Device.h"

namespace dsptuner {

inline constexpr int kRemoteKeyCount = 25;

using RemoteKeyTable = std::array<uint8_t, kRemoteKeyTableSize>;

// One key function of the remote, as the learning dialogs name it. `prompt*` is the line shown
// while the key is learned; the English prompts are the processor's own texts, spelling and all.
struct RemoteKeyFunction {
    int key;  // 1..25: the table byte that holds its code
    std::string_view captionChinese;
    std::string_view captionEnglish;
    std::string_view promptChinese;
    std::string_view promptEnglish;
};

// The 25 key functions in key order (entry k - 1 is key k).
std::span<const RemoteKeyFunction, kRemoteKeyCount> RemoteKeyFunctions();
// Key k's function, or nothing for a k outside 1..25.
const RemoteKeyFunction* FindRemoteKeyFunction(int key);
inline bool IsRemoteKey(int key) {
    return key >= 1 && key <= kRemoteKeyCount;
}

// A copy of the mirrored table, taken under the mirror lock.
RemoteKeyTable ReadRemoteKeyTable(Device& device);
// Replaces the mirrored table with a whole one (from a file, an archive or a test).
void StoreRemoteKeyTable(Device& device, const RemoteKeyTable& table);
// Whether the mirror holds a whole table: false before the first full reply 98 and after a short
// one. WriteRemoteKeyTable refuses an incomplete table.
bool RemoteKeyTableComplete(Device& device);

// Command 96 with key k (1..25): the processor waits for that key on the remote and answers 96
// (common code, k, code) when it is pressed. 0 without sending for a k outside 1..25.
int StartKeyLearning(Device& device, int key);
// Gives up a learning: the reply event is signalled first, since the learning request is never
// answered and a waiting sender must not stay blocked on it, then command 97 is sent.
int CancelKeyLearning(Device& device);
// Command 98: asks for the table (the answer refills the mirror).
int RequestRemoteKeyTable(Device& device);
// Command 99 with the 30 mirrored bytes in order. 0, nothing sent, when the table is not
// complete (see RemoteKeyTableComplete) or no link is open.
int WriteRemoteKeyTable(Device& device);

}  // namespace dsptuner
