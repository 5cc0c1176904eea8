#pragma once

// Conditions that hold whatever the user or a peer does: a broken one is a caller's bug. A debug
// build (every test and sanitizer run) stops at once, naming the condition and where it is, so the
// bug is found where it happens instead of as a silent no-op far from it. A release build keeps
// going along the defensive path that follows the check: a technician's session is never ended
// by a check.
//
//     if (!ValidSet(set)) {
//         DSPTUNER_ASSERT(false && "ResetEqSet: no such EQ set");
//         return;
//     }

namespace dsptuner {
[[noreturn]] void AssertionFailed(const char* condition, const char* file, int line);
}

#ifdef NDEBUG
#define DSPTUNER_ASSERT(condition) static_cast<void>(0)
#else
#define DSPTUNER_ASSERT(condition)      \
    ((condition) ? static_cast<void>(0) \
                 : ::dsptuner::AssertionFailed(#condition, __FILE__, __LINE__))
#endif
