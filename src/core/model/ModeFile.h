#pragma once

// Preset files (".mode"): the 60-byte identity header of the processor they came from, then the
// whole DeviceImage.

#include <string>

namespace dsptuner {

class Device;

inline constexpr size_t kModeFileSize = 3578;
inline constexpr int kModeFileVersion = 20;

enum class ModeFileError {
    None,
    CannotOpen,   // the file could not be opened for reading
    BadVersion,   // the version field is not 20
    TooShort,     // shorter than a whole preset: nothing was loaded
    CannotWrite,  // creating, writing or replacing the file failed; the old file is intact
};

struct ModeFileResult {
    ModeFileError error = ModeFileError::None;
    int systemError = 0;  // errno of a failed open or write
    bool ok() const { return error == ModeFileError::None; }
};

// Writes the current mirrors (the EqImage copied into the image first) through
// WriteFileAtomically: a crash or a full disk never leaves a truncated preset, a failed save keeps
// the old file, a write-protected file is refused untouched and a symbolic link is followed.
ModeFileResult WriteModeFile(Device& device, const std::string& path);

// Reads a preset into the DeviceImage, corrects the music source for the connected model and
// applies the image. A file that is not a whole version-20 preset changes nothing.
ModeFileResult ReadModeFile(Device& device, const std::string& path);

// 0..3 when the file name (without folder and extension, lower-cased) begins with m1..m4: such
// a preset is stored into that mode after it has been written to the processor. -1 otherwise.
int PendingModeFromFileName(const std::string& path);

// The texts the user interface shows for a failed read or write ("Mode file version not
// support!", "Errcode=%d,Can't write to file:..."); English only, as the processor's own.
std::string DescribeModeFileError(const ModeFileResult& result, const std::string& path);

}  // namespace dsptuner
