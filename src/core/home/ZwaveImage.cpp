/*
 * Converts between the byte image of the controller's memory and the values the program works
 * with: node records, scene command lists and their names. Bytes from read answers enter through
 * storeReadAnswer(), which files them under the record their address falls in; the record
 * accessors then slice the image and hand the slice to the decoders. In the other direction the
 * encoders build whole zero-padded records, which the setters copy into place. Names are UTF-16 in
 * the image and UTF-8 elsewhere, so the two converters sit between them.
 */
#include "core/home/ZwaveImage.h"

#include <algorithm>
#include <cstring>

namespace dsptuner {
namespace {

// Column 0 is a filler that lets the kind byte, 1 or 2, index the row directly.
constexpr const char* kKindNames[2][3] = {
    {"", "开关插座", "调压插座"},
    {"", "Switch", "Knob"},
};

constexpr const char* kSceneNames[2][kSceneCount] = {
    {"电视", "电影", "K歌", "音乐", "开机", "关机"},
    {"TV", "Movie", "Karaoke", "Music", "PowerON", "PowerOFF"},
};

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

bool IsHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

const char* NodeKindName(uint8_t kind, int language) {
    if (kind < 1 || kind > 2) {
        return "";
    }
    return kKindNames[language == 0 ? 0 : 1][kind];
}

// An unknown scene gives nullptr, unlike NodeKindName(), which gives an empty string; callers must
// test before using the result as text.
const char* SceneName(int scene, int language) {
    if (scene < 0 || scene >= kSceneCount) {
        return nullptr;
    }
    return kSceneNames[language == 0 ? 0 : 1][scene];
}

// Accepts a scene's digit or its name in either language. The Chinese name must match byte for
// byte, the English one in any ASCII case, so "3", "音乐" and "MUSIC" all give 3.
std::optional<int> FindScene(std::string_view text) {
    if (text.size() == 1 && text[0] >= '0' && text[0] < '0' + kSceneCount) {
        return text[0] - '0';
    }
    for (int s = 0; s < kSceneCount; ++s) {
        if (text == kSceneNames[0][s] || EqualsIgnoringAsciiCase(text, kSceneNames[1][s])) {
            return s;
        }
    }
    return std::nullopt;
}

NodeRecord DecodeNodeRecord(std::span<const uint8_t, kNodeRecordSize> bytes) {
    NodeRecord record;
    record.kind = bytes[0];
    for (size_t i = 0; i < kNodeNameUnits; ++i) {
        // Units are stored low byte first and tested for zero as a whole. 开 (U+5F00) is stored as
        // 00 5F, so a test on single bytes would end the name there.
        const char16_t unit = static_cast<char16_t>(bytes[kNodeNameOffset + 2 * i] |
                                                    bytes[kNodeNameOffset + 2 * i + 1] << 8);
        if (unit == 0) {
            break;
        }
        record.name.push_back(unit);
    }
    // A name that fills all 12 units has no terminator: it ends with its record. The PC never
    // writes more than 11 units, but what another writer left is shown as it is.
    return record;
}

NodeRecordBytes EncodeNodeRecord(const NodeRecord& record) {
    // The zero fill supplies the terminator: FitNodeName() leaves at most 11 of the 12 units in
    // use, so the last one stays 0.
    NodeRecordBytes bytes{};
    bytes[0] = record.kind;
    const std::u16string name = FitNodeName(record.name);
    for (size_t i = 0; i < name.size(); ++i) {
        bytes[kNodeNameOffset + 2 * i] = static_cast<uint8_t>(name[i] & 0xFF);
        bytes[kNodeNameOffset + 2 * i + 1] = static_cast<uint8_t>(name[i] >> 8);
    }
    return bytes;
}

std::u16string FitNodeName(std::u16string_view name, bool* cut) {
    size_t keep = std::min(name.size(), kMaxNodeNameUnits);
    // A cut must not split a surrogate pair. If units 10 and 11 form a pair, keep drops from 11 to
    // 10 and the whole character goes, rather than leaving half of it in the record.
    if (keep < name.size() && keep > 0 && IsHighSurrogate(name[keep - 1]) &&
        IsLowSurrogate(name[keep])) {
        --keep;
    }
    if (cut != nullptr) {
        *cut = keep < name.size();
    }
    return std::u16string(name.substr(0, keep));
}

// Strict decoding: one bad sequence rejects the whole text with nullopt, so no partly converted
// name comes out. Empty text gives an empty string, not nullopt.
std::optional<std::u16string> Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        uint32_t code;
        size_t extra;
        if (c < 0x80) {
            code = c;
            extra = 0;
        } else if ((c & 0xE0) == 0xC0) {
            code = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            code = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            code = c & 0x07;
            extra = 3;
        } else {
            return std::nullopt;
        }
        // The last byte of the sequence must lie inside the text; this check is what keeps the
        // loop below from reading past the end.
        if (i + extra >= text.size()) {
            return std::nullopt;
        }
        for (size_t k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) {
                return std::nullopt;
            }
            // Each continuation byte adds six bits: C3 A9 starts as 0x03 and becomes 0x03 << 6 |
            // 0x29 = 0xE9, é.
            code = code << 6 | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not text.
        static constexpr uint32_t kMinimum[4] = {0, 0x80, 0x800, 0x10000};
        // The number of extra bytes selects the smallest code allowed for that length. C0 80
        // decodes to 0, below the 0x80 needed for two bytes, and is refused.
        if (code < kMinimum[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return std::nullopt;
        }
        if (code >= 0x10000) {
            // Split into a surrogate pair: U+1F600 leaves 0xF600, whose top ten bits give D83D and
            // low ten bits DE00.
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
        i += extra + 1;
    }
    return out;
}

// Never fails, unlike Utf8ToUtf16(): a surrogate without its partner becomes U+FFFD, so names left
// by another writer can still be shown.
std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t code = text[i];
        if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = 0xFFFD;
        }
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | code >> 6));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | code >> 12));
            out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | code >> 18));
            out.push_back(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return out;
}

