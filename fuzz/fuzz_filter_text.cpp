// Reads arbitrary bytes as a filter list and fits what it understood to every EQ set, as the
// command line and the EQ area do with a file a user picked. The bands an import produces must
// always be bands a record can hold, and writing them out must read back.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/model/DeviceImage.h"
#include "core/model/FilterText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace dsptuner;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    FilterList list;
    FilterTextError error;
    if (!ReadFilterText(text, list, error)) {
        (void)DescribeFilterTextError(error);
        return 0;
    }
    const std::vector<EqBand> current(15, EqBand{0.0, 1000, 1.41, 1});
    // One set of each kind: microphone (15 bands), music (10), output channel (9), recording (5).
    for (int set : {0, 6, 7, 15}) {
        const FilterImport import = ImportFilters(list, set, current);
        if (static_cast<int>(import.bands.size()) != FilterImportBandCount(set)) {
            std::abort();
        }
        for (const EqBand& band : import.bands) {
            if (band.frequencyHz < kFilterMinFrequencyHz ||
                band.frequencyHz > kFilterMaxFrequencyHz || band.gainDb < -kFilterMaxGainDb ||
                band.gainDb > kFilterMaxGainDb || band.q < kFilterMinQ ||
                band.q > kFilterMaxPeakingQ + 0.001 || band.type < 1 || band.type > 5) {
                std::abort();
            }
        }
        for (const FilterNote& note : import.notes) {
            (void)DescribeFilterNote(note);
        }
        FilterList back;
        if (!ReadFilterText(WriteFilterText(import.bands, "fuzz"), back, error)) {
            std::abort();
        }
    }
    return 0;
}
