// Reads arbitrary bytes as a ".remo" file, both from memory and through the file reader, and
// checks the promise a load relies on: a refused file leaves the table as it was, an accepted one
// replaces exactly its own bytes and keeps the rest.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/remote/RemoteFile.h"

namespace {

dsptuner::RemoteKeyTable Numbered() {
    dsptuner::RemoteKeyTable table{};
    for (size_t i = 0; i < table.size(); ++i) {
        table[i] = static_cast<uint8_t>(0xC0 + i);
    }
    return table;
}

void Check(const dsptuner::RemoteFileResult& result, const dsptuner::RemoteKeyTable& table,
           const uint8_t* data, size_t size) {
    const dsptuner::RemoteKeyTable before = Numbered();
    for (size_t i = 0; i < table.size(); ++i) {
        const uint8_t expected = result.ok() && i < size ? data[i] : before[i];
        if (table[i] != expected) {
            std::abort();
        }
    }
    if (result.ok() != (size >= 1 && size <= table.size())) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dsptuner::RemoteKeyTable table = Numbered();
    Check(dsptuner::ParseRemoteFile({data, size}, table), table, data, size);

    // Through a real file only around the size limit, where the reader's one-byte-more read
    // matters; longer inputs take the same path and would only slow the run down.
    if (size > 2 * table.size()) {
        return 0;
    }
    static const std::string path = "/tmp/fuzz_remote_file-" + std::to_string(::getpid()) + ".remo";
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        const bool written = std::fwrite(data, 1, size, file) == size;
        std::fclose(file);
        if (written) {
            table = Numbered();
            Check(dsptuner::ReadRemoteFile(path, table), table, data, size);
        }
    }
    return 0;
}
