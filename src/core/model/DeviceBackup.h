#pragma once

// Whole-device backup and restore: the four mode memories M1..M4, the device settings block and
// the remote key table of one processor in one archive file of our own (docs/backup-format.md).
//
// Backup loads each mode on the processor and reads it back (the processor's sound switches
// between the modes meanwhile: callers say so before starting), then loads the mode that was
// current again and, when the working settings held unsaved changes, writes them back, so the
// processor ends as it began. Restore checks the archive completely before it changes anything,
// then writes and stores each mode, the settings and the remote table, loads the archive's
// current mode and verifies what it reads back against the archive. A failure part-way names
// exactly what was already written.
//
// Both block until done (each wait bounded); run them off the user-interface thread. They drive
// the device's SyncEngine, which must be the one installed on `device` (its hooks start the
// read-all that follows a mode load), and must be idle when they start. Each is one job of the
// device's LinkScheduler (refused while another transfer holds the link).

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/Device.h"
#include "core/model/DeviceImage.h"
#include "core/model/Identity.h"

namespace dsptuner {

class SyncEngine;

inline constexpr int kBackupModeCount = 4;
inline constexpr uint32_t kDeviceArchiveVersion = 1;
inline constexpr size_t kDeviceArchiveHeaderSize = 96;
inline constexpr size_t kDeviceArchiveSize = kDeviceArchiveHeaderSize +
                                             kBackupModeCount * kDeviceImageSize +
                                             kDeviceSettingsSize + kRemoteKeyTableSize + 4;

// The contents of an archive.
struct DeviceArchive {
    std::array<uint8_t, kIdentityHeaderSize> identity{};  // as the header of a preset file
    int currentMode = 0;                                  // 0..3
    int64_t createdUnixSeconds = 0;                       // when it was taken (information)
    std::array<std::array<uint8_t, kDeviceImageSize>, kBackupModeCount> modes{};
    std::array<uint8_t, kDeviceSettingsSize> settings{};
    std::array<uint8_t, kRemoteKeyTableSize> remoteKeys{};

    std::string moduleName() const;  // from the identity block
    int commVersion() const;
};

std::vector<uint8_t> EncodeDeviceArchive(const DeviceArchive& archive);

enum class ArchiveError {
    None,
    NotAnArchive,      // wrong size or magic
    BadVersion,        // a format version this tool does not read
    BadChecksum,       // damaged
    UnsupportedModel,  // saved from a processor this tool does not serve
    BadContents,       // a field outside its range (current mode)
};

struct ArchiveCheck {
    ArchiveError error = ArchiveError::None;
    std::string message;  // one line, English
    bool ok() const { return error == ArchiveError::None; }
};

// Checks everything (size, magic, version, checksum, model, fields) before filling `archive`;
// on failure `archive` is left as it was. Any bytes are safe.
ArchiveCheck DecodeDeviceArchive(std::span<const uint8_t> bytes, DeviceArchive& archive);

// The file forms: the writer goes through a temporary file and a rename, so a failed write
// keeps the old file; the reader refuses anything larger than an archive before reading it all.
// Both return an empty string on success, else a one-line reason.
std::string WriteDeviceArchive(const std::string& path, const DeviceArchive& archive);
std::string ReadDeviceArchive(const std::string& path, DeviceArchive& archive);

// ---- Running a backup or restore ------------------------------------------------------------

struct DeviceJobProgress {
    int step = 0;      // 1-based
    int steps = 0;     // total
    std::string what;  // "reading M2", "writing the settings", ...
};
// Called before each step; returning false cancels the job at that point.
using DeviceJobProgressFn = std::function<bool(const DeviceJobProgress&)>;

struct DeviceJobTiming {
    std::chrono::milliseconds transferLimit{30000};  // a mode load with its read-all, a write-all
    std::chrono::milliseconds answerLimit{5000};     // one acknowledgement
};

struct BackupResult {
    bool ok = false;
    bool cancelled = false;
    std::string error;             // one line when !ok
    bool restoredCurrent = false;  // the mode that was current is loaded again
    // When !ok: what the processor holds now, in plain words (which mode, whether its working
    // settings are the ones it had, where the copy of them is).
    std::string state;
    // The preset file holding the working settings as they were before the first mode load;
    // empty when none was asked for, and once they are back on the processor (it is removed).
    std::string recoveryFile;
};

// Where a backup to `archivePath` keeps the working settings while it runs: beside the archive,
// a preset file the application opens like any other.
std::string BackupRecoveryPath(const std::string& archivePath);

// Reads M1..M4, the settings and the remote table into `archive`. The caller has done a read-all
// (the identity and the current mode are known).
// `recoveryPath`: where the working settings are saved (WriteModeFile, atomic) before the first
// mode load; none when empty. A backup that fails part-way still tries to load the starting mode
// and write the working settings back, then says in `state` what the processor holds.
BackupResult BackupDevice(Device& device, SyncEngine& sync, DeviceArchive& archive,
                          const DeviceJobProgressFn& progress = {},
                          const DeviceJobTiming& timing = {}, const std::string& recoveryPath = {});

struct RestoreResult {
    bool ok = false;
    bool cancelled = false;
    std::string error;              // one line when !ok
    std::vector<int> modesWritten;  // 0..3, written and stored, in order
    bool settingsWritten = false;
    bool remoteKeysWritten = false;
    bool verified = false;  // the processor read back as the archive says
};

// "M1, M2" or "none".
std::string DescribeModes(const std::vector<int>& modes);

// Writes an archive that DecodeDeviceArchive accepted. `allowOtherModel`: restore onto a
// processor of another supported model (the music source of each mode is then corrected for
// it); otherwise a different model is refused before anything is written.
RestoreResult RestoreDevice(Device& device, SyncEngine& sync, const DeviceArchive& archive,
                            const DeviceJobProgressFn& progress = {},
                            const DeviceJobTiming& timing = {}, bool allowOtherModel = false);

}  // namespace dsptuner
