// Feeds arbitrary text to the language-table parser and reads back what it kept.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "gui/app/LanguageTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dsptuner::LanguageTable table;
    table.parse(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const auto& [key, value] : table.entries()) {
        if (key.empty() || value.size() > dsptuner::kLanguageValueLimit) {
            __builtin_trap();
        }
        (void)table.value(key);
    }
    (void)table.title(421);
    (void)table.controlText(421, 1000);
    return 0;
}
