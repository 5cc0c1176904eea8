// Every reader of a file the user names refuses a named pipe, a folder or a device before it
// opens it: opening a pipe that nobody writes to blocks for ever (in the window, on the user
// interface thread).

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/Device.h"
#include "core/model/DeviceBackup.h"
#include "core/model/Identity.h"
#include "core/model/ModeFile.h"
#include "core/model/WholeFile.h"
#include "core/remote/RemoteFile.h"

namespace dsptuner {
namespace {

namespace fs = std::filesystem;

// Gives the test its own temporary folder holding a pipe and a directory. Both carry ordinary file
// extensions, so a refusal has to come from the kind of file and not from its name.
class NonRegularFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/dsptuner-nonregular-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        pipe = (dir / "pipe.mode").string();
        // Nobody ever opens the writing end, so a reader that opened this pipe would hang the test
        // instead of failing it.
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0) << std::strerror(errno);
        folder = (dir / "folder.remo").string();
        fs::create_directory(folder);
    }
    void TearDown() override {
        // With an error code, remove_all reports a failure without throwing out of the teardown.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir;
    std::string pipe;
    std::string folder;
};

TEST_F(NonRegularFileTest, EveryReaderRefusesBeforeOpening) {
    struct Case {
        std::string path;
        int expected;
    };
    Device device;
    ResetIdentity(device);
    // A folder and a missing path keep their system codes, EISDIR and ENOENT. A pipe and a device
    // have no such code here and share kNotRegularFileError. The readers below must pass the same
    // number on as their systemError.
    for (const Case& c :
         {Case{pipe, kNotRegularFileError}, Case{folder, EISDIR},
          Case{"/dev/null", kNotRegularFileError}, Case{(dir / "missing").string(), ENOENT}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(RegularFileError(c.path), c.expected);

        const ModeFileResult mode = ReadModeFile(device, c.path);
        EXPECT_EQ(mode.error, ModeFileError::CannotOpen);
        EXPECT_EQ(mode.systemError, c.expected);

        RemoteKeyTable table{};
        const RemoteFileResult remote = ReadRemoteFile(c.path, table);
        EXPECT_EQ(remote.error, RemoteFileError::CannotOpen);
        EXPECT_EQ(remote.systemError, c.expected);

        std::vector<uint8_t> bytes;
        const WholeFileResult whole = ReadWholeFile(c.path, 100, bytes);
        EXPECT_EQ(whole.error, WholeFileError::CannotOpen);
        EXPECT_EQ(whole.systemError, c.expected);

        DeviceArchive archive;
        // This reader reports failure as text, so a non-empty result means that it refused.
        EXPECT_FALSE(ReadDeviceArchive(c.path, archive).empty());
    }
    // The project's own code must also come out as readable words in the message for the user.
    EXPECT_NE(DescribeModeFileError({ModeFileError::CannotOpen, kNotRegularFileError}, pipe)
                  .find("Not a regular file"),
              std::string::npos);
}

}  // namespace
}  // namespace dsptuner
