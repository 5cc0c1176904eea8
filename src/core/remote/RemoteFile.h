#pragma once

// Remote key files (".remo"): the 30 bytes of the remote key table, byte 0 first, with no header
// and no check value. A shorter file holds the first bytes of a table and leaves the rest as
// they were; an empty file, or one longer than a table, is not a remote file.
//
// Files are written beside their final name and renamed over it, so a failed or cut-off write
// never replaces an existing file.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "core/remote/RemoteKeys.h"

namespace dsptuner {

inline constexpr const char* kRemoteFileExtension = "remo";
inline constexpr const char* kRemoteFileFilter = "Remote Data File(*.remo)";

enum class RemoteFileError {
    None,
    CannotOpen,   // the file could not be opened for reading
    Empty,        // the file holds no byte
    TooLong,      // the file holds more than 30 bytes
    CannotWrite,  // creating, writing or replacing the file failed; the old file is intact
    NotSent,      // no link: the table could not be written to the processor
};

struct RemoteFileResult {
    RemoteFileError error = RemoteFileError::None;
    int systemError = 0;  // errno of a failed open, read or write
    size_t bytes = 0;     // bytes taken from or written to the file
    bool ok() const { return error == RemoteFileError::None; }
};

// The name a chosen file name stands for: its extension, if any, replaced by ".remo" (one added
// when it has none). Only the last path component counts: "a.b/keys" becomes "a.b/keys.remo".
std::string RemoteFileName(const std::string& chosen);

// Lays the bytes of a remote file over `table`: bytes 0..n-1 are replaced, the rest kept. An
// empty or over-long file leaves `table` untouched and says why.
RemoteFileResult ParseRemoteFile(std::span<const uint8_t> bytes, RemoteKeyTable& table);

// Reads the file at `path` (used as given) over `table`, as ParseRemoteFile.
RemoteFileResult ReadRemoteFile(const std::string& path, RemoteKeyTable& table);

// Writes the 30 bytes of `table` to `path` (used as given) through a temporary file in the same
// folder, renamed over `path` only once every byte was written.
RemoteFileResult WriteRemoteFile(const std::string& path, const RemoteKeyTable& table);

// Load for a connected processor: reads the file over the mirrored table and writes the whole
// table with command 99. A bad file changes nothing and sends nothing; when the command could not
// be sent (no link) the mirror is put back as it was and the result is NotSent.
RemoteFileResult LoadRemoteFile(Device& device, const std::string& path);

// Saves the mirrored table to `path` (as WriteRemoteFile).
RemoteFileResult SaveRemoteFile(Device& device, const std::string& path);

// A one-paragraph English description of a failure, for message boxes and the command line.
// A failed write reads "Errcode=%d,Can't write to file:\n%s\nProbaby it is write protected.",
// the application's own words.
std::string DescribeRemoteFileError(const RemoteFileResult& result, const std::string& path);

}  // namespace dsptuner
