/*
 * Compares two parameter images byte by byte and turns each differing area into a named entry with
 * both values as text. CompareImages lays each model's EQ mirror over a copy of its image, then
 * walks the parameter records, the EQ bands and a fixed table of extension regions. The bytes
 * decide whether an area is listed; the decoders run afterwards, only to format it. Nothing here
 * takes a lock or keeps state between calls, so a model another thread may change has to be held
 * by the caller.
 */
#include "core/model/Compare.h"

#include <cstdio>
#include <cstring>

namespace dsptuner {
namespace {

// The Chinese names of the records, in the words the pages use. Output records (groups 5..12)
// are listed once under group 0 and prefixed with their channel.
struct ChineseRole {
    uint8_t group;
    uint8_t param;
    const char* name;
};
// Searched from the top by (group, param) and the first match wins, so a pair must not be
// repeated; the order is otherwise free.
constexpr ChineseRole kChineseRoles[] = {
    {1, 4, "话筒输入1音量"},
    {1, 5, "话筒输入2音量"},
    {1, 6, "话筒输入3音量"},
    {1, 7, "话筒输入4音量"},
    {1, 8, "话筒输入1噪声门"},
    {1, 9, "话筒输入2噪声门"},
    {1, 10, "话筒输入3噪声门"},
    {1, 11, "话筒输入4噪声门"},
    {1, 12, "自动超低启用"},
    {1, 13, "超低比例"},
    {1, 14, "话筒音量"},
    {1, 15, "话筒静音"},
    {1, 16, "效果总音量"},
    {1, 17, "效果静音"},
    {1, 33, "话筒A均衡旁路"},
    {1, 34, "话筒通道A中输入1的比例"},
    {1, 35, "话筒通道A中输入2的比例"},
    {1, 36, "话筒通道A中输入3的比例"},
    {1, 37, "话筒通道A中输入4的比例"},
    {1, 38, "话筒A移频系数"},
    {1, 39, "话筒A移频延时"},
    {1, 40, "话筒A移频关闭"},
    {1, 41, "话筒A低频增强反向增益"},
    {1, 42, "话筒A低频增强增益"},
    {1, 43, "话筒A低频增强关闭"},
    {1, 44, "话筒A低频增强增益对"},
    {1, 60, "话筒B均衡旁路"},
    {1, 61, "话筒通道B中输入1的比例"},
    {1, 62, "话筒通道B中输入2的比例"},
    {1, 63, "话筒通道B中输入3的比例"},
    {1, 64, "话筒通道B中输入4的比例"},
    {1, 65, "话筒B移频系数"},
    {1, 66, "话筒B移频延时"},
    {1, 67, "话筒B移频关闭"},
    {1, 68, "话筒B低频增强反向增益"},
    {1, 69, "话筒B低频增强增益"},
    {1, 70, "话筒B低频增强关闭"},
    {1, 71, "话筒B低频增强增益对"},
    {2, 7, "回声A均衡旁路"},
    {2, 8, "回声A类型(0 单声, 1 双声)"},
    {2, 9, "回声A电平"},
    {2, 10, "回声A预延时"},
    {2, 11, "回声A间隔"},
    {2, 12, "回声A起始音量"},
    {2, 13, "回声A衰减比例"},
    {2, 21, "回声B均衡旁路"},
    {2, 22, "回声B类型(0 单声, 1 双声)"},
    {2, 23, "回声B电平"},
    {2, 24, "回声B预延时"},
    {2, 25, "回声B间隔"},
    {2, 26, "回声B起始音量"},
    {2, 27, "回声B衰减比例"},
    {2, 28, "回声音量"},
    {2, 29, "回声静音"},
    {3, 7, "混响A均衡旁路"},
    {3, 8, "混响A电平"},
    {3, 9, "混响A预延时"},
    {3, 10, "混响A时长(第一值)"},
    {3, 11, "混响A时长(第二值)"},
    {3, 19, "混响B均衡旁路"},
    {3, 20, "混响B电平"},
    {3, 21, "混响B预延时"},
    {3, 22, "混响B时长(第一值)"},
    {3, 23, "混响B时长(第二值)"},
    {3, 24, "混响音量"},
    {3, 25, "混响静音"},
    {4, 11, "音乐均衡旁路"},
    {4, 12, "音乐音量"},
    {4, 13, "音乐静音"},
    {4, 14, "音乐输入电平自动控制"},
    {4, 15, "音乐输入电平自动控制关闭"},
    {4, 16, "未使用"},
    {4, 17, "未使用"},
    {4, 21, "音乐变调(变调 + 5)"},
    {4, 22, "音乐噪声门"},
    {4, 23, "音源选择 0..13"},
    {4, 24, "音源1电平"},
    {4, 25, "音源2电平"},
    {4, 26, "音源3电平"},
    {4, 27, "音源4电平"},
    {4, 28, "音源5电平"},
    {4, 29, "音源6电平"},
    {4, 30, "音源7电平"},
    {4, 31, "音源8电平"},
    {4, 32, "音源9电平"},
    {4, 33, "音源10电平"},
    {4, 34, "音源11电平"},
    {4, 35, "音源12电平"},
    {4, 36, "音源13电平"},
    {4, 37, "音源14电平"},
    {4, 39, "音乐低频延时"},
    {4, 40, "音乐低频增益"},
    {0, 15, "均衡旁路"},
    {0, 16, "位置代码 0..7"},
    {0, 17, "延时方式"},
    {0, 18, "延时时间"},
    {0, 19, "延时关闭"},
    {0, 20, "直达声音量"},
    {0, 21, "混响音量"},
    {0, 22, "回声音量"},
    {0, 23, "音乐音量"},
    {0, 24, "音量微调"},
    {0, 25, "相位(100 或 -100)"},
    {0, 26, "静音(0 静音, 100 发声)"},
    {0, 27, "压限"},
    {0, 28, "压限关闭"},
    {0, 29, "定位增益对"},
    {13, 5, "录音均衡旁路"},
    {13, 6, "录音直达声音量"},
    {13, 7, "录音混响音量"},
    {13, 8, "录音回声音量"},
    {13, 9, "录音音乐音量"},
    {13, 10, "录音压限"},
    {13, 11, "录音压限关闭"},
    {13, 12, "录音电平"},
    {14, 0, "激励低频频率"},
    {14, 1, "激励低频增益"},
    {14, 2, "激励中频频率"},
    {14, 3, "激励中频增益"},
    {14, 4, "激励高频频率"},
    {14, 5, "激励高频增益"},
    {14, 6, "谐波增益"},
    {14, 7, "谐波次数比"},
    {14, 8, "谐波混合比"},
    {14, 9, "激励电平"},
    {14, 10, "激励均衡启用"},
    {14, 11, "激励启用"},
};

// An area of the image that belongs to no parameter record or EQ band. It has no decoder, so its
// values are shown as hex.
struct Region {
    size_t offset;
    size_t size;
    const char* name;
    const char* nameZh;
};
// The differences come out in the order of this table. The last entry has no size of its own: it
// covers whatever lies between the end of the 4-byte locate code and the start of the parameter
// area, so it follows when either offset moves.
constexpr Region kRegions[] = {
    {kLocationLevelsOffset, 32, "location levels", "定位电平"},
    {kLocationBlockOffset, kLocationBlockSize, "location block", "声场定位数据"},
    {kBassBoostOffset, 4, "microphone bass boost amount", "话筒低频增强量"},
    {kLocateCodeOffset, 4, "locate code", "定位代码"},
    {kLocateCodeOffset + 4, kParamAreaOffset - kLocateCodeOffset - 4, "spare extension bytes",
     "备用扩展字节"},
};

// Two lower-case digits per byte in storage order, without separators: the bytes 0x0a, 0xff give
// "0aff". A count of 0 gives an empty string.
std::string Hex(const uint8_t* bytes, size_t count) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

// The unit must not be null; an empty one also drops the space before it. Six significant digits
// are kept, so 247.0 with "ms" gives "247 ms", and two values that differ further down print
// alike.
std::string Number(double value, const char* unit) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6g%s%s", value, *unit ? " " : "", unit);
    return text;
}

// Picks the format from the record's shape: a single value with a known encoding is decoded, a
// record of the compressor's length is shown as its four settings, and everything else falls
// through to raw hex, including a single value whose encoding is None.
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
    // Each value takes 4 bytes, so a record of two values prints as 16 digits.
    return Hex(values, 4 * size_t{info.count});
}

