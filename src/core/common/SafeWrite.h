#pragma once

// The one way this program replaces a file on disk (presets, remote files, key lists, archives).
//
// WriteFileAtomically(path, bytes) leaves either the whole new file or the old one in place,
// never a truncated mix, even after a crash or a power cut:
//
//  - the bytes go to a new file with a unique name beside the target (same folder, so the final
//    rename cannot cross file systems); an existing "name.part" or any other file is never
//    overwritten;
//  - the new file is flushed to disk (fsync) before it is renamed over the target, and the
//    folder is flushed after the rename, so the rename itself survives a power cut;
//  - a target that already exists keeps its permission bits; a new file gets the usual
//    0666 minus the process's umask;
//  - a symbolic link is followed (also a chain of them, and a link to a file not yet there): the
//    file it points to is replaced and the link stays a link;
//  - a target that is not writable (no write permission for this user, or marked read-only by
//    having no write bit at all, which the superuser respects too), a folder, or a missing
//    folder fails with its error code and the target stays untouched. On any failure the
//    temporary file is removed again.
//
// Thread safety: may be called from any thread; concurrent writers of one path each leave a
// whole file (the last rename wins).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace dsptuner {

struct WriteFileResult {
    bool success = false;
    int errorCode =
        0;  // errno-style code of the step that failed (EACCES, ENOSPC, ...); 0 on success
    explicit operator bool() const { return success; }
};

WriteFileResult WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes);

}  // namespace dsptuner
