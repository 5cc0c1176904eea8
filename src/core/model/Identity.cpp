#include "core/model/Identity.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace dsptuner {
namespace {

constexpr std::string_view kSupportedModels[] = {
    "NX830", "NX620",   "LM4.2",    "GA4.2",  "GA9.3", "NX480", "NX470",  "BAK652",
    "HL830", "8H830XZ", "8H830XZZ", "RB63XZ", "RB64",  "E6240", "QE6240", "WJ93",
};

// The music sources each model can play, and what replaces any other selection.
struct SourceCorrection {
    std::initializer_list<std::string_view> models;
    std::initializer_list<int> allowed;
    int replacement;
};

const SourceCorrection kSourceCorrections[] = {
    {{"NX480"}, {5, 8, 11}, 11},
    {{"NX470", "E6240", "RB64"}, {5, 11}, 11},
    {{"NX620"}, {5, 6, 11}, 11},
    {{"NX830", "QE6240"}, {0, 1, 2, 3, 5, 6, 11}, 0},
    {{"HL830", "8H830XZ"}, {0, 1, 2, 3, 5, 6, 11, 12}, 3},
    {{"8H830XZZ"}, {0, 1, 2, 3, 4, 5, 6, 11, 12}, 5},
    {{"LM4.2"}, {0, 1, 2, 3, 5}, 0},
    {{"GA4.2", "GA9.3"}, {0, 1, 2, 5}, 0},
    {{"BAK652"}, {0, 1, 2, 3}, 0},
    {{"RB63XZ"}, {5, 6, 8, 9, 11}, 11},
    {{"WJ93"}, {5, 11, 12, 13}, 11},
};

// The lowest byte of the (4, 23) value: record at 2011, value bytes 2014..2017, big-endian.
constexpr size_t kSourceSelectionByte = 2017;

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

template <size_t N>
void SetText(std::array<char, N>& field, const char* text) {
    field.fill(0);
    std::memcpy(field.data(), text, std::min(std::strlen(text), N - 1));
}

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
    return std::any_of(std::begin(kSupportedModels), std::end(kSupportedModels),
                       [&](std::string_view m) { return EqualsIgnoreCase(m, moduleName); });
}

bool IsSupportedModel(const Identity& identity) {
    return IsSupportedModel(Text(identity.moduleName));
}

bool IdentityOk(const Identity& identity) {
    return IsSupportedModel(identity) && identity.commVersion == kRequiredCommVersion;
}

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

int CorrectInputSource(ParamModel& model, std::string_view moduleName) {
    uint8_t& source = model.image[kSourceSelectionByte];
    for (const auto& row : kSourceCorrections) {
        const bool matches = std::any_of(row.models.begin(), row.models.end(),
                                         [&](auto m) { return EqualsIgnoreCase(m, moduleName); });
        if (!matches) {
            continue;
        }
        if (std::find(row.allowed.begin(), row.allowed.end(), source) == row.allowed.end()) {
            source = static_cast<uint8_t>(row.replacement);
        }
        break;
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
    LoadDefaultImage(device.mirrors.model);
    ApplyDeviceImage(device.mirrors.model);
    device.history.clear();
}

std::array<uint8_t, kIdentityHeaderSize> IdentityHeader(const Identity& identity) {
    std::array<uint8_t, kIdentityHeaderSize> header{};
    const auto version = static_cast<uint32_t>(identity.commVersion);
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
    id.moduleName.back() = 0;
    id.mcuVersion.back() = 0;
    id.dspVersion.back() = 0;
}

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
