#include "core/common/SafeWrite.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <random>

#include "core/common/Trace.h"

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <filesystem>
#include <fstream>
#endif

namespace dsptuner {
namespace {

WriteFileResult Failed(int code) {
    return {false, code != 0 ? code : EIO};
}

}  // namespace

#if defined(__unix__) || defined(__APPLE__)

namespace {

// Platform file calls live in this file only; the rest of the core sees WriteFileAtomically.

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Follows symbolic links to the file they finally name, which need not exist yet. The link
// itself is never replaced: renaming over it would turn it into a plain file and leave the file
// the user meant untouched.
bool ResolveLinks(std::string& path, int& error) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) {
            if (errno == ENOENT) {
                return true;  // a new file (or a link to one not yet there)
            }
            error = errno;
            return false;
        }
        if (!S_ISLNK(info.st_mode)) {
            return true;
        }
        std::string target(static_cast<size_t>(info.st_size > 0 ? info.st_size : 256) + 1, '\0');
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0) {
            error = errno;
            return false;
        }
        target.resize(static_cast<size_t>(length));
        if (target.empty()) {
            error = ENOENT;
            return false;
        }
        if (target.front() == '/') {
            path = target;
        } else {
            path = FolderOf(path);
            path += '/';
            path += target;
        }
    }
    error = ELOOP;
    return false;
}

bool WriteAll(int fd, std::span<const uint8_t> bytes, int& error) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// A name nobody else uses: hidden, beside the target, with a random part; O_EXCL below makes
// the claim atomic, so an existing file of that name is never opened, let alone truncated.
std::string TemporaryName(const std::string& target) {
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937_64 random{std::random_device{}() ^
                                        (static_cast<uint64_t>(::getpid()) << 32)};
    const auto slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    char suffix[40];
    std::snprintf(suffix, sizeof suffix, ".%016llx%u.tmp",
                  static_cast<unsigned long long>(random()), counter.fetch_add(1));
    return folder + "." + name + suffix;
}

}  // namespace

WriteFileResult WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes) {
    if (path.empty()) {
        return Failed(ENOENT);
    }
    std::string target = path;
    int error = 0;
    if (!ResolveLinks(target, error)) {
        return Failed(error);
    }

    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists) {
        if (S_ISDIR(old.st_mode)) {
            return Failed(EISDIR);
        }
        if (!S_ISREG(old.st_mode)) {
            return Failed(EINVAL);  // a device or a pipe is not something we replace
        }
        // A rename needs only the folder's permission, so without this check a write-protected
        // file would be silently replaced. No write bit at all is the read-only mark; the
        // superuser, whom access() lets through, respects it too.
        if (::access(target.c_str(), W_OK) != 0) {
            return Failed(errno);
        }
        if ((old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
            return Failed(EACCES);
        }
    } else if (errno != ENOENT) {
        return Failed(errno);
    }

    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = TemporaryName(target);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST && errno != EINTR) {
            return Failed(errno);
        }
    }
    if (fd < 0) {
        return Failed(EEXIST);
    }

    bool ok = WriteAll(fd, bytes, error);
    if (ok && exists && ::fchmod(fd, old.st_mode & 07777) != 0) {
        error = errno;
        ok = false;
    }
    if (ok && ::fsync(fd) != 0) {
        error = errno;
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        error = errno;
        ok = false;
    }
    if (ok && ::rename(temporary.c_str(), target.c_str()) != 0) {
        error = errno;
        ok = false;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        Trace("WriteFileAtomically: writing %s failed (%d)\n", target.c_str(), error);
        return Failed(error);
    }

    // The new name lives in the folder: flush it so the rename outlives a power cut. The file
    // is already whole under its name by now, so a folder that cannot be flushed (some file
    // systems refuse fsync on a folder) is traced, not reported as a failed write.
    const int folder = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 || ::fsync(folder) != 0) {
        Trace("WriteFileAtomically: cannot flush the folder of %s (%d)\n", target.c_str(), errno);
    }
    if (folder >= 0) {
        ::close(folder);
    }
    return {true, 0};
}

#else

// Portable fallback for platforms without the POSIX file calls: same temporary-file-and-rename
// shape through the standard library, without the flushes.
WriteFileResult WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path target = path;
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        target = fs::weakly_canonical(target, ec);
        if (ec) {
            return Failed(ec.value());
        }
    }
    const auto status = fs::status(target, ec);
    const bool exists = fs::exists(status);
    if (exists && !fs::is_regular_file(status)) {
        return Failed(EISDIR);
    }
    if (exists && (status.permissions() & fs::perms::owner_write) == fs::perms::none) {
        return Failed(EACCES);
    }
    static std::atomic<unsigned> counter{0};
    std::mt19937_64 random{std::random_device{}()};
    fs::path temporary;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = target;
        temporary += "." + std::to_string(random()) + std::to_string(counter++) + ".tmp";
        if (!fs::exists(temporary, ec)) {
            break;
        }
    }
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out) {
            out.close();
            fs::remove(temporary, ec);
            return Failed(EIO);
        }
    }
    if (exists) {
        fs::permissions(temporary, status.permissions(), ec);
    }
    fs::rename(temporary, target, ec);
    if (ec) {
        const int code = ec.value();
        fs::remove(temporary, ec);
        return Failed(code);
    }
    return {true, 0};
}

#endif

}  // namespace dsptuner
