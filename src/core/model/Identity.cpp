/*
 * Decides whether a processor is accepted and converts its identity to and from the preset header,
 * the refusal text and the About lines. Acceptance takes two tests: the module name must have a
 * model profile and the communication version must equal the required one. The text fields are
 * fixed character arrays, and the functions that fill them end them with a zero byte.
 * ResetIdentity also puts the shared mirrors back to factory defaults, under their mutex.
 */
#include "core/model/Identity.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/model/ModelProfiles.h"

namespace dsptuner {
namespace {

// The lowest byte of the (4, 23) value: record at 2011, value bytes 2014..2017, big-endian.
constexpr size_t kSourceSelectionByte = 2017;

// Clears the field first and copies at most N - 1 characters, so longer text is cut and the last
// byte stays zero.
template <size_t N>
void SetText(std::array<char, N>& field, const char* text) {
    field.fill(0);
    std::memcpy(field.data(), text, std::min(std::strlen(text), N - 1));
}

// The length stops at N, so a field without a terminator is not read past its end. The view points
// into the field and must not outlive it.
template <size_t N>
std::string_view Text(const std::array<char, N>& field) {
    return {field.data(), strnlen(field.data(), N)};
}

}  // namespace

void ResetIdentityFields(Identity& identity) {
    SetText(identity.moduleName, "Unknown");
    SetText(identity.mcuVersion, "2016-10-03");
    SetText(identity.dspVersion, "2016-11-30");
    identity.commVersion = 17;
}

bool IsSupportedModel(std::string_view moduleName) {
    return FindModelProfile(moduleName) != nullptr;
}

bool IsSupportedModel(const Identity& identity) {
    return IsSupportedModel(Text(identity.moduleName));
}

bool IdentityOk(const Identity& identity) {
    return IsSupportedModel(identity) && identity.commVersion == kRequiredCommVersion;
}

// The version appears as two hex digits of its lowest byte, so 17 reads as "11".
std::string IdentityMismatchText(const Identity& identity) {
    if (IdentityOk(identity)) {
        return {};
    }
    const char* format =
        IsSupportedModel(identity) ? "E:%s_%02x 通信版本不匹配!" : "E:%s_%02x 机器型号不匹配!";
    char text[128];
    std::snprintf(text, sizeof text, format, std::string(Text(identity.moduleName)).c_str(),
                  static_cast<unsigned>(identity.commVersion) & 0xFF);
    return text;
}

// Changes the image in place. A name without a profile leaves the byte as it was, as there is no
// list to judge it by.
int CorrectInputSource(ParamModel& model, std::string_view moduleName) {
    uint8_t& source = model.image[kSourceSelectionByte];
    if (const ModelProfile* profile = FindModelProfile(moduleName)) {
        const auto& allowed = profile->allowedSources;
        if (std::find(allowed.begin(), allowed.end(), source) == allowed.end()) {
            source = static_cast<uint8_t>(profile->sourceReplacement);
        }
    }
    return source;
}

void ResetIdentity(Device& device) {
    std::lock_guard lock(device.mirrorMutex);
    ResetIdentityFields(device.mirrors.identity);
    // Both copies start alike, with the factory ceilings: the settings dialog edits a copy of
    // the block as read, and the volume sliders clamp against it.
    device.mirrors.settings.fill(0);
    device.mirrors.settings[kSettingsMicCeilingByte] = kFactoryCeiling;
    device.mirrors.settings[kSettingsMusicCeilingByte] = kFactoryCeiling;
    device.mirrors.settingsRead = device.mirrors.settings;
    // The default image must be loaded first, because ApplyDeviceImage works on the model it
    // fills.
    LoadDefaultImage(device.mirrors.model);
    ApplyDeviceImage(device.mirrors.model);
    // Recorded edits belong to the image just replaced, so they go with it.
    device.history.clear();
}

// The offsets follow from the field sizes: 4 + 32 = 36, 36 + 11 = 47, 47 + 11 = 58. Bytes 58 and
// 59 keep the zero they were initialised with.
std::array<uint8_t, kIdentityHeaderSize> IdentityHeader(const Identity& identity) {
    std::array<uint8_t, kIdentityHeaderSize> header{};
    const auto version = static_cast<uint32_t>(identity.commVersion);
    // Lowest byte first: version 20 gives 14 00 00 00 in hex.
    for (int i = 0; i < 4; ++i) {
        header[i] = static_cast<uint8_t>(version >> (8 * i));
    }
    std::memcpy(header.data() + 4, identity.moduleName.data(), kModuleNameSize);
    std::memcpy(header.data() + 36, identity.mcuVersion.data(), kVersionTextSize);
    std::memcpy(header.data() + 47, identity.dspVersion.data(), kVersionTextSize);
    // Fields are kept zero-terminated; make sure the file says so even for a full field.
    header[4 + kModuleNameSize - 1] = 0;
    header[36 + kVersionTextSize - 1] = 0;
    header[47 + kVersionTextSize - 1] = 0;
    return header;
}

void ReadIdentityHeader(const std::array<uint8_t, kIdentityHeaderSize>& h, Identity& id) {
    id.commVersion = h[0] | h[1] << 8 | h[2] << 16 | static_cast<int>(h[3]) << 24;
    std::memcpy(id.moduleName.data(), h.data() + 4, id.moduleName.size());
    std::memcpy(id.mcuVersion.data(), h.data() + 36, id.mcuVersion.size());
    std::memcpy(id.dspVersion.data(), h.data() + 47, id.dspVersion.size());
    // The bytes may come from a file with full fields, so the terminators are set again here, at
    // the cost of the last character.
    id.moduleName.back() = 0;
    id.mcuVersion.back() = 0;
    id.dspVersion.back() = 0;
}

// CMD Ver is a match flag and not the version itself: 20 shows as 01, any other value as 00.
IdentityLines FormatIdentity(const Identity& identity) {
    IdentityLines lines;
    lines.module = "Module:" + std::string(Text(identity.moduleName));
    char mcu[64];
    std::snprintf(mcu, sizeof mcu, "MCU Ver:%s CMD Ver:%02d",
                  std::string(Text(identity.mcuVersion)).c_str(),
                  identity.commVersion == kRequiredCommVersion ? 1 : 0);
    lines.mcu = mcu;
    lines.dsp = "DSP Ver:" + std::string(Text(identity.dspVersion));
    return lines;
}

}  // namespace dsptuner
