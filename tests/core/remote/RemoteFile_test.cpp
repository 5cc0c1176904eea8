/*
 * Checks how the remote key table is saved to a .remo file, read back over the table and sent to
 * the device, and how failures are reported. The fixture sets up a temporary folder and a Device
 * whose transport records what is sent, with the mirror filled with the numbered bytes 0xC0 to
 * 0xDD. Save tests compare the file on disk with that mirror, and load tests compare the mirror
 * and the recorded messages with the file. Since a byte's value tells its position, a shifted or
 * stray byte shows up as a wrong value.
 */
#include "core/remote/RemoteFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/Device.h"
#include "support/Recorders.h"

namespace dsptuner {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // The empty braces make the end-of-stream iterator. A file that cannot be opened gives an
    // empty vector, not an error.
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteAll(const fs::path& path, const std::vector<uint8_t>& bytes) {
    // Truncating keeps the tail of a longer old file from surviving. The stream closes when the
    // function returns, so the bytes can be read back at once.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// A table whose every byte says where it sits: 0xC0 + index.
RemoteKeyTable Numbered(uint8_t base = 0xC0) {
    RemoteKeyTable table{};
    for (size_t i = 0; i < table.size(); ++i) {
        // With base 0xC0 the thirty entries end at 0xDD, so nothing wraps.
        table[i] = static_cast<uint8_t>(base + i);
    }
    return table;
}

std::vector<uint8_t> Bytes(size_t count, uint8_t first) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) {
        // Counts up and wraps past 0xFF: with first 0x30, index 208 is 0x00 again. Only the size
        // matters for such long inputs.
        bytes[i] = static_cast<uint8_t>(first + i);
    }
    return bytes;
}

class RemoteFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the folder name, so two tests of this fixture do not share a
        // folder.
        dir =
            fs::temp_directory_path() /
            ("dsptuner-remo-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was broken off may have left the folder behind, and the directory listings
        // below count on an empty start.
        fs::remove_all(dir);
        fs::create_directories(dir);
        device.setTransport(&link);
        device.mirrors.remoteKeys = Numbered();
    }
    void TearDown() override {
        // A test that takes write permission away and stops before giving it back would leave a
        // folder whose entries cannot be deleted.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir);
    }
    // Directory iteration has no fixed order, so the names are sorted before they are compared. A
    // temporary file left behind by a save would show up here as a further name.
    std::vector<std::string> filesInDir() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir;
    // Declared before device, which is given its address: members are destroyed in reverse order,
    // so the transport outlives the device.
    test::RecordingTransport link;
    Device device;
};

TEST(RemoteFileName, ReplacesTheExtensionOfTheFileNameOnly) {
    struct Case {
        const char* chosen;
        const char* expected;
    };
    // The cut is at the last dot of the file name, so "room.2.bak" loses ".bak" and keeps ".2". A
    // leading dot belongs to the name: ".hidden" gains the extension and does not turn into
    // ".remo".
    const Case cases[] = {
        {"keys.txt", "keys.remo"},
        {"keys", "keys.remo"},
        {"keys.remo", "keys.remo"},
        {"keys.", "keys.remo"},
        {"room.2.bak", "room.2.remo"},
        {"a.b/keys", "a.b/keys.remo"},  // the folder's dot is not an extension
        {"/home/t/a.b/keys.txt", "/home/t/a.b/keys.remo"},
        {".hidden", ".hidden.remo"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RemoteFileName(c.chosen), c.expected) << c.chosen;
    }
}