std::string RecordName(const ParamRecordInfo& info) {
    std::string name = "(" + std::to_string(info.group) + ", " + std::to_string(info.param) + ") ";
    if (info.group >= kOutputGroupFirst && info.group < kOutputGroupFirst + kOutputChannelCount) {
        name += "output CH " + std::to_string(info.group - kOutputGroupFirst + 1) + ": ";
    }
    return name + info.role;
}

// An output record keeps its real group in the printed pair but is looked up under group 0. With
// the first output group at 5, record (6, 18) starts as "(6, 18) 通道2: " and takes its name from
// the table entry {0, 18}.
std::string RecordNameZh(const ParamRecordInfo& info) {
    std::string name = "(" + std::to_string(info.group) + ", " + std::to_string(info.param) + ") ";
    size_t group = info.group;
    if (group >= kOutputGroupFirst && group < kOutputGroupFirst + kOutputChannelCount) {
        name += "通道" + std::to_string(group - kOutputGroupFirst + 1) + ": ";
        group = 0;
    }
    for (const ChineseRole& role : kChineseRoles) {
        if (role.group == group && role.param == info.param) {
            return name + role.name;
        }
    }
    return name + info.role;  // a record without a Chinese name still says what it is
}

// Gives "-" for a set and band that have no address. CompareImages asks only for bands whose
// address it has already used, so its lists do not show that.
std::string BandValue(const std::array<uint8_t, kDeviceImageSize>& image, int set, int band) {
    const std::optional<size_t> address = EqBandAddress(set, band);
    if (!address) {
        return "-";
    }
    const EqBand decoded = DecodeEqBand(image.data() + *address);
    const EqBand* b = &decoded;
    static const char* const kTypes[] = {"OFF", "PEQ", "LP", "HP", "LS", "HS"};
    char text[96];
    // kTypes has six entries, so a type above 5 must not index it and is printed by number: type 3
    // at 80 Hz gives "HP 80 Hz ...", type 7 gives "section 7 80 Hz ...".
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
    // The range check comes before the table access; a set outside the table gives an empty label
    // instead of reading past its end.
    if (set < 0 || set >= static_cast<int>(kEqSetCount)) {
        return {};
    }
    return "EQ set " + std::to_string(set) + " (" + kEqSets[static_cast<size_t>(set)].nameEn + ")";
}

