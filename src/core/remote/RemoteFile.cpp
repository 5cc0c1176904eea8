/*
 * Moves a remote key table between a raw binary file and a device. Loading takes a snapshot of the
 * device's table, overlays the file's bytes, stores the outcome in the device's mirror and then
 * sends it, restoring the mirror if nothing was sent. Saving writes the device's table out through
 * `WriteFileAtomically`. The file carries no header, so its length is the only thing checked: it
 * must hold from one byte up to a full table.
 */
#include "core/remote/RemoteFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "core/common/SafeWrite.h"
#include "core/common/Trace.h"
#include "core/model/WholeFile.h"

namespace dsptuner {
namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

// An extension already present is replaced, not added to: "tv.old" loses ".old" and gets the
// remote extension.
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
    // Overwrites only as many entries as the file has bytes: a 10-byte file sets entries 0 to 9,
    // and the rest keep what the caller put there. The failure returns above leave the table
    // untouched.
    std::copy(bytes.begin(), bytes.end(), table.begin());
    return {RemoteFileError::None, 0, bytes.size()};
}

RemoteFileResult ReadRemoteFile(const std::string& path, RemoteKeyTable& table) {
    if (const int error = RegularFileError(path); error != 0) {
        return {RemoteFileError::CannotOpen, error, 0};
    }
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        return {RemoteFileError::CannotOpen, errno, 0};
    }
    // One byte more than a table tells a whole table from a longer file in one read.
    std::array<uint8_t, kRemoteKeyTableSize + 1> bytes{};
    // A short count is no error here, since shorter files are accepted. For a file that is too
    // long, the reported byte count is one more than the table size, not the file's real length.
    const size_t count = std::fread(bytes.data(), 1, bytes.size(), file.get());
    if (std::ferror(file.get())) {
        return {RemoteFileError::CannotOpen, errno ? errno : EIO, 0};
    }
    return ParseRemoteFile(std::span<const uint8_t>(bytes.data(), count), table);
}

RemoteFileResult WriteRemoteFile(const std::string& path, const RemoteKeyTable& table) {
    // Through the one safe way to replace a file: a write-protected file is refused untouched,
    // a link is followed, the old file's permissions are kept and the file is flushed to disk.
    const WriteFileResult written = WriteFileAtomically(path, table);
    if (!written) {
        Trace("WriteRemoteFile: writing %s failed (%d)\n", path.c_str(), written.errorCode);
        return {RemoteFileError::CannotWrite, written.errorCode, 0};
    }
    return {RemoteFileError::None, 0, table.size()};
}

RemoteFileResult LoadRemoteFile(Device& device, const std::string& path) {
    // Table and completeness flag are both taken before the store below changes the mirror, as the
    // undo step needs the two together.
    const RemoteKeyTable before = ReadRemoteKeyTable(device);
    const bool wasComplete = RemoteKeyTableComplete(device);
    // Starting from the device's own table lets a short file change its leading entries and keep
    // the others.
    RemoteKeyTable table = before;
    RemoteFileResult result = ReadRemoteFile(path, table);
    if (!result.ok()) {
        return result;
    }
    // `WriteRemoteKeyTable` is given only the device, so the new table has to be stored there
    // before it can be sent.
    StoreRemoteKeyTable(device, table);
    if (WriteRemoteKeyTable(device) <= 0) {
        // The processor still holds its old table; so must its mirror, or the next save or
        // apply would pass off bytes the processor never had.
        device.withMirrors([&](DeviceMirrors& m) {
            // Undone only while the mirror still holds exactly the table stored above; if it has
            // changed since then, the newer content stays.
            if (m.remoteKeys == table) {
                m.remoteKeys = before;
                m.remoteKeysComplete = wasComplete;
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
    // `snprintf` cuts the message off at 1199 characters plus the terminator, so a very long path
    // shortens the text instead of overrunning the buffer.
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
                          result.systemError, path.c_str(),
                          DescribeSystemError(result.systemError).c_str());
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
