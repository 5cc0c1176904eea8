// The key-list reader's legacy-encoding path: bytes that are not UTF-8 go to the caller's
// decoder, which here either gives up, hands back well-formed UTF-8, or (as a careless system
// decoder might) hands back bytes that are not UTF-8 at all. Whatever it returns, an accepted
// list holds 32 slots with valid UTF-8 names.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "core/home/ZwaveImage.h"
#include "core/remote/KeyList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const uint8_t mode = data[0] % 3;
    const dsptuner::LegacyTextDecoder decoder =
        [mode](std::string_view bytes) -> std::optional<std::string> {
        if (mode == 0) {
            return std::nullopt;
        }
        std::string out;
        for (const char c : bytes) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x80) {
                out.push_back(c);
            } else if (mode == 1) {
                out += "\xE4\xB8\x80";  // each high byte as one CJK character
            } else {
                out.push_back(static_cast<char>(byte ^ 0x40));  // not UTF-8 at all
            }
        }
        return out;
    };
    const std::optional<dsptuner::KeyList> keys =
        dsptuner::ParseKeyList({data + 1, size - 1}, decoder);
    if (!keys) {
        return 0;
    }
    for (const dsptuner::KeySlot& slot : *keys) {
        if (!dsptuner::Utf8ToUtf16(slot.name)) {
            std::abort();
        }
    }
    return 0;
}
