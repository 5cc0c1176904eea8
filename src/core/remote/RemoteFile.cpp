#include "core/remote/RemoteFile.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "core/common/Trace.h"

namespace dsptuner {
namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A name beside `path` that no other save of this process uses at the same moment; "x" makes
// fopen fail rather than reuse a file someone else left there.
std::string TemporaryNameFor(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    return path + ".part-" + std::to_string(stamp & 0xFFFFFF) + "-" + std::to_string(++counter);
}

}  // namespace

std::string RemoteFileName(const std::string& chosen) {
    std::filesystem::path path(chosen);
    if (!path.has_filename()) {
        return chosen;  // a folder: nothing to name
    }
    path.replace_extension(kRemoteFileExtension);
    return path.string();
}

RemoteFileResult ParseRemoteFile(std::span<const uint8_t> bytes, RemoteKeyTable& table) {
    if (bytes.empty()) {
        return {RemoteFileError::Empty, 0, 0};
    }
    if (bytes.size() > table.size()) {
        return {RemoteFileError::TooLong, 0, bytes.size()};
    }
    std::copy(bytes.begin(), bytes.end(), table.begin());
    return {RemoteFileError::None, 0, bytes.size()};
}

RemoteFileResult ReadRemoteFile(const std::string& path, RemoteKeyTable& table) {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        return {RemoteFileError::CannotOpen, errno, 0};
    }
    // One byte more than a table tells a whole table from a longer file in one read.
    std::array<uint8_t, kRemoteKeyTableSize + 1> bytes{};
    const size_t count = std::fread(bytes.data(), 1, bytes.size(), file.get());
    if (std::ferror(file.get())) {
        return {RemoteFileError::CannotOpen, errno ? errno : EIO, 0};
    }
    return ParseRemoteFile(std::span<const uint8_t>(bytes.data(), count), table);
}

RemoteFileResult WriteRemoteFile(const std::string& path, const RemoteKeyTable& table) {
    const std::string temporary = TemporaryNameFor(path);
    RemoteFileResult result{RemoteFileError::None, 0, table.size()};
    {
        File file(std::fopen(temporary.c_str(), "wbx"));
        if (!file) {
            const int error = errno;
            Trace("WriteRemoteFile: cannot create %s (%d)\n", temporary.c_str(), error);
            return {RemoteFileError::CannotWrite, error, 0};
        }
        errno = 0;
        if (std::fwrite(table.data(), 1, table.size(), file.get()) != table.size() ||
            std::fflush(file.get()) != 0) {
            result = {RemoteFileError::CannotWrite, errno ? errno : EIO, 0};
        }
        if (std::fclose(file.release()) != 0 && result.ok()) {
            result = {RemoteFileError::CannotWrite, errno ? errno : EIO, 0};
        }
    }
    std::error_code ec;
    if (result.ok()) {
        std::filesystem::rename(temporary, path, ec);
        if (ec) {
            result = {RemoteFileError::CannotWrite, ec.value(), 0};
        }
    }
    if (!result.ok()) {
        std::filesystem::remove(temporary, ec);
        Trace("WriteRemoteFile: writing %s failed (%d)\n", path.c_str(), result.systemError);
    }
    return result;
}

RemoteFileResult LoadRemoteFile(Device& device, const std::string& path) {
    const RemoteKeyTable before = ReadRemoteKeyTable(device);
    RemoteKeyTable table = before;
    RemoteFileResult result = ReadRemoteFile(path, table);
    if (!result.ok()) {
        return result;
    }
    StoreRemoteKeyTable(device, table);
    if (WriteRemoteKeyTable(device) <= 0) {
        // The processor still holds its old table; so must its mirror, or the next save or
        // apply would pass off bytes the processor never had.
        device.withMirrors([&](DeviceMirrors& m) {
            if (m.remoteKeys == table) {
                m.remoteKeys = before;
            }
        });
        return {RemoteFileError::NotSent, 0, result.bytes};
    }
    return result;
}

RemoteFileResult SaveRemoteFile(Device& device, const std::string& path) {
    return WriteRemoteFile(path, ReadRemoteKeyTable(device));
}

std::string DescribeRemoteFileError(const RemoteFileResult& result, const std::string& path) {
    char text[1200];
    switch (result.error) {
        case RemoteFileError::None:
            return {};
        case RemoteFileError::CannotWrite:
            std::snprintf(text, sizeof text,
                          "Errcode=%d,Can't write to file:\n%s\nProbaby it is write protected.",
                          result.systemError, path.c_str());
            return text;
        case RemoteFileError::CannotOpen:
            std::snprintf(text, sizeof text, "Errcode=%d,Can't read file:\n%s\n%s",
                          result.systemError, path.c_str(), std::strerror(result.systemError));
            return text;
        case RemoteFileError::Empty:
            std::snprintf(text, sizeof text, "Not a remote file (it is empty):\n%s", path.c_str());
            return text;
        case RemoteFileError::TooLong:
            std::snprintf(text, sizeof text, "Not a remote file (longer than %zu bytes):\n%s",
                          kRemoteKeyTableSize, path.c_str());
            return text;
        case RemoteFileError::NotSent:
            return "No processor is connected: the remote key table was not sent.";
    }
    return {};
}

}  // namespace dsptuner
