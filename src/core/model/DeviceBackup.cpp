/*
 * Packs the processor's modes, settings and remote keys into one checksummed archive and moves
 * them between archive and processor. A backup loads each mode, copies the image that the
 * following read-all leaves in the mirrors, then returns to the original mode and its unsaved
 * edits. A restore writes each image as the working settings and has the processor store them into
 * the mode. Both hold one scheduler turn throughout and work through Job, whose steps end by
 * success, a closed link or a time limit. The mirrors are shared with other threads, so
 * mirrorMutex is held for the copies but not across the waits.
 */
#include "core/model/DeviceBackup.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include "core/common/Trace.h"
#include "core/link/LinkCommand.h"
#include "core/link/SendPrimitives.h"
#include "core/link/Transport.h"
#include "core/model/ModeFile.h"
#include "core/model/Modes.h"
#include "core/model/SyncEngine.h"
#include "core/model/WholeFile.h"

namespace dsptuner {
namespace {

constexpr char kMagic[8] = {'D', 'S', 'P', 'T', 'B', 'K', 'U', 'P'};
// The layout is fixed: magic at 0, version at 8, total size at 12, identity header at 16, one byte
// for the current mode at 76 and eight bytes of creation time at 80. The mode images follow the
// header, then the settings, the remote keys and a 4-byte checksum that ends the file.
constexpr size_t kVersionOffset = 8;
constexpr size_t kSizeOffset = 12;
constexpr size_t kIdentityOffset = 16;
constexpr size_t kCurrentModeOffset = 76;
constexpr size_t kCreatedOffset = 80;
constexpr size_t kModesOffset = kDeviceArchiveHeaderSize;
constexpr size_t kSettingsOffset = kModesOffset + kBackupModeCount * kDeviceImageSize;
constexpr size_t kRemoteOffset = kSettingsOffset + kDeviceSettingsSize;
constexpr size_t kChecksumOffset = kRemoteOffset + kRemoteKeyTableSize;
// These tie the hand-written offsets to the sizes declared elsewhere. If a block changes its size,
// the build stops here instead of producing archives whose fields overlap; such a change also
// calls for a new format version.
static_assert(kChecksumOffset + 4 == kDeviceArchiveSize);
static_assert(kIdentityOffset + kIdentityHeaderSize == kCurrentModeOffset);

// CRC-32 of IEEE 802.3 (the zip and PNG checksum), reflected polynomial EDB88320.
constexpr std::array<uint32_t, 256> kCrcTable = [] {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit) {
            // 0 - (c & 1) is either 0 or all ones, so the polynomial is mixed in only when the bit
            // shifted out was 1. For n = 128 seven shifts leave 1 and the eighth gives EDB88320,
            // which is therefore entry 128.
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
        table[n] = c;
    }
    return table;
}();

// Starts from all ones and inverts the result, as the standard asks; the ASCII text "123456789"
// gives CBF43926 and empty input gives 0.
uint32_t Crc32(std::span<const uint8_t> bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t byte : bytes) {
        crc = kCrcTable[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    }
    return ~crc;
}

uint32_t ReadLe32(const uint8_t* p) {
    // The top byte is widened to unsigned before its shift: as a promoted int, a value of 0x80 or
    // more would be shifted into the sign bit. The other three reach at most 0xFFFFFF and fit an
    // int.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
void WriteLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

// The name follows the 4-byte communication version in the header. It may fill its field without a
// terminating zero, so the length is bounded by the field size.
std::string ModuleNameOf(const std::array<uint8_t, kIdentityHeaderSize>& identity) {
    const char* name = reinterpret_cast<const char*>(identity.data() + 4);
    return std::string(name, strnlen(name, kModuleNameSize));
}

// Ignores case but not length: the four-iterator form of std::equal is false when one name is only
// the beginning of the other. The casts are needed because tolower is undefined for negative char
// values.
bool SameModel(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

std::string ModeName(int mode) {
    return "M" + std::to_string(mode + 1);
}

// The link steps a backup and a restore are made of, each bounded in time.
class Job {
public:
    Job(Device& device, SyncEngine& sync, const DeviceJobTiming& timing)
        : m_device(device), m_sync(sync), m_timing(timing) {}

    // A device without a transport counts as closed. The answer holds only for the moment of the
    // call, so the wait loops ask again on each pass.
    bool linkOpen() const {
        Transport* transport = m_device.transport();
        return transport != nullptr && transport->isConnected();
    }

    // Loads `mode` on the processor and waits for the read-all its answer starts.
    bool reload(int mode, std::string& error) {
        // A synchronisation still running could otherwise be taken for the one this load starts.
        // This wait has its own limit, separate from the deadline below, so with a limit of 10 s a
        // reload can take about 20 s.
        if (!m_sync.waitIdle(m_timing.transferLimit)) {
            error = "a synchronisation is still running";
            return false;
        }
        // The read-all starts by resetting the identity; a DSP version text no processor sends
        // marks the moment before, so its start is seen however quickly it runs. (The DSP
        // version is judged by nobody: the user interface may check the identity meanwhile.)
        constexpr char kMarker = '\x01';
        Identity saved;
        {
            std::lock_guard lock(m_device.mirrorMutex);
            saved = m_device.mirrors.identity;
            m_device.mirrors.identity.dspVersion.fill(0);
            m_device.mirrors.identity.dspVersion[0] = kMarker;
        }
        auto marked = [this] {
            std::lock_guard lock(m_device.mirrorMutex);
            return m_device.mirrors.identity.dspVersion[0] == kMarker;
        };
        // Puts the old DSP version back only while the marker is still there. If a read-all has
        // already replaced the identity, the newer text stays.
        auto restoreIdentity = [&] {
            std::lock_guard lock(m_device.mirrorMutex);
            if (m_device.mirrors.identity.dspVersion[0] == kMarker) {
                m_device.mirrors.identity.dspVersion = saved.dspVersion;
            }
        };
        if (!LoadDeviceMode(m_device, mode)) {
            restoreIdentity();
            error = "the link closed before " + ModeName(mode) + " could be loaded";
            return false;
        }
        // Recorded before the answer is known: from here the processor may have switched even if
        // the wait below fails, and the backup's error text depends on that.
        lastLoadSent = mode;
        // One deadline covers both the wait for the read-all to start and the wait for it to end.
        const auto deadline = std::chrono::steady_clock::now() + m_timing.transferLimit;
        while (marked()) {
            if (!linkOpen() || std::chrono::steady_clock::now() >= deadline) {
                restoreIdentity();
                error = linkOpen() ? "the processor did not answer the load of " + ModeName(mode)
                                   : "the link closed while " + ModeName(mode) + " was loaded";
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Rounded up so that a remainder below a millisecond is not cut to 0, and raised to at
        // least 1 ms in case the deadline has just passed. The engine is thus still asked once
        // whether it is idle.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (!m_sync.waitIdle(std::max(left, std::chrono::milliseconds(1)))) {
            error = "reading " + ModeName(mode) + " took too long";
            return false;
        }
        // Idle only means that nothing runs any more. The mirrors hold the loaded mode only if the
        // last synchronisation was a read-all and it completed.
        if (m_sync.lastKind() != SyncKind::ReadAll ||
            m_sync.lastOutcome() != SyncOutcome::Completed) {
            error = "reading " + ModeName(mode) +
                    " failed: " + DescribeSyncOutcome(m_sync.lastOutcome());
            return false;
        }
        return true;
    }

    // Puts `image` into the mirrors and writes it whole (the synchronisation engine's write-all).
    bool writeImage(const std::array<uint8_t, kDeviceImageSize>& image, std::string& error) {
        if (!m_sync.waitIdle(m_timing.transferLimit)) {
            error = "a synchronisation is still running";
            return false;
        }
        {
            // The image, the state derived from it and the cleared history change under one lock,
            // so no other holder of the mutex sees a mixture. There is no way back from here: if
            // the write then fails, the mirrors keep the new image.
            std::lock_guard lock(m_device.mirrorMutex);
            m_device.mirrors.model.image = image;
            ApplyDeviceImage(m_device.mirrors.model);
            m_device.history.clear();
        }
        if (!m_sync.startWriteAll()) {
            error = "the write could not start";
            return false;
        }
        if (!m_sync.waitIdle(m_timing.transferLimit)) {
            error = "the write took too long";
            return false;
        }
        if (m_sync.lastOutcome() != SyncOutcome::Completed) {
            error = DescribeSyncOutcome(m_sync.lastOutcome());
            return false;
        }
        return true;
    }

    // One request, sent at once (not through the coalescing queue), and its answer waited for.
    // Runs inside the backup's or restore's turn: the link is in direct sending.
    bool request(std::span<const uint8_t> message, const std::string& what, std::string& error) {
        // Waits for the reply event, not for a particular reply: the content of the answer is not
        // looked at here. Callers that need the data take it from the mirrors afterwards.
        const int sent = SendLinkMessage(m_device, message.data(), message.size(), true);
        bool answered = false;
        if (sent > 0) {
            // The waiting send took the reply event's signal; the next one is this answer.
            constexpr auto kSlice = std::chrono::milliseconds(20);
            const auto deadline = std::chrono::steady_clock::now() + m_timing.answerLimit;
            // Waits in slices of 20 ms so that a link that closes is noticed soon, rather than
            // after the whole answer limit.
            while (linkOpen() && std::chrono::steady_clock::now() < deadline) {
                if (m_device.replyEvent.wait(kSlice)) {
                    answered = true;
                    break;
                }
            }
            m_device.replyEvent.set();  // the next waiting send need not wait for this one
        }
        // Tested before the missing answer, so a lost link is reported as such. It also outranks
        // an answer: a link that closed just after replying makes the request fail.
        if (sent <= 0 || !linkOpen()) {
            error = "the link closed before " + what;
            return false;
        }
        if (!answered) {
            error = "the processor did not answer " + what;
            return false;
        }
        return true;
    }

    int lastLoadSent = -1;  // the last mode whose load reached the link

private:
    // References only: the device, the engine and the timing must outlive the job, which
    // BackupDevice and RestoreDevice keep as a local variable.
    Device& m_device;
    SyncEngine& m_sync;
    const DeviceJobTiming& m_timing;
};

// The working settings as a preset would carry them: the EQ state lives in the EqImage mirror.
std::array<uint8_t, kDeviceImageSize> WorkingImage(const ParamModel& model) {
    std::array<uint8_t, kDeviceImageSize> image = model.image;
    std::memcpy(image.data(), model.eq.data(), kEqImageSize);
    return image;
}

}  // namespace

std::string DeviceArchive::moduleName() const {
    return ModuleNameOf(identity);
}

int DeviceArchive::commVersion() const {
    return static_cast<int>(ReadLe32(identity.data()));
}

std::vector<uint8_t> EncodeDeviceArchive(const DeviceArchive& archive) {
    // Bytes that no field covers, such as those between the mode byte and the creation time, stay
    // 0. They count in the checksum, so they must not be left to chance.
    std::vector<uint8_t> bytes(kDeviceArchiveSize, 0);
    std::memcpy(bytes.data(), kMagic, sizeof kMagic);
    WriteLe32(bytes.data() + kVersionOffset, kDeviceArchiveVersion);
    WriteLe32(bytes.data() + kSizeOffset, static_cast<uint32_t>(kDeviceArchiveSize));
    std::memcpy(bytes.data() + kIdentityOffset, archive.identity.data(), kIdentityHeaderSize);
    // Clamped because the decoder refuses an archive whose current mode is above 3.
    bytes[kCurrentModeOffset] = static_cast<uint8_t>(ClampModeIndex(archive.currentMode));
    // Stored as two 32-bit halves, the low one first, which makes eight little-endian bytes; the
    // decoder joins them in the same order.
    const uint64_t created = static_cast<uint64_t>(archive.createdUnixSeconds);
    WriteLe32(bytes.data() + kCreatedOffset, static_cast<uint32_t>(created));
    WriteLe32(bytes.data() + kCreatedOffset + 4, static_cast<uint32_t>(created >> 32));
    for (int m = 0; m < kBackupModeCount; ++m) {
        std::memcpy(bytes.data() + kModesOffset + m * kDeviceImageSize, archive.modes[m].data(),
                    kDeviceImageSize);
    }
    std::memcpy(bytes.data() + kSettingsOffset, archive.settings.data(), kDeviceSettingsSize);
    std::memcpy(bytes.data() + kRemoteOffset, archive.remoteKeys.data(), kRemoteKeyTableSize);
    // Has to come last: it covers every byte before itself, so a field written after it would make
    // the archive read as damaged.
    WriteLe32(bytes.data() + kChecksumOffset, Crc32(std::span(bytes.data(), kChecksumOffset)));
    return bytes;
}

// Checks from the outside in and fills a local archive, so the caller's archive changes only when
// everything has passed.
ArchiveCheck DecodeDeviceArchive(std::span<const uint8_t> bytes, DeviceArchive& archive) {
    // At least 16 bytes must be there before the version and size fields can be read.
    if (bytes.size() < kSizeOffset + 4 || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
        return {ArchiveError::NotAnArchive, "not a dsptuner device backup"};
    }
    // Tested before the size, because an archive of another version may well have another length
    // and should be reported as unsupported, not as cut off.
    const uint32_t version = ReadLe32(bytes.data() + kVersionOffset);
    if (version != kDeviceArchiveVersion) {
        return {ArchiveError::BadVersion, "backup format version " + std::to_string(version) +
                                              " is not supported (this tool reads version " +
                                              std::to_string(kDeviceArchiveVersion) + ")"};
    }
    // Both the real length and the length the file states must match. After this, all the fixed
    // offsets used below lie inside the buffer.
    if (bytes.size() != kDeviceArchiveSize ||
        ReadLe32(bytes.data() + kSizeOffset) != kDeviceArchiveSize) {
        return {ArchiveError::NotAnArchive, "the backup is cut off or has extra bytes (" +
                                                std::to_string(bytes.size()) + " bytes, expected " +
                                                std::to_string(kDeviceArchiveSize) + ")"};
    }
    if (Crc32(bytes.first(kChecksumOffset)) != ReadLe32(bytes.data() + kChecksumOffset)) {
        return {ArchiveError::BadChecksum, "the backup is damaged (its checksum does not match)"};
    }
    DeviceArchive read;
    std::memcpy(read.identity.data(), bytes.data() + kIdentityOffset, kIdentityHeaderSize);
    const std::string model = read.moduleName();
    // The checksum shows only that the bytes are intact. The model and the communication version
    // decide whether the images mean anything to this tool.
    if (!IsSupportedModel(model) || read.commVersion() != kRequiredCommVersion) {
        return {ArchiveError::UnsupportedModel,
                "the backup was taken from a processor this tool does not support (" + model +
                    ", communication version " + std::to_string(read.commVersion()) + ")"};
    }
    if (bytes[kCurrentModeOffset] > 3) {
        return {ArchiveError::BadContents, "the backup names mode " +
                                               std::to_string(bytes[kCurrentModeOffset]) +
                                               " as current; there are only M1..M4"};
    }
    read.currentMode = bytes[kCurrentModeOffset];
    // The high half is widened before it is shifted by 32, which a 32-bit value does not allow. A
    // low half of 0 and a high half of 1 give 4294967296.
    const uint64_t created = ReadLe32(bytes.data() + kCreatedOffset) |
                             static_cast<uint64_t>(ReadLe32(bytes.data() + kCreatedOffset + 4))
                                 << 32;
    read.createdUnixSeconds = static_cast<int64_t>(created);
    for (int m = 0; m < kBackupModeCount; ++m) {
        std::memcpy(read.modes[m].data(), bytes.data() + kModesOffset + m * kDeviceImageSize,
                    kDeviceImageSize);
    }
    std::memcpy(read.settings.data(), bytes.data() + kSettingsOffset, kDeviceSettingsSize);
    std::memcpy(read.remoteKeys.data(), bytes.data() + kRemoteOffset, kRemoteKeyTableSize);
    archive = read;
    return {};
}

std::string WriteDeviceArchive(const std::string& path, const DeviceArchive& archive) {
    const std::vector<uint8_t> bytes = EncodeDeviceArchive(archive);
    const WholeFileResult written = WriteWholeFile(path, bytes);
    return written.ok() ? std::string() : DescribeWholeFileError(written, path);
}

// Returns an empty string on success and otherwise a message with the path. The read is limited to
// the size of an archive, so a larger file is turned away by its size and not by its contents.
std::string ReadDeviceArchive(const std::string& path, DeviceArchive& archive) {
    std::vector<uint8_t> bytes;
    const WholeFileResult read = ReadWholeFile(path, kDeviceArchiveSize, bytes);
    if (read.error == WholeFileError::TooLarge) {
        return path + ": not a dsptuner device backup (larger than one)";
    }
    if (!read.ok()) {
        return DescribeWholeFileError(read, path);
    }
    const ArchiveCheck check = DecodeDeviceArchive(bytes, archive);
    return check.ok() ? std::string() : path + ": " + check.message;
}

// Keeps the whole archive name and appends to it, so "hall.bak" gives "hall.bak.working.mode"
// beside the archive.
std::string BackupRecoveryPath(const std::string& archivePath) {
    return archivePath + ".working.mode";
}

// Takes mode numbers from 0 and prints them from 1: {0, 2} gives "M1, M3".
std::string DescribeModes(const std::vector<int>& modes) {
    if (modes.empty()) {
        return "none";
    }
    std::string text;
    for (int m : modes) {
        text += (text.empty() ? "" : ", ") + ModeName(m);
    }
    return text;
}

BackupResult BackupDevice(Device& device, SyncEngine& sync, DeviceArchive& archive,
                          const DeviceJobProgressFn& progress, const DeviceJobTiming& timing,
                          const std::string& recoveryPath) {
    BackupResult result;
    Job job(device, sync, timing);
    if (!job.linkOpen()) {
        result.error = "no processor is connected";
        return result;
    }
    // One job from the first mode load to the last read: the read-alls the loads start run
    // inside it, and edits made meanwhile wait for its end.
    LinkScheduler::Turn turn = device.scheduler.take(LinkJob::Backup);
    if (!turn) {
        result.error = device.scheduler.busyMessage();
        return result;
    }
    device.scheduler.admitNested();
    Identity identity;
    std::array<uint8_t, kDeviceImageSize> working{};
    {
        // Taken before the first load, which overwrites the mirrors. This copy, with its EQ state,
        // is what the end of the backup compares with and writes back.
        std::lock_guard lock(device.mirrorMutex);
        identity = device.mirrors.identity;
        working = WorkingImage(device.mirrors.model);
    }
    if (!IdentityOk(identity)) {
        result.error = "the processor has not been read, or is not supported";
        return result;
    }
    const int original = ClampModeIndex(device.currentMode);
    const bool hadChanges = device.parametersChanged;
    // One step for each mode, then three more: loading the original mode, settling the working
    // settings, and reading the settings and the remote keys.
    constexpr int kSteps = kBackupModeCount + 3;
    int step = 0;
    // Without a callback the job simply goes on and the step is not counted. With one, a result of
    // false asks to cancel, which takes effect only where the caller looks at it.
    auto next = [&](const std::string& what) {
        return !progress || progress({++step, kSteps, what});
    };

    // The working settings are the one thing the processor does not keep: before any mode is
    // loaded over them they go to a preset file, which survives whatever the link does next.
    if (!recoveryPath.empty()) {
        const ModeFileResult saved = WriteModeFile(device, recoveryPath);
        if (!saved.ok()) {
            result.error = "the working settings could not be saved first (" +
                           DescribeModeFileError(saved, recoveryPath) + "); nothing was changed";
            result.state = "the processor was not touched: it is on " + ModeName(original) +
                           " with its working settings";
            return result;
        }
        result.recoveryFile = recoveryPath;
    }

    DeviceArchive taken;
    taken.identity = IdentityHeader(identity);
    taken.currentMode = original;
    for (int m = 0; m < kBackupModeCount && result.error.empty(); ++m) {
        if (!next("reading " + ModeName(m))) {
            result.cancelled = true;
            result.error = "cancelled";
            break;
        }
        std::string error;
        if (!job.reload(m, error)) {
            result.error = error;
            break;
        }
        // The image has to be copied out before the next pass, since the next load replaces it in
        // the mirrors.
        std::lock_guard lock(device.mirrorMutex);
        taken.modes[m] = device.mirrors.model.image;
    }
    bool workingBack = job.lastLoadSent < 0;

    // Whatever happened, the processor goes back to how it was, as far as the link allows.
    step = kBackupModeCount;
    if (job.linkOpen()) {
        // The results of next are ignored from here on: a cancelled backup must still bring the
        // processor back.
        next("loading " + ModeName(original) + " again");
        std::string error;
        result.restoredCurrent = job.reload(original, error);
        // The first error is kept, because it is the cause; a failure while going back is reported
        // only if nothing went wrong before.
        if (!result.restoredCurrent && result.error.empty()) {
            result.error = error;
        }
        bool changed = false;
        if (result.restoredCurrent) {
            std::lock_guard lock(device.mirrorMutex);
            // The mode has just been read again, so any difference from the copy taken at the
            // start is an edit that was never stored. Without one the write is skipped.
            changed = WorkingImage(device.mirrors.model) != working;
        }
        next(changed ? "putting the unsaved working settings back"
                     : "keeping the working settings");
        workingBack = result.restoredCurrent && !changed;
        if (changed) {
            workingBack = job.writeImage(working, error);
            if (!workingBack && result.error.empty()) {
                result.error = "putting the working settings back failed: " + error;
            }
            // The working settings differ from the stored mode, so they are marked as changed
            // again after the reload.
            device.parametersChanged = hadChanges || changed;
        }
        next("reading the settings and the remote keys");
        const uint8_t settingsRequest[] = {CommandByte(LinkCommand::SettingsRead)};
        const uint8_t remoteRequest[] = {CommandByte(LinkCommand::RemoteRead)};
        // Asked only if all went well so far, and the second request only after the first was
        // answered. The answers are collected from the mirrors at the end.
        if (result.error.empty() &&
            (!job.request(settingsRequest, "the settings request", error) ||
             !job.request(remoteRequest, "the remote key request", error))) {
            result.error = error;
        }
    } else if (result.error.empty()) {
        result.error = "the link closed";
    }
    if (!result.error.empty()) {
        // Three outcomes for the user: everything is as before, no load ever reached the link, or
        // the processor is left on some mode without its working settings. Only the last points to
        // the recovery file, but the file stays on disk in all three.
        if (result.restoredCurrent && workingBack) {
            result.state = "the processor is back on " + ModeName(original) +
                           " with its working settings as they were";
        } else if (job.lastLoadSent < 0) {
            result.state = "the processor was not switched: it is on " + ModeName(original) +
                           " with its working settings";
        } else {
            result.state = "the processor is on " + ModeName(job.lastLoadSent) +
                           " (or the mode it was loading) with that mode's stored settings, "
                           "not the working settings it had on " +
                           ModeName(original);
            if (!result.recoveryFile.empty()) {
                result.state += "; the working settings are saved in " + result.recoveryFile +
                                " (open it to write them back)";
            }
        }
        return result;
    }
    if (!result.recoveryFile.empty()) {
        // The processor holds the working settings again; the copy is no longer needed.
        std::remove(result.recoveryFile.c_str());
        result.recoveryFile.clear();
    }
    {
        std::lock_guard lock(device.mirrorMutex);
        taken.settings = device.mirrors.settingsRead;
        taken.remoteKeys = device.mirrors.remoteKeys;
    }
    taken.createdUnixSeconds = static_cast<int64_t>(std::time(nullptr));
    // The caller's archive is assigned only here, after every read has succeeded; an error or a
    // cancel leaves it as it was.
    archive = taken;
    result.ok = true;
    return result;
}

// Writes the modes in order, then the settings and the remote keys, then loads the archive's
// current mode and compares. Everything up to the first write only checks, so those refusals can
// say that nothing was written. Later failures undo nothing; they list what has already been
// stored.
RestoreResult RestoreDevice(Device& device, SyncEngine& sync, const DeviceArchive& archive,
                            const DeviceJobProgressFn& progress, const DeviceJobTiming& timing,
                            bool allowOtherModel) {
    RestoreResult result;
    Job job(device, sync, timing);
    if (!job.linkOpen()) {
        result.error = "no processor is connected; nothing was written";
        return result;
    }
    LinkScheduler::Turn turn = device.scheduler.take(LinkJob::Restore);
    if (!turn) {
        result.error = device.scheduler.busyMessage() + "; nothing was written";
        return result;
    }
    device.scheduler.admitNested();
    Identity identity;
    {
        std::lock_guard lock(device.mirrorMutex);
        identity = device.mirrors.identity;
    }
    if (!IdentityOk(identity)) {
        result.error = "the processor has not been read, or is not supported; nothing was written";
        return result;
    }
    const std::string connected(identity.moduleName.data(),
                                strnlen(identity.moduleName.data(), kModuleNameSize));
    const std::string saved = archive.moduleName();
    // Checked again although the decoder does so too, since an archive can also reach this
    // function without having been decoded from a file.
    if (!IsSupportedModel(saved) || archive.commVersion() != kRequiredCommVersion) {
        result.error =
            "the backup is of a processor this tool does not support; nothing was written";
        return result;
    }
    if (!SameModel(connected, saved) && !allowOtherModel) {
        result.error = "the backup was taken from an " + saved + " but this processor is an " +
                       connected + "; nothing was written";
        return result;
    }
    // Each mode as this processor will hold it (a different model gets its music source
    // corrected, as when a preset is opened).
    auto images = archive.modes;
    if (!SameModel(connected, saved)) {
        for (auto& image : images) {
            ParamModel model;
            model.image = image;
            CorrectInputSource(model, connected);
            image = model.image;
        }
    }

    // Two steps for each mode, writing and storing, then the settings, the remote keys and the
    // final load: 11 with four modes.
    constexpr int kSteps = 2 * kBackupModeCount + 3;
    int step = 0;
    auto next = [&](const std::string& what) {
        return !progress || progress({++step, kSteps, what});
    };
    // Builds the message from what result has recorded so far and returns a copy of result, so
    // each flag must be set as soon as its step has been answered. A failure while storing M3
    // reads "written before the failure: M1, M2"; before any store it reads "none".
    auto fail = [&](const std::string& what, const std::string& error) {
        std::string written = DescribeModes(result.modesWritten);
        if (result.settingsWritten) {
            written += ", the settings";
        }
        if (result.remoteKeysWritten) {
            written += ", the remote keys";
        }
        result.error = what + " failed: " + error + "; written before the failure: " + written;
        return result;
    };
    // Asked between steps, not inside them, so a write that has begun is finished. The modes
    // stored by then keep their new contents.
    auto cancel = [&] {
        result.cancelled = true;
        return fail("the restore", "cancelled");
    };

    for (int m = 0; m < kBackupModeCount; ++m) {
        std::string error;
        if (!next("writing " + ModeName(m))) {
            return cancel();
        }
        // This changes only the working settings. The mode itself is replaced by the selection and
        // the store that follow, which is why the two are separate steps.
        if (!job.writeImage(images[m], error)) {
            return fail("writing " + ModeName(m), error);
        }
        if (!next("storing into " + ModeName(m))) {
            return cancel();
        }
        const uint8_t select[] = {CommandByte(LinkCommand::ModeSelect), static_cast<uint8_t>(m)};
        const uint8_t store[] = {CommandByte(LinkCommand::ModeStore), static_cast<uint8_t>(m)};
        if (!job.request(select, "the selection of " + ModeName(m), error)) {
            return fail("storing into " + ModeName(m), error);
        }
        // The processor needs the pause between taking the index and storing into it.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!job.request(store, "the store into " + ModeName(m), error)) {
            return fail("storing into " + ModeName(m), error);
        }
        // After the store, the working settings and mode m are the same, so m is the current mode
        // and nothing is unsaved.
        device.currentMode = m;
        device.parametersChanged = false;
        result.modesWritten.push_back(m);
    }

    std::string error;
    if (!next("writing the settings")) {
        return cancel();
    }
    // The message is the command byte followed by the whole block, hence the extra byte and the
    // copy starting at index 1. The remote keys are sent in the same form.
    std::array<uint8_t, 1 + kDeviceSettingsSize> settings{CommandByte(LinkCommand::SettingsWrite)};
    std::copy(archive.settings.begin(), archive.settings.end(), settings.begin() + 1);
    if (!job.request(settings, "the settings", error)) {
        return fail("writing the settings", error);
    }
    // Means that the processor answered the write. Whether it kept the values is found out by the
    // comparison at the end.
    result.settingsWritten = true;
    if (!next("writing the remote keys")) {
        return cancel();
    }
    std::array<uint8_t, 1 + kRemoteKeyTableSize> remote{CommandByte(LinkCommand::RemoteWrite)};
    std::copy(archive.remoteKeys.begin(), archive.remoteKeys.end(), remote.begin() + 1);
    if (!job.request(remote, "the remote keys", error)) {
        return fail("writing the remote keys", error);
    }
    result.remoteKeysWritten = true;

    const int current = ClampModeIndex(archive.currentMode);
    // The result is ignored: everything has been written, so a cancel at this point would only
    // leave out the check.
    next("loading " + ModeName(current) + " and checking it");
    const uint8_t settingsRequest[] = {CommandByte(LinkCommand::SettingsRead)};
    const uint8_t remoteRequest[] = {CommandByte(LinkCommand::RemoteRead)};
    // The reload must come first, because its read-all replaces the image in the mirrors, which
    // until now held what was written and not what was read. The two requests then refresh the
    // settings and the remote keys, and the first failure skips the rest.
    if (!job.reload(current, error) ||
        !job.request(settingsRequest, "the settings request", error) ||
        !job.request(remoteRequest, "the remote key request", error)) {
        return fail("loading " + ModeName(current), error);
    }
    std::string mismatch;
    {
        std::lock_guard lock(device.mirrorMutex);
        const auto& m = device.mirrors;
        // Compares the current mode, the settings and the remote keys. The other modes are not
        // loaded again; for them the answered store is the only confirmation.
        if (m.model.image != images[current]) {
            mismatch = ModeName(current) + " reads back differently";
        } else if (m.settingsRead != archive.settings) {
            mismatch = "the settings read back differently";
        } else if (m.remoteKeys != archive.remoteKeys) {
            mismatch = "the remote keys read back differently";
        }
    }
    if (!mismatch.empty()) {
        return fail("the check", mismatch);
    }
    // Set only when all three comparisons matched. A mismatch goes through fail, whose message
    // still lists everything as written.
    result.verified = true;
    result.ok = true;
    return result;
}

}  // namespace dsptuner
