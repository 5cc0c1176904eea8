#pragma once

// Which processors the tool serves, and the identity block that heads every preset file.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/Device.h"

namespace dsptuner {

inline constexpr int kRequiredCommVersion = 20;
inline constexpr size_t kIdentityHeaderSize = 60;

// The identity a processor has before it answered: "Unknown", MCU "2016-10-03", DSP
// "2016-11-30", communication version 17.
void ResetIdentityFields(Identity& identity);

// Case-insensitive match against the supported module names.
bool IsSupportedModel(std::string_view moduleName);
bool IsSupportedModel(const Identity& identity);
bool IdentityOk(const Identity& identity);

// The text shown when a processor is refused ("E:%s_%02x ..."), empty when the identity is
// accepted. Model first: an unknown model is reported as such whatever its version.
std::string IdentityMismatchText(const Identity& identity);

// Replaces a music source selection the named model cannot play (lowest byte of (4, 23) in the
// image). Returns the source value after the correction.
int CorrectInputSource(ParamModel& model, std::string_view moduleName);

// The settings block's volume ceilings (bytes 5 and 6) before any processor answered.
inline constexpr size_t kSettingsMicCeilingByte = 5;
inline constexpr size_t kSettingsMusicCeilingByte = 6;
inline constexpr uint8_t kFactoryCeiling = 99;

// Back to the state before any processor answered: identity, both settings copies, and the
// factory-default image applied.
void ResetIdentity(Device& device);

// The 60 header bytes of a preset file: communication version (little-endian 32-bit), module
// name (32), MCU version (11), DSP version (11), two spare zero bytes.
std::array<uint8_t, kIdentityHeaderSize> IdentityHeader(const Identity& identity);

// The other way: the fields a preset's header carries, into `identity` (the rest stays), so a
// preset written back from them names the same processor.
void ReadIdentityHeader(const std::array<uint8_t, kIdentityHeaderSize>& header, Identity& identity);

// The three lines of the About box; empty when no link is open.
struct IdentityLines {
    std::string module;  // "Module:%s"
    std::string mcu;     // "MCU Ver:%s CMD Ver:%02d"
    std::string dsp;     // "DSP Ver:%s"
};
IdentityLines FormatIdentity(const Identity& identity);

}  // namespace dsptuner