// Finds the lowest number whose name is free: with 开关1 and 开关3 present the result is 开关2. Fewer
// than 254 existing names always leave one free in the range searched.
std::u16string ProposeNodeName(const std::vector<std::u16string>& existing) {
    auto lower = [](std::u16string text) {
        for (char16_t& c : text) {
            if (c >= u'A' && c <= u'Z') {
                c = static_cast<char16_t>(c - u'A' + u'a');
            }
        }
        return text;
    };
    std::vector<std::u16string> taken;
    taken.reserve(existing.size());
    for (const std::u16string& name : existing) {
        taken.push_back(lower(name));
    }
    int number = 1;
    for (; number <= 254; ++number) {
        const std::u16string candidate =
            lower(u"开关" + Utf8ToUtf16(std::to_string(number)).value());
        if (std::find(taken.begin(), taken.end(), candidate) == taken.end()) {
            break;
        }
    }
    return u"开关" + Utf8ToUtf16(std::to_string(number)).value();
}

std::vector<SceneCommand> DecodeScene(std::span<const uint8_t, kSceneRecordSize> bytes) {
    std::vector<SceneCommand> commands;
    for (int i = 0; i < kSceneCommandCount; ++i) {
        const size_t at = static_cast<size_t>(i) * 2;
        const SceneCommand command{bytes[at], bytes[at + 1]};
        // A zero target ends the list, and whatever follows it is ignored. A full record has no
        // terminator and ends with the loop.
        if (command.target == 0) {
            break;
        }
        commands.push_back(command);
    }
    return commands;
}

bool EncodeScene(std::span<const SceneCommand> commands, SceneRecordBytes& out) {
    if (commands.size() > static_cast<size_t>(kSceneCommandCount)) {
        return false;
    }
    // A zero target in the middle would make DecodeScene() drop the commands after it, so it is
    // refused. Both checks run before out is touched, which leaves it unchanged on failure.
    for (const SceneCommand& command : commands) {
        if (command.target == 0) {
            return false;
        }
    }
    out.fill(0);
    for (size_t i = 0; i < commands.size(); ++i) {
        out[2 * i] = commands[i].target;
        out[2 * i + 1] = commands[i].value;
    }
    return true;
}

