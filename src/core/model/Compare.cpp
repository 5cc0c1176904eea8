#include "core/model/Compare.h"

#include <cstdio>
#include <cstring>

namespace dsptuner {
namespace {

constexpr const char* kSetNames[kEqSetCount] = {
    "microphone A", "microphone B", "echo A",      "echo B",      "reverb A",    "reverb B",
    "music",        "output CH 1",  "output CH 2", "output CH 3", "output CH 4", "output CH 5",
    "output CH 6",  "output CH 7",  "output CH 8", "recording"};

struct Region {
    size_t offset;
    size_t size;
    const char* name;
};
constexpr Region kRegions[] = {
    {kLocationLevelsOffset, 32, "location levels"},
    {kLocationBlockOffset, kLocationBlockSize, "location block"},
    {kBassBoostOffset, 4, "microphone bass boost amount"},
    {kLocateCodeOffset, 4, "locate code"},
    {kLocateCodeOffset + 4, kParamAreaOffset - kLocateCodeOffset - 4, "spare extension bytes"},
};

std::string Hex(const uint8_t* bytes, size_t count) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

std::string Number(double value, const char* unit) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6g%s%s", value, *unit ? " " : "", unit);
    return text;
}

std::string RecordValue(const std::array<uint8_t, kDeviceImageSize>& image,
                        const ParamRecordInfo& info) {
    const uint8_t* values = image.data() + info.valueOffset();
    if (info.count == 1 && info.encoding != Encoding::None) {
        const double v = DecodeValue(info.encoding, values);
        return Number(v, info.encoding == Encoding::Delay ? "ms" : "");
    }
    if (info.count == kCompressorValueCount) {
        const CompressorSettings c = DecodeCompressor(values);
        char text[160];
        std::snprintf(text, sizeof text,
                      "threshold %.6g dB, ratio %.4g, attack %.4g ms, "
                      "release %.4g ms",
                      static_cast<double>(c.threshold), c.ratio, c.attackMs, c.releaseMs);
        return text;
    }
    return Hex(values, 4 * size_t{info.count});
}

std::string RecordName(const ParamRecordInfo& info) {
    std::string name = "(" + std::to_string(info.group) + ", " + std::to_string(info.param) + ") ";
    if (info.group >= kOutputGroupFirst && info.group < kOutputGroupFirst + kOutputChannelCount) {
        name += "output CH " + std::to_string(info.group - kOutputGroupFirst + 1) + ": ";
    }
    return name + info.role;
}

std::string BandValue(const std::array<uint8_t, kDeviceImageSize>& image, int set, int band) {
    const std::optional<size_t> address = EqBandAddress(set, band);
    if (!address) {
        return "-";
    }
    const EqBand decoded = DecodeEqBand(image.data() + *address);
    const EqBand* b = &decoded;
    static const char* const kTypes[] = {"OFF", "PEQ", "LP", "HP", "LS", "HS"};
    char text[96];
    if (b->type <= 5) {
        std::snprintf(text, sizeof text, "%s %d Hz %+.1f dB Q %.3f", kTypes[b->type],
                      b->frequencyHz, b->gainDb, b->q);
    } else {
        std::snprintf(text, sizeof text, "section %d %d Hz %+.1f dB Q %.3f", b->type,
                      b->frequencyHz, b->gainDb, b->q);
    }
    return text;
}

}  // namespace

std::string EqSetLabel(int set) {
    if (set < 0 || set >= static_cast<int>(kEqSetCount)) {
        return {};
    }
    return "EQ set " + std::to_string(set) + " (" + kSetNames[set] + ")";
}

std::array<uint8_t, kDeviceImageSize> ImageWithEqState(const ParamModel& model) {
    std::array<uint8_t, kDeviceImageSize> image = model.image;
    std::memcpy(image.data(), model.eq.data(), kEqImageSize);
    return image;
}

std::vector<ParamDifference> CompareImages(const ParamModel& modelA, const ParamModel& modelB) {
    const auto a = ImageWithEqState(modelA);
    const auto b = ImageWithEqState(modelB);
    std::vector<ParamDifference> out;
    auto differ = [&](size_t offset, size_t size) {
        return std::memcmp(a.data() + offset, b.data() + offset, size) != 0;
    };
    for (const ParamRecordInfo& info : ParamRecords()) {
        if (!differ(info.offset, info.size())) {
            continue;
        }
        ParamDifference d;
        d.kind = ParamDifference::Kind::Parameter;
        d.group = info.group;
        d.param = info.param;
        d.name = RecordName(info);
        d.a = RecordValue(a, info);
        d.b = RecordValue(b, info);
        out.push_back(std::move(d));
    }
    for (size_t set = 0; set < kEqSetCount; ++set) {
        for (int band = 0; band < kEqSets[set].slotCount; ++band) {
            const size_t address = *EqBandAddress(static_cast<int>(set), band);
            if (!differ(address, kEqBandRecordSize)) {
                continue;
            }
            ParamDifference d;
            d.kind = ParamDifference::Kind::EqBand;
            d.set = static_cast<int>(set);
            d.band = band;
            d.name = EqSetLabel(d.set) + " band " + std::to_string(band + 1);
            d.a = BandValue(a, d.set, band);
            d.b = BandValue(b, d.set, band);
            out.push_back(std::move(d));
        }
    }
    for (const Region& region : kRegions) {
        if (!differ(region.offset, region.size)) {
            continue;
        }
        ParamDifference d;
        d.kind = ParamDifference::Kind::Extension;
        d.name = region.name;
        d.a = Hex(a.data() + region.offset, region.size);
        d.b = Hex(b.data() + region.offset, region.size);
        out.push_back(std::move(d));
    }
    return out;
}

}  // namespace dsptuner
