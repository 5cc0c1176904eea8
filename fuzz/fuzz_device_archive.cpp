// Reads arbitrary bytes as a device backup, as restore does with a file a user picked. An input
// of the archive's size gets a valid magic, version and checksum first, so the checks behind the
// checksum (model, fields) are reached too.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/model/DeviceBackup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace dsptuner;
    DeviceArchive archive;
    (void)DecodeDeviceArchive({data, size}, archive);

    // The same bytes laid into a well-formed archive, re-signed.
    DeviceArchive base;
    std::vector<uint8_t> bytes = EncodeDeviceArchive(base);
    const size_t count = std::min(size, bytes.size() - 16 - 4);
    std::memcpy(bytes.data() + 16, data, count);
    // Re-signed with the CRC-32 the format uses.
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i + 4 < bytes.size(); ++i) {
        crc ^= bytes[i];
        for (int b = 0; b < 8; ++b) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    crc = ~crc;
    for (int i = 0; i < 4; ++i) {
        bytes[bytes.size() - 4 + i] = static_cast<uint8_t>(crc >> (8 * i));
    }
    DeviceArchive read;
    const ArchiveCheck check = DecodeDeviceArchive(bytes, read);
    if (check.ok()) {
        // Whatever decodes must encode to the same bytes (reserved bytes aside).
        const std::vector<uint8_t> again = EncodeDeviceArchive(read);
        if (std::memcmp(again.data() + 16, bytes.data() + 16, 64) != 0 || read.currentMode < 0 ||
            read.currentMode > 3) {
            std::abort();
        }
    }
    return 0;
}
