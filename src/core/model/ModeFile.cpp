/*
 * Moves a whole preset between disk and the device mirrors. Saving assembles the complete file in
 * memory under mirrorMutex and writes it once the lock is released. Loading reads and checks the
 * file first, and takes the lock only to replace the image and apply it. Both report a
 * ModeFileResult, which DescribeModeFileError turns into the text shown.
 */
#include "core/model/ModeFile.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "core/Device.h"
#include "core/common/SafeWrite.h"
#include "core/common/Trace.h"
#include "core/model/Identity.h"
#include "core/model/WholeFile.h"

namespace dsptuner {
namespace {

// unique_ptr calls its deleter only for a pointer that is not null, so a failed fopen never
// reaches fclose.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

ModeFileResult WriteModeFile(Device& device, const std::string& path) {
    std::array<uint8_t, kModeFileSize> bytes{};
    {
        std::lock_guard lock(device.mirrorMutex);
        auto& model = device.mirrors.model;
        // The EQ state lives in the EqImage mirror; the image carries it into the file. The
        // mirror ends at 1419, so the two bytes after it are written as zero.
        std::memcpy(model.image.data(), model.eq.data(), kEqImageSize);
        model.image[kEqImageSize] = 0;
        model.image[kEqImageSize + 1] = 0;
        const auto header = IdentityHeader(device.mirrors.identity);
        std::memcpy(bytes.data(), header.data(), header.size());
        std::memcpy(bytes.data() + kIdentityHeaderSize, model.image.data(), kDeviceImageSize);
    }

    const WriteFileResult written = WriteFileAtomically(path, bytes);
    if (!written) {
        Trace("WriteModeFile: writing %s failed (%d)\n", path.c_str(), written.errorCode);
        return {ModeFileError::CannotWrite, written.errorCode};
    }
    return {};
}

ModeFileResult ReadModeFile(Device& device, const std::string& path) {
    if (const int error = RegularFileError(path); error != 0) {
        return {ModeFileError::CannotOpen, error};
    }
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        return {ModeFileError::CannotOpen, errno};
    }
    // One byte more than a preset, to tell a whole file from a longer one without a second read.
    std::array<uint8_t, kModeFileSize + 1> bytes{};
    const size_t count = std::fread(bytes.data(), 1, bytes.size(), file.get());
    // Little-endian: version 20 is stored as 20, 0, 0, 0. The top byte is widened to unsigned
    // before its shift, which could overflow an int. The buffer starts zeroed, so reading four
    // bytes of a shorter file is defined; the count test then refuses it.
    const uint32_t version =
        bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    if (count < 4 || version != kModeFileVersion) {
        return {ModeFileError::BadVersion, 0};
    }
    if (count < kModeFileSize) {
        // A cut-off preset would mix its first part with the old image: refuse it whole.
        return {ModeFileError::TooShort, 0};
    }

    // The order matters: the music source is corrected in the raw image before ApplyDeviceImage
    // uses it, and the history goes last because its entries belong to the replaced settings. The
    // file's identity header is not loaded, so the connected processor keeps its own.
    std::lock_guard lock(device.mirrorMutex);
    auto& model = device.mirrors.model;
    std::memcpy(model.image.data(), bytes.data() + kIdentityHeaderSize, kDeviceImageSize);
    const auto& name = device.mirrors.identity.moduleName;
    // The name is a fixed array that may be full without a terminator; strnlen bounds the view.
    CorrectInputSource(model, std::string_view(name.data(), strnlen(name.data(), name.size())));
    ApplyDeviceImage(model);
    device.history.clear();
    return {};
}

// Looks at the first two characters only: "M3 club.mode" gives 2, "m12.mode" gives 0 and "m5.mode"
// gives -1.
int PendingModeFromFileName(const std::string& path) {
    std::string stem = std::filesystem::path(path).stem().string();
    if (stem.size() < 2 || (stem[0] != 'm' && stem[0] != 'M')) {
        return -1;
    }
    if (stem[1] >= '1' && stem[1] <= '4') {
        return stem[1] - '1';
    }
    return -1;
}

std::string DescribeModeFileError(const ModeFileResult& result, const std::string& path) {
    char text[1024];
    switch (result.error) {
        case ModeFileError::None:
            return {};
        case ModeFileError::CannotWrite:
            std::snprintf(text, sizeof text,
                          "Errcode=%d,Can't write to file:\n%s\nProbaby it is write protected.",
                          result.systemError, path.c_str());
            return text;
        case ModeFileError::CannotOpen:
            std::snprintf(text, sizeof text, "Can't open file:\n%s\n%s", path.c_str(),
                          DescribeSystemError(result.systemError).c_str());
            return text;
        case ModeFileError::BadVersion:
        case ModeFileError::TooShort:
            return "Mode file version not support!";
    }
    return {};
}

}  // namespace dsptuner
