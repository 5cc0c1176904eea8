/*
 * Tests the device backup archive: a fixed 14216-byte block holding an identity, four 3518-byte
 * mode images, settings, remote keys and a closing checksum. Sample builds a filled archive in
 * memory, EncodeDeviceArchive turns it into bytes and DecodeDeviceArchive reads them back. The
 * refusal cases spoil a copy of good bytes and, where a deeper check is wanted, call Resign so
 * that the checksum matches again. The last test takes the same archive through files in a
 * temporary directory.
 */
#include "core/model/DeviceBackup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

namespace dsptuner {
namespace {

namespace fs = std::filesystem;

// Gives the parts different fill bytes so that a misplaced block shows: M1 is 0x10, M2 0x20, up to
// 0x40 for M4, and the last byte of a mode is its zero-based index.
DeviceArchive Sample(const char* model = "NX830", int version = 20) {
    Identity id;
    ResetIdentityFields(id);
    std::memset(id.moduleName.data(), 0, id.moduleName.size());
    std::strncpy(id.moduleName.data(), model, id.moduleName.size() - 1);
    id.commVersion = version;
    DeviceArchive a;
    a.identity = IdentityHeader(id);
    a.currentMode = 1;
    a.createdUnixSeconds = 1765780000;
    for (int m = 0; m < kBackupModeCount; ++m) {
        a.modes[m].fill(static_cast<uint8_t>(0x10 * (m + 1)));
        a.modes[m][3517] = static_cast<uint8_t>(m);
    }
    a.settings.fill(99);
    a.remoteKeys.fill(0x5A);
    return a;
}

// Puts a matching CRC-32 in the last four bytes, low byte first, working in place. The buffer must
// hold at least those four bytes.
void Resign(std::vector<uint8_t>& bytes) {
    // The checksum is the CRC-32 of everything before it; recompute by encoding a copy.
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i + 4 < bytes.size(); ++i) {
        crc ^= bytes[i];
        for (int b = 0; b < 8; ++b) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    crc = ~crc;
    for (int i = 0; i < 4; ++i) {
        bytes[bytes.size() - 4 + i] = static_cast<uint8_t>(crc >> (8 * i));
    }
}

TEST(DeviceArchiveTest, LayoutIsTheDocumentedOne) {
    const std::vector<uint8_t> bytes = EncodeDeviceArchive(Sample());
    ASSERT_EQ(bytes.size(), 14216u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "DSPTBKUP");
    EXPECT_EQ(bytes[8], 1);  // format version, little-endian
    EXPECT_EQ(bytes[12], 14216 & 0xFF);
    EXPECT_EQ(bytes[13], 14216 >> 8);
    EXPECT_EQ(bytes[16], 20);  // the identity block: communication version first
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[20])), "NX830");
    EXPECT_EQ(bytes[76], 1);                 // current mode M2
    EXPECT_EQ(bytes[96], 0x10);              // M1 starts at 96
    EXPECT_EQ(bytes[96 + 3518], 0x20);       // M2
    EXPECT_EQ(bytes[96 + 4 * 3518 - 1], 3);  // last byte of M4
    // 96 + 4 * 3518 = 14168, so the settings follow M4 directly; 14 bytes later come the remote
    // keys, and the checksum takes 14212 to 14215.
    EXPECT_EQ(bytes[14168], 99);             // settings
    EXPECT_EQ(bytes[14182], 0x5A);           // remote keys
    // An unchanged archive must survive Resign, which shows that its CRC agrees with the
    // encoder's; the refusal cases depend on that.
    std::vector<uint8_t> check(bytes);
    Resign(check);
    EXPECT_EQ(check, bytes);

    DeviceArchive back;
    ASSERT_TRUE(DecodeDeviceArchive(bytes, back).ok());
    EXPECT_EQ(EncodeDeviceArchive(back), bytes);
    EXPECT_EQ(back.currentMode, 1);
    EXPECT_EQ(back.createdUnixSeconds, 1765780000);
    EXPECT_EQ(back.moduleName(), "NX830");
}