// The order of the tests matters: the wait and HDMI targets are taken out before the socket range
// is checked, and kLevelOn is tested before the remote-key threshold so that it is reported as On
// whatever that threshold is.
SceneStepKind ClassifySceneCommand(SceneCommand command) {
    if (command.target == kSceneWaitTarget) {
        return SceneStepKind::Wait;
    }
    if (command.target == kSceneHdmiTarget) {
        return SceneStepKind::Hdmi;
    }
    if (!IsSocketId(command.target)) {
        return SceneStepKind::Invalid;
    }
    if (command.value == kLevelOn) {
        return SceneStepKind::On;
    }
    return command.value >= kRemoteKeyBase ? SceneStepKind::RemoteKey : SceneStepKind::Level;
}

// The span points into the image, so it shows later writes and must not outlive it. An
// out-of-range node is clamped to the nearest record: 300 reads record 232.
std::span<const uint8_t, kNodeRecordSize> ZwaveImage::nodeRecordBytes(int node) const {
    return std::span<const uint8_t, kNodeRecordSize>(
        bytes.data() + NodeRecordAddress(std::clamp(node, 0, kMaxNodeId)), kNodeRecordSize);
}

std::span<const uint8_t, kSceneRecordSize> ZwaveImage::sceneRecordBytes(int scene) const {
    return std::span<const uint8_t, kSceneRecordSize>(
        bytes.data() + SceneRecordAddress(std::clamp(scene, 0, kSceneCount - 1)), kSceneRecordSize);
}

NodeRecord ZwaveImage::nodeRecord(int node) const {
    return DecodeNodeRecord(nodeRecordBytes(node));
}

std::vector<SceneCommand> ZwaveImage::scene(int scene) const {
    return DecodeScene(sceneRecordBytes(scene));
}

void ZwaveImage::setNodeRecord(int node, const NodeRecordBytes& record) {
    // Ignored rather than clamped as in the reads, since clamping would overwrite another node's
    // record.
    if (node < 0 || node > kMaxNodeId) {
        return;
    }
    std::copy(record.begin(), record.end(), bytes.begin() + NodeRecordAddress(node));
}

void ZwaveImage::setSceneRecord(int scene, const SceneRecordBytes& record) {
    if (scene < 0 || scene >= kSceneCount) {
        return;
    }
    std::copy(record.begin(), record.end(), bytes.begin() + SceneRecordAddress(scene));
}

// Returns which record was filled and how many bytes were copied, or nullopt for an address past
// the memory. The address is rounded down to its record's start: records are 28 bytes, so address
// 30 selects node 1 at 28. Data shorter than the record leaves its remaining bytes as they were.
std::optional<ZwaveImage::Stored> ZwaveImage::storeReadAnswer(size_t address,
                                                              std::span<const uint8_t> data) {
    Stored stored{};
    if (address < kSceneBase) {
        stored.recordAddress = NodeRecordAddress(static_cast<int>(address / kNodeRecordSize));
        stored.recordSize = kNodeRecordSize;
    } else if (address < kZwaveImageSize) {
        stored.recordAddress =
            SceneRecordAddress(static_cast<int>((address - kSceneBase) / kSceneRecordSize));
        stored.recordSize = kSceneRecordSize;
    } else {
        return std::nullopt;
    }
    // The last node record (232) ends at 6524 exactly, the last scene at 6860: a record never
    // reaches past the memory, so cutting at the record's end is also cutting at the memory's.
    stored.copied = std::min(data.size(), stored.recordSize);
    std::memcpy(bytes.data() + stored.recordAddress, data.data(), stored.copied);
    return stored;
}

// Ids come out in ascending order; an entry whose id is 0 counts as an empty slot.
std::vector<int> ExistingSockets(const NodeTable& table) {
    std::vector<int> sockets;
    for (int id = kFirstSocketId; id <= kMaxNodeId; ++id) {
        if (table[id].id != 0) {
            sockets.push_back(id);
        }
    }
    return sockets;
}

}  // namespace dsptuner