TEST(ParseRemoteFile, SizesFromOneToThirtyLayTheirBytesOverTheTable) {
    struct Case {
        size_t size;
        RemoteFileError error;
    };
    // The sizes lie on both sides of each limit: 0 and 1 at the lower end, 30 and 31 at the upper.
    const Case cases[] = {{0, RemoteFileError::Empty},     {1, RemoteFileError::None},
                          {10, RemoteFileError::None},     {29, RemoteFileError::None},
                          {30, RemoteFileError::None},     {31, RemoteFileError::TooLong},
                          {4096, RemoteFileError::TooLong}};
    for (const Case& c : cases) {
        // A fresh table for each size, so bytes laid down by an earlier row cannot pass for this
        // row's result.
        RemoteKeyTable table = Numbered();
        const auto file = Bytes(c.size, 0x10);
        const RemoteFileResult result = ParseRemoteFile(file, table);
        EXPECT_EQ(result.error, c.error) << c.size;
        for (size_t i = 0; i < table.size(); ++i) {
            // With 10 bytes, indexes 0 to 9 become 0x10 to 0x19 and the rest keep 0xCA to 0xDD.
            // After an error no byte may differ from the start.
            const bool replaced = result.ok() && i < c.size;
            EXPECT_EQ(table[i], replaced ? 0x10 + i : 0xC0 + i) << c.size << " byte " << i;
        }
    }
}

TEST_F(RemoteFileTest, SaveWritesTheThirtyBytesAndLeavesNoTemporaryFile) {
    const fs::path path = dir / "keys.remo";
    const RemoteFileResult result = SaveRemoteFile(device, path.string());
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.bytes, 30u);
    const auto expected = Numbered();
    EXPECT_EQ(ReadAll(path), std::vector<uint8_t>(expected.begin(), expected.end()));
    // One name in the listing means that nothing written on the way to the final file is left.
    EXPECT_THAT(filesInDir(), ::testing::ElementsAre("keys.remo"));
}

TEST_F(RemoteFileTest, SaveOverAnExistingFileReplacesIt) {
    const fs::path path = dir / "keys.remo";
    WriteAll(path, Bytes(30, 0x01));
    ASSERT_TRUE(SaveRemoteFile(device, path.string()).ok());
    // The old file began with 0x01, so the first byte is enough to tell new content from old.
    EXPECT_EQ(ReadAll(path)[0], 0xC0);
    EXPECT_THAT(filesInDir(), ::testing::ElementsAre("keys.remo"));
}

TEST_F(RemoteFileTest, FailedSaveKeepsTheOldFileAndSaysWhy) {
    // Permission bits do not hold root back, so the save would succeed and there would be no
    // failure to look at.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes into read-only folders";
    }
    const fs::path path = dir / "keys.remo";
    const auto old = Bytes(30, 0x01);
    WriteAll(path, old);
    // Write permission is taken from the folder, not from the file: no entry can be created or
    // renamed there, while the old file can still be read for the comparison.
    fs::permissions(dir, fs::perms::owner_write, fs::perm_options::remove);
    const RemoteFileResult result = SaveRemoteFile(device, path.string());
    fs::permissions(dir, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(result.error, RemoteFileError::CannotWrite);
    EXPECT_EQ(result.systemError, EACCES);
    EXPECT_EQ(ReadAll(path), old);
    EXPECT_THAT(filesInDir(), ::testing::ElementsAre("keys.remo"));
    // The number in the text is the system error, 13 for EACCES on Linux, and the path stands on a
    // line of its own.
    EXPECT_EQ(
        DescribeRemoteFileError(result, path.string()),
        "Errcode=13,Can't write to file:\n" + path.string() + "\nProbaby it is write protected.");
}

TEST_F(RemoteFileTest, FailedRenameKeepsWhatWasThereAndTheTemporaryGoes) {
    // A folder in the way: the bytes are written, but the rename cannot replace it.
    const fs::path path = dir / "keys.remo";
    fs::create_directory(path);
    // The file inside shows later that the folder was neither emptied nor made anew.
    WriteAll(path / "inside", Bytes(3, 0x01));
    const RemoteFileResult result = SaveRemoteFile(device, path.string());
    EXPECT_EQ(result.error, RemoteFileError::CannotWrite);
    EXPECT_NE(result.systemError, 0);
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_EQ(ReadAll(path / "inside"), Bytes(3, 0x01));
    EXPECT_THAT(filesInDir(), ::testing::ElementsAre("keys.remo"));
}

