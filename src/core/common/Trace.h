#pragma once

// One logging path for the whole program. Trace lines are developer output: they go to stderr
// only when tracing is switched on (DSPTUNER_TRACE=1 in the environment, or SetTraceEnabled from
// a --trace flag), so a normal run stays quiet.

#include <string>

namespace dsptuner {

void SetTraceEnabled(bool enabled);
bool TraceEnabled();

// printf-style; the documented trace texts are passed through unchanged.
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Lets tests capture trace lines. Pass an empty function to restore stderr.
void SetTraceSink(void (*sink)(const std::string& line));

}  // namespace dsptuner
