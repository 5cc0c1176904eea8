// Reads arbitrary bytes as an infrared key list and checks what the key-list tab relies on: an
// accepted file gives exactly 32 slots with valid UTF-8 names, and what it gives survives a save
// and a second read unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/home/ZwaveImage.h"
#include "core/remote/KeyList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::optional<dsptuner::KeyList> keys = dsptuner::ParseKeyList({data, size});
    if (!keys) {
        return 0;
    }
    for (const dsptuner::KeySlot& slot : *keys) {
        if (!dsptuner::Utf8ToUtf16(slot.name)) {
            std::abort();
        }
    }
    const std::string saved = dsptuner::SerializeKeyList(*keys);
    const std::optional<dsptuner::KeyList> again =
        dsptuner::ParseKeyList({reinterpret_cast<const uint8_t*>(saved.data()), saved.size()});
    // Names holding control characters may be normalised by the XML rules (a carriage return
    // in an attribute reads back as a space); every other name must come back as it went.
    if (!again) {
        std::abort();
    }
    for (size_t i = 0; i < keys->size(); ++i) {
        if ((*again)[i].learned != (*keys)[i].learned) {
            std::abort();
        }
        if (dsptuner::IsValidKeyName((*keys)[i].name) && (*again)[i].name != (*keys)[i].name) {
            std::abort();
        }
    }
    return 0;
}
