#pragma once

// Whole-file reads with a size limit, and whole-file writes through `WriteFileAtomically`, so a
// crash, a full disk or a write-protected target keeps the old file. Used by the filter lists and
// the device backups.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace dsptuner {

enum class WholeFileError { None, CannotOpen, TooLarge, CannotWrite };

struct WholeFileResult {
    WholeFileError error = WholeFileError::None;
    int systemError = 0;  // errno of a failed open, read or write
    bool ok() const { return error == WholeFileError::None; }
};

// The systemError of a path that names a named pipe, a socket or a device rather than a file:
// opening one to read it could block for ever (a pipe nobody writes to) or never end. A folder
// is reported as EISDIR.
inline constexpr int kNotRegularFileError = 0x10000;

// 0 when `path` names a regular file (after following links); otherwise the reason, as a
// systemError: the errno of the failed look-up, EISDIR, or kNotRegularFileError. Every reader of
// a file the user names asks this before it opens the file.
int RegularFileError(const std::string& path);
// strerror's text, or what kNotRegularFileError means.
std::string DescribeSystemError(int systemError);

// Reads the whole file into `bytes`; refuses (TooLarge, `bytes` empty) a file longer than
// `maxBytes` without reading more than one byte past the limit.
WholeFileResult ReadWholeFile(const std::string& path, size_t maxBytes,
                              std::vector<uint8_t>& bytes);

// Writes `bytes` as the whole new content of `path`, atomically.
WholeFileResult WriteWholeFile(const std::string& path, std::span<const uint8_t> bytes);

// "cannot open FILE: No such file or directory", "FILE is larger than N bytes", ...
std::string DescribeWholeFileError(const WholeFileResult& result, const std::string& path,
                                   size_t maxBytes = 0);

}  // namespace dsptuner
