// Reads damaged presets the way `preset show` and `preset diff` do: the preset reader, the
// decoded view of every record and band (text and --json) and the comparison with the factory
// preset. The input is laid over a whole version-20 preset at an offset it chooses, so the
// damage reaches the values rather than stopping at the version check; short or long inputs are
// also written as they are. Whatever the bytes, the commands end with a status and never read or
// write outside the image.

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Cli.h"
#include "core/Device.h"
#include "core/model/Identity.h"
#include "core/model/ModeFile.h"

namespace {

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written =
        bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

int Run(std::vector<std::string_view> args) {
    std::ostringstream out;
    std::ostringstream err;
    return dsptuner::cli::RunCli(args, out, err);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string base = "/tmp/fuzz_preset_view-" + std::to_string(::getpid());
    static const std::string factory = base + "-factory.mode";
    static const std::string damaged = base + ".mode";
    static const std::vector<uint8_t> factoryBytes = [] {
        dsptuner::Device device;
        dsptuner::ResetIdentity(device);
        // A reset identity carries an old communication version; the presets the commands read
        // carry the one they require.
        device.mirrors.identity.commVersion = dsptuner::kRequiredCommVersion;
        if (!dsptuner::WriteModeFile(device, factory).ok()) {
            std::abort();
        }
        std::vector<uint8_t> bytes(dsptuner::kModeFileSize);
        std::FILE* file = std::fopen(factory.c_str(), "rb");
        if (file == nullptr || std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
            std::abort();
        }
        std::fclose(file);
        return bytes;
    }();

    std::vector<uint8_t> bytes;
    if (size >= 3 && data[0] % 4 != 0) {
        // Laid over the factory preset at the offset the next two bytes give.
        bytes = factoryBytes;
        const size_t offset = (data[1] << 8 | data[2]) % bytes.size();
        const size_t count = std::min(size - 3, bytes.size() - offset);
        std::copy_n(data + 3, count, bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    } else {
        bytes.assign(data, data + size);  // as it is: short, long or of another version
    }
    if (!WriteBytes(damaged, bytes)) {
        return 0;
    }
    const int show = Run({"preset", "show", damaged});
    const int json = Run({"--json", "preset", "show", damaged});
    const int diff = Run({"preset", "diff", factory, damaged});
    const int jsonDiff = Run({"--json", "preset", "diff", damaged, factory});
    // A preset either reads or it does not; the four runs must agree on which.
    const auto ok = [](int status) { return status == 0; };
    if (ok(show) != ok(json) || ok(show) != ok(diff) || ok(show) != ok(jsonDiff)) {
        std::abort();
    }
    return 0;
}
