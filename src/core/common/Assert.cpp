/*
 * Prints the failed condition with its file and line to stderr, then aborts the process.
 */
#include "core/common/Assert.h"

#include <cstdio>
#include <cstdlib>

namespace dsptuner {

void AssertionFailed(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "dsptuner: %s:%d: assertion failed: %s\n", file, line, condition);
    std::fflush(stderr);
    std::abort();
}

}  // namespace dsptuner
