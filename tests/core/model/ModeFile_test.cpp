/*
 * Checks saving and loading of mode files, which hold a 60-byte header followed by the parameter
 * image. The tests give the device an identity, write a file, and then read it back, either
 * unchanged or damaged on purpose. The header's version decides whether a file is accepted, while
 * the name of the connected model decides how the input source is corrected on loading. A refused
 * load must leave the image alone, and a refused save must leave the old file alone.
 */
#include "core/model/ModeFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/Device.h"
#include "core/model/Identity.h"

namespace dsptuner {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty vector, so callers that index the result need a file
// they know exists.
std::vector<uint8_t> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteAll(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

class ModeFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the directory, which keeps the tests of this fixture apart
        // when they run side by side. Remains of an earlier run under the same name are removed
        // before use.
        dir = fs::temp_directory_path() /
              ("dsptuner-modefile-" +
               std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        // This leaves the device as an unknown model with version 17. A file saved in that state
        // is refused on loading, so tests that need a readable one call connectAs first.
        ResetIdentity(device);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Changes just the name and version in the mirror, as if such a processor had answered. The
    // parameters keep their values.
    void connectAs(const char* name, int version) {
        auto& id = device.mirrors.identity;
        id.moduleName.fill(0);
        std::strncpy(id.moduleName.data(), name, id.moduleName.size() - 1);
        id.commVersion = version;
    }

    fs::path dir;
    Device device;
};

TEST_F(ModeFileTest, RoundTripIsByteForByte) {
    connectAs("NX830", 20);
    auto& model = device.mirrors.model;
    model.eq[100] = 0x42;      // an EQ edit lives in the EqImage mirror
    model.image[3000] = 0x99;  // a parameter edit in the image
    const fs::path path = dir / "party.mode";
    ASSERT_TRUE(WriteModeFile(device, path.string()).ok());

    const auto bytes = ReadAll(path);
    ASSERT_EQ(bytes.size(), kModeFileSize);
    const std::vector<uint8_t> header(bytes.begin(), bytes.begin() + 10);
    EXPECT_EQ(header, (std::vector<uint8_t>{0x14, 0, 0, 0, 0x4E, 0x58, 0x38, 0x33, 0x30, 0}));
    // The image starts at byte 60 of the file. The edit was made in the eq mirror, so the save
    // must merge that mirror into the image bytes.
    EXPECT_EQ(bytes[60 + 100], 0x42);
    EXPECT_EQ(bytes[60 + 1420], 0);
    EXPECT_EQ(bytes[60 + 1421], 0);
    EXPECT_FALSE(fs::exists(dir / "party.mode.part"));

    Device other;
    ResetIdentity(other);
    // Only the name is set and the version stays 17. The load still succeeds, which shows that the
    // version compared is the one in the file, not that of the device.
    std::strcpy(other.mirrors.identity.moduleName.data(), "NX830");
    ASSERT_TRUE(ReadModeFile(other, path.string()).ok());
    EXPECT_EQ(other.mirrors.model.image, model.image);
    EXPECT_EQ(other.mirrors.model.eq[100], 0x42);  // applied into the EqImage mirror
}

TEST_F(ModeFileTest, RefusesWrongVersionAndShortFilesWithoutTouchingTheImage) {
    connectAs("NX830", 20);
    const fs::path good = dir / "good.mode";
    ASSERT_TRUE(WriteModeFile(device, good.string()).ok());
    auto bytes = ReadAll(good);

    // A pattern unlike the saved content makes even a partly applied load visible in the
    // comparison at the end.
    device.mirrors.model.image.fill(0x5A);
    const auto before = device.mirrors.model.image;

    auto v17 = bytes;
    // Byte 0 is the lowest byte of the version, so this turns 20 into 17 and leaves the rest of
    // the file valid.
    v17[0] = 17;
    WriteAll(dir / "v17.mode", v17);
    EXPECT_EQ(ReadModeFile(device, (dir / "v17.mode").string()).error, ModeFileError::BadVersion);

    auto shortFile = bytes;
    shortFile.resize(kModeFileSize - 1);
    WriteAll(dir / "short.mode", shortFile);
    EXPECT_EQ(ReadModeFile(device, (dir / "short.mode").string()).error, ModeFileError::TooShort);

    WriteAll(dir / "empty.mode", {});
    // The empty file fails on its version, not its length, so the version is looked at first.
    EXPECT_EQ(ReadModeFile(device, (dir / "empty.mode").string()).error, ModeFileError::BadVersion);

    EXPECT_EQ(ReadModeFile(device, (dir / "missing.mode").string()).error,
              ModeFileError::CannotOpen);
    EXPECT_EQ(device.mirrors.model.image, before);
    // A short file shares its text with a wrong version, and the path given is not part of it.
    EXPECT_EQ(DescribeModeFileError({ModeFileError::TooShort, 0}, "x"),
              "Mode file version not support!");
}

TEST_F(ModeFileTest, FileSavedBeforeAnyDeviceCarriesVersion17AndIsRefused) {
    const fs::path path = dir / "startup.mode";
    ASSERT_TRUE(WriteModeFile(device, path.string()).ok());
    EXPECT_EQ(ReadAll(path)[0], 17);
    EXPECT_EQ(ReadModeFile(device, path.string()).error, ModeFileError::BadVersion);
}

TEST_F(ModeFileTest, SourceIsCorrectedForTheConnectedModel) {
    connectAs("NX830", 20);
    device.mirrors.model.image[2017] = 7;
    const fs::path path = dir / "src.mode";
    ASSERT_TRUE(WriteModeFile(device, path.string()).ok());
    connectAs("nx620", 20);  // compared without regard to case
    ASSERT_TRUE(ReadModeFile(device, path.string()).ok());
    // The file was saved under NX830, so the change from 7 to 11 follows the model connected at
    // loading. The correction for NX620 is the same as in the identity tests.
    EXPECT_EQ(device.mirrors.model.image[2017], 11);
    EXPECT_EQ(device.mirrors.model.value(4, 23), 11);
}

TEST_F(ModeFileTest, SaveRefusesAWriteProtectedFileAndFollowsLinks) {
    connectAs("NX830", 20);
    const fs::path path = dir / "keep.mode";
    ASSERT_TRUE(WriteModeFile(device, path.string()).ok());
    const auto old = ReadAll(path);
    fs::permissions(path, static_cast<fs::perms>(0444));
    // Someone else's file of the old temporary name must survive a save beside it.
    WriteAll(dir / "keep.mode.part", {1, 2, 3});

    // Flipping a byte makes the image differ from the file, so the comparison below would reveal a
    // save that went through despite the refusal.
    device.mirrors.model.image[3000] ^= 0xFF;
    const auto refused = WriteModeFile(device, path.string());
    EXPECT_EQ(refused.error, ModeFileError::CannotWrite);
    EXPECT_EQ(refused.systemError, EACCES);
    EXPECT_EQ(ReadAll(path), old);
    EXPECT_EQ(
        DescribeModeFileError(refused, path.string()),
        "Errcode=13,Can't write to file:\n" + path.string() + "\nProbaby it is write protected.");

    // A preset reached through a link: the file behind it is updated, the link stays a link.
    fs::permissions(path, static_cast<fs::perms>(0644));
    // The target is relative and is resolved from the directory of the link, not from the working
    // directory.
    fs::create_symlink("keep.mode", dir / "link.mode");
    ASSERT_TRUE(WriteModeFile(device, (dir / "link.mode").string()).ok());
    // symlink_status looks at the link itself. Plain status would follow it and report the regular
    // file behind it, even if the link had been kept.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "link.mode")));
    EXPECT_EQ(ReadAll(path)[60 + 3000], device.mirrors.model.image[3000]);
    EXPECT_EQ(ReadAll(dir / "keep.mode.part"), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(PendingModeTest, NamesBeginningWithAModeNumber) {
    struct Case {
        const char* path;
        int mode;
    };
    // The name must begin with m or M and a digit from 1 to 4, and the result counts from 0: M3
    // gives 2. Directories do not count, so /m2/party.mode gives -1, and the digit may be followed
    // directly by more text, as in m2party.
    const Case cases[] = {
        {"/home/a/m1-old.mode", 0}, {"M3 concert.mode", 2}, {"m4.mode", 3},
        {"concert m3.mode", -1},    {"m5.mode", -1},        {"m.mode", -1},
        {"/m2/party.mode", -1},     {"mm1.mode", -1},       {"m2party", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PendingModeFromFileName(c.path), c.mode) << c.path;
    }
}

}  // namespace
}  // namespace dsptuner
