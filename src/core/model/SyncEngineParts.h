#pragma once

// What the synchronisation engine's own source files share and nobody else needs.

#include <algorithm>
#include <chrono>
#include <mutex>

#include "core/model/DeviceImage.h"
#include "core/model/SyncEngine.h"

namespace dsptuner::sync_parts {

inline int BlockAddress(int block) {
    return block * kImageBlockSize;
}
inline int BlockLength(int block) {
    return block == kImageBlockCount - 1 ? kLastImageBlockSize : kImageBlockSize;
}

}  // namespace dsptuner::sync_parts

namespace dsptuner {

template <class Done>
bool SyncEngine::waitFor(Done&& done, std::chrono::milliseconds timeout) {
    // A link that closes or a stop does not signal the condition: look again in short steps.
    constexpr auto kStep = std::chrono::milliseconds(20);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(m_answerMutex);
    while (!done()) {
        const auto now = std::chrono::steady_clock::now();
        if (interrupted() || !linkOpen() || now >= deadline) {
            return false;
        }
        m_answerCv.wait_for(lock,
                            std::min<std::chrono::steady_clock::duration>(deadline - now, kStep));
    }
    return true;
}

}  // namespace dsptuner