TEST(DeviceArchiveTest, DamagedOrForeignArchivesAreRefusedWhole) {
    const std::vector<uint8_t> good = EncodeDeviceArchive(Sample());
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> spoil;
        ArchiveError error;
        const char* message;
    };
    // A spoiled length or signature is expected to be reported as NotAnArchive without re-signing,
    // so those checks come before the checksum. The later cases re-sign, or BadChecksum would hide
    // the error they aim at.
    const Case cases[] = {
        {"a flipped bit", [](auto& b) { b[5000] ^= 0x04; }, ArchiveError::BadChecksum, "damaged"},
        {"cut off", [](auto& b) { b.resize(b.size() - 1); }, ArchiveError::NotAnArchive, "cut off"},
        {"extra bytes", [](auto& b) { b.push_back(0); }, ArchiveError::NotAnArchive, "extra"},
        {"a preset file",
         [](auto& b) {
             b[0] = 20;
             b[1] = 0;
         },
         ArchiveError::NotAnArchive, "not a dsptuner device backup"},
        {"empty", [](auto& b) { b.clear(); }, ArchiveError::NotAnArchive, "not a dsptuner"},
        {"a later version",
         [](auto& b) {
             b[8] = 2;
             Resign(b);
         },
         ArchiveError::BadVersion, "version 2 is not supported"},
        {"an unknown model",
         [](auto& b) {
             std::memcpy(&b[20], "ZX999", 5);
             Resign(b);
         },
         ArchiveError::UnsupportedModel, "ZX999"},
        {"another communication version",
         [](auto& b) {
             b[16] = 19;
             Resign(b);
         },
         ArchiveError::UnsupportedModel, "communication version 19"},
        {"a fifth mode",
         [](auto& b) {
             b[76] = 4;
             Resign(b);
         },
         ArchiveError::BadContents, "mode 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = good;
        c.spoil(bytes);
        // The target starts as another model than the spoiled bytes, so even a partial decode
        // would change its encoding.
        DeviceArchive archive = Sample("GA9.3");
        const DeviceArchive before = archive;
        const ArchiveCheck check = DecodeDeviceArchive(bytes, archive);
        EXPECT_EQ(check.error, c.error);
        EXPECT_NE(check.message.find(c.message), std::string::npos) << check.message;
        EXPECT_EQ(EncodeDeviceArchive(archive), EncodeDeviceArchive(before));  // untouched
    }
}

TEST(DeviceArchiveTest, FilesAreWrittenWholeAndReadWithALimit) {
    const fs::path dir = fs::temp_directory_path() / "dsptuner-archive-test";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string path = (dir / "backup.dspbackup").string();
    ASSERT_EQ(WriteDeviceArchive(path, Sample()), "");
    EXPECT_FALSE(fs::exists(path + ".part"));
    DeviceArchive read;
    ASSERT_EQ(ReadDeviceArchive(path, read), "");
    EXPECT_EQ(EncodeDeviceArchive(read), EncodeDeviceArchive(Sample()));

    // The temporary stream closes at the end of this statement, so the four extra bytes are in the
    // file before it is read.
    std::ofstream(path, std::ios::app) << "more";
    EXPECT_NE(ReadDeviceArchive(path, read).find("not a dsptuner device backup"),
              std::string::npos);
    EXPECT_NE(ReadDeviceArchive((dir / "missing").string(), read).find("cannot read"),
              std::string::npos);
    EXPECT_NE(WriteDeviceArchive((dir / "no" / "x").string(), Sample()).find("cannot write"),
              std::string::npos);
    // Mode indices count from 0 while the names count from M1, so {0, 2} reads as M1, M3.
    EXPECT_EQ(DescribeModes({}), "none");
    EXPECT_EQ(DescribeModes({0, 2}), "M1, M3");
    fs::remove_all(dir);
}

}  // namespace
}  // namespace dsptuner
