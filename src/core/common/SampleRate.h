#pragma once

namespace dsptuner {

// The processor runs at one fixed rate: every delay and filter conversion uses it.
inline constexpr double kSampleRateHz = 48000.0;

}  // namespace dsptuner