std::string EqSetLabelZh(int set) {
    if (set < 0 || set >= static_cast<int>(kEqSetCount)) {
        return {};
    }
    return "均衡组 " + std::to_string(set) + " (" + kEqSets[static_cast<size_t>(set)].nameZh + ")";
}

// The EQ bytes are the first kEqImageSize bytes of the image, so copying the mirror to the start
// replaces exactly those. The work is done on a copy and the model keeps its own image.
std::array<uint8_t, kDeviceImageSize> ImageWithEqState(const ParamModel& model) {
    std::array<uint8_t, kDeviceImageSize> image = model.image;
    std::memcpy(image.data(), model.eq.data(), kEqImageSize);
    return image;
}

std::vector<ParamDifference> CompareImages(const ParamModel& modelA, const ParamModel& modelB) {
    const auto a = ImageWithEqState(modelA);
    const auto b = ImageWithEqState(modelB);
    std::vector<ParamDifference> out;
    // A comparison of stored bytes, not of numbers: 0.0 and -0.0 count as different although they
    // are equal as floats.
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
        d.nameZh = RecordNameZh(info);
        d.a = RecordValue(a, info);
        d.b = RecordValue(b, info);
        out.push_back(std::move(d));
    }
    for (size_t set = 0; set < kEqSetCount; ++set) {
        // The number of bands varies from set to set, so the inner limit comes from the set's own
        // entry.
        for (int band = 0; band < kEqSets[set].slotCount; ++band) {
            // Dereferenced without a test: this relies on EqBandAddress giving an address for
            // every band below the slotCount of its set. A change to either table has to keep that
            // true.
            const size_t address = *EqBandAddress(static_cast<int>(set), band);
            if (!differ(address, kEqBandRecordSize)) {
                continue;
            }
            ParamDifference d;
            d.kind = ParamDifference::Kind::EqBand;
            d.set = static_cast<int>(set);
            d.band = band;
            d.name = EqSetLabel(d.set) + " band " + std::to_string(band + 1);
            // The stored band counts from 0 and the text from 1, so d.band 2 reads "band 3". The
            // set number is printed as it is stored.
            d.nameZh = EqSetLabelZh(d.set) + " 频段 " + std::to_string(band + 1);
            d.a = BandValue(a, d.set, band);
            d.b = BandValue(b, d.set, band);
            out.push_back(std::move(d));
        }
    }
    // These entries set neither group and param nor set and band, which stay at their defaults of
    // 0; only the name tells one region from another.
    for (const Region& region : kRegions) {
        if (!differ(region.offset, region.size)) {
            continue;
        }
        ParamDifference d;
        d.kind = ParamDifference::Kind::Extension;
        d.name = region.name;
        d.nameZh = region.nameZh;
        d.a = Hex(a.data() + region.offset, region.size);
        d.b = Hex(b.data() + region.offset, region.size);
        out.push_back(std::move(d));
    }
    return out;
}

}  // namespace dsptuner
