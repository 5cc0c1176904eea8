/*
 * Loads a complete file into memory under a byte limit, or replaces a file's whole content, and
 * reports either outcome as an error kind plus a system error number. A read first asks what the
 * path names, then opens it and gathers the content chunk by chunk; a write is handed to
 * `WriteFileAtomically`. The describing functions turn a stored result into text afterwards, so
 * the caller passes the path again, and the limit too for the size message.
 */
#include "core/model/WholeFile.h"

#include "core/common/SafeWrite.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

namespace dsptuner {
namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

int RegularFileError(const std::string& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec) {
        return ec.value() != 0 ? ec.value() : ENOENT;
    }
    if (std::filesystem::is_regular_file(status)) {
        return 0;
    }
    return std::filesystem::is_directory(status) ? EISDIR : kNotRegularFileError;
}

std::string DescribeSystemError(int systemError) {
    if (systemError == kNotRegularFileError) {
        return "Not a regular file (a pipe, a socket or a device)";
    }
    return std::strerror(systemError);
}

WholeFileResult ReadWholeFile(const std::string& path, size_t maxBytes,
                              std::vector<uint8_t>& bytes) {
    // Emptied first and filled only by the final move, so each failure return leaves the caller
    // with no partial content.
    bytes.clear();
    if (const int error = RegularFileError(path); error != 0) {
        return {WholeFileError::CannotOpen, error};
    }
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        return {WholeFileError::CannotOpen, errno};
    }
    std::vector<uint8_t> read;
    uint8_t chunk[16384];
    while (true) {
        const size_t n = std::fread(chunk, 1, sizeof chunk, file.get());
        read.insert(read.end(), chunk, chunk + n);
        // The size is checked as data arrives, not asked beforehand, so a file that grows
        // meanwhile is still held to the limit. With a limit of 1048576, 64 full chunks pass and
        // one further byte gives TooLarge.
        if (read.size() > maxBytes) {
            return {WholeFileError::TooLarge, 0};
        }
        // A short count means either the end of the file or a read error, and only `ferror` tells
        // them apart. EIO stands in when errno is 0, so a failure does not carry the code for
        // success.
        if (n < sizeof chunk) {
            if (std::ferror(file.get())) {
                return {WholeFileError::CannotOpen, errno ? errno : EIO};
            }
            break;
        }
    }
    bytes = std::move(read);
    return {};
}

WholeFileResult WriteWholeFile(const std::string& path, std::span<const uint8_t> bytes) {
    const WriteFileResult written = WriteFileAtomically(path, bytes);
    if (!written) {
        return {WholeFileError::CannotWrite, written.errorCode};
    }
    return {};
}

std::string DescribeWholeFileError(const WholeFileResult& result, const std::string& path,
                                   size_t maxBytes) {
    switch (result.error) {
        case WholeFileError::None:
            return {};
        case WholeFileError::CannotOpen:
            return "cannot read " + path + ": " + DescribeSystemError(result.systemError);
        case WholeFileError::TooLarge:
            return path + " is larger than " + std::to_string(maxBytes) + " bytes";
        case WholeFileError::CannotWrite:
            return "cannot write " + path + ": " + std::strerror(result.systemError) +
                   " (the old file, if any, is unchanged)";
    }
    return {};
}

}  // namespace dsptuner
