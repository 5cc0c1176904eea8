// Applies arbitrary parameter memory, as a preset file or a processor may deliver it. The first
// two bytes of each input place the rest inside the factory image, so every region (band area,
// location block, records) is reached with short inputs.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/model/DeviceImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    static dsptuner::ParamModel model;
    dsptuner::LoadDefaultImage(model);
    const size_t offset = (data[0] << 8 | data[1]) % dsptuner::kDeviceImageSize;
    const size_t count = std::min(size - 2, dsptuner::kDeviceImageSize - offset);
    std::memcpy(model.image.data() + offset, data + 2, count);
    dsptuner::ApplyDeviceImage(model);
    // The model values must encode back without undefined conversions.
    for (const auto& c : model.compressors) {
        (void)dsptuner::EncodeCompressor(c);
    }
    dsptuner::StoreLocationBlock(model);
    for (const dsptuner::ParamEntry& e : dsptuner::ParamTable()) {
        if (e.hasModelValue() && e.hasRecord()) {
            (void)dsptuner::StoreParam(model, e.group, e.param,
                                       model.values[static_cast<size_t>(e.valueSlot)]);
        }
    }
    return 0;
}
