/*
 * Formats printf-style text and passes it to the installed sink or, without one, to stderr,
 * skipping the formatting altogether when neither the flag nor a sink is set.
 */
#include "core/common/Trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace dsptuner {
namespace {

bool EnvironmentAsksForTrace() {
    const char* value = std::getenv("DSPTUNER_TRACE");
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

std::atomic<bool> g_traceEnabled{EnvironmentAsksForTrace()};
std::atomic<void (*)(const std::string&)> g_traceSink{nullptr};
std::mutex g_traceMutex;  // keeps lines from two threads from interleaving

}  // namespace

void SetTraceEnabled(bool enabled) {
    g_traceEnabled = enabled;
}
bool TraceEnabled() {
    return g_traceEnabled || g_traceSink.load() != nullptr;
}

void SetTraceSink(void (*sink)(const std::string& line)) {
    g_traceSink = sink;
}

void Trace(const char* format, ...) {
    if (!TraceEnabled()) {
        return;
    }
    char buffer[1024];
    va_list args;
    va_start(args, format);
    // Longer text is cut to 1023 characters and still ends in a null, so the strlen below stays
    // within the buffer.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);

    std::lock_guard lock(g_traceMutex);
    // Runs with the mutex held, so a sink must not call Trace itself; it gets the text without an
    // added newline.
    if (auto sink = g_traceSink.load()) {
        sink(buffer);
        return;
    }
    std::fputs(buffer, stderr);
    const size_t length = std::strlen(buffer);
    if (length == 0 || buffer[length - 1] != '\n') {
        std::fputc('\n', stderr);
    }
}

}  // namespace dsptuner