TEST_F(RemoteFileTest, SaveIntoAMissingFolderFails) {
    // Saving is not expected to create the parent folder.
    const fs::path path = dir / "no-such-folder" / "keys.remo";
    EXPECT_EQ(SaveRemoteFile(device, path.string()).error, RemoteFileError::CannotWrite);
}

TEST_F(RemoteFileTest, ShortFileLoadsItsBytesAndSendsTheWholeTable) {
    const fs::path path = dir / "ten.remo";
    WriteAll(path, Bytes(10, 0x30));
    const RemoteFileResult result = LoadRemoteFile(device, path.string());
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.bytes, 10u);

    // The message is the command byte 99 and then all thirty table bytes: 0x30 to 0x39 from the
    // file, then 0xCA to 0xDD as the mirror already held them.
    std::vector<uint8_t> expected{99};
    for (size_t i = 0; i < 30; ++i) {
        expected.push_back(static_cast<uint8_t>(i < 10 ? 0x30 + i : 0xC0 + i));
    }
    // Must stop the test on failure, since the next lines index the first message.
    ASSERT_EQ(link.sent().size(), 1u);
    EXPECT_EQ(link.sent()[0], expected);
    EXPECT_TRUE(link.messages()[0].wait);
    // The mirror has to equal what went out, so the command byte is left off before comparing.
    EXPECT_EQ(
        std::vector<uint8_t>(device.mirrors.remoteKeys.begin(), device.mirrors.remoteKeys.end()),
        std::vector<uint8_t>(expected.begin() + 1, expected.end()));
}

TEST_F(RemoteFileTest, FilesThatAreNoRemoteFileChangeNothingAndSendNothing) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool create;
        RemoteFileError error;
    };
    const Case cases[] = {
        {"empty.remo", {}, true, RemoteFileError::Empty},
        {"long.remo", Bytes(31, 0x30), true, RemoteFileError::TooLong},
        {"preset.remo", Bytes(3578, 0x30), true, RemoteFileError::TooLong},
        {"missing.remo", {}, false, RemoteFileError::CannotOpen},
    };
    for (const Case& c : cases) {
        const fs::path path = dir / c.name;
        if (c.create) {
            WriteAll(path, c.bytes);
        }
        EXPECT_EQ(LoadRemoteFile(device, path.string()).error, c.error) << c.name;
        // Compared after each row, so the row that changed the mirror is the one named.
        EXPECT_EQ(device.mirrors.remoteKeys, Numbered()) << c.name;
    }
    // The recorder keeps what all the rows sent, so one check after the loop covers them.
    EXPECT_TRUE(link.sent().empty());
    // The text names the limit of 30 bytes, not the 31 given in the result.
    EXPECT_EQ(DescribeRemoteFileError({RemoteFileError::TooLong, 0, 31}, "x.remo"),
              "Not a remote file (longer than 30 bytes):\nx.remo");
}

TEST_F(RemoteFileTest, LoadWithoutLinkReportsNotSentAndKeepsTheMirror) {
    // The file itself is good, so only the sending can fail. The mirror must then stay as it was,
    // or it would show keys that the processor never received.
    link.connected = false;
    const fs::path path = dir / "keys.remo";
    WriteAll(path, Bytes(30, 0x30));
    const RemoteFileResult result = LoadRemoteFile(device, path.string());
    EXPECT_EQ(result.error, RemoteFileError::NotSent);
    EXPECT_EQ(device.mirrors.remoteKeys, Numbered());
    EXPECT_TRUE(link.sent().empty());
}

TEST_F(RemoteFileTest, SaveThenLoadRoundTripsEveryByte) {
    const fs::path path = dir / "room.remo";
    ASSERT_TRUE(SaveRemoteFile(device, path.string()).ok());
    // Cleared so that the numbered bytes can come back from nowhere but the file.
    device.mirrors.remoteKeys.fill(0);
    ASSERT_TRUE(LoadRemoteFile(device, path.string()).ok());
    EXPECT_EQ(device.mirrors.remoteKeys, Numbered());
}

}  // namespace
}  // namespace dsptuner
