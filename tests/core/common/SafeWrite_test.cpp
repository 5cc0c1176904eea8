/*
 * Runs WriteFileAtomically against real files and checks what is left on disk. Each test gets its
 * own folder, dir, which SetUp creates empty and TearDown removes, so everything found in it came
 * from that test. A test first builds a starting state there, calls the writer, then compares the
 * bytes, the permission bits, the folder listing and the returned error code. The listing is what
 * exposes a forgotten temporary file, since the bytes and the mode can be right while one remains.
 */
#include "core/common/SafeWrite.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

namespace dsptuner {
namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<uint8_t>;

// A file that cannot be opened reads as empty rather than failing, so a missing file shows up as a
// mismatch against the expected non-empty bytes. The stream buffer iterator copies whitespace
// bytes too, which a formatted read would skip.
Bytes ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteAll(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// The mask drops the file type and keeps the permission, setuid, setgid and sticky bits: 0100640
// becomes 0640. stat follows symbolic links, so a link's path gives the mode of the file behind
// it.
unsigned ModeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Every name in the folder, so a test can tell that no temporary file was left behind.
std::vector<std::string> Listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no defined order, so the names are sorted to compare equal to a list
    // written in alphabetical order.
    std::sort(names.begin(), names.end());
    return names;
}

class SafeWriteTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep test processes that run side by side out of each
        // other's folders.
        dir = fs::temp_directory_path() /
              ("dsptuner-safewrite-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so an earlier run that was killed may have left a folder of the
        // same name.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        std::error_code ec;
        // A test may have made the folder read-only, and its entries cannot be deleted until the
        // owner may write to it again. The error_code overloads keep a failed cleanup from
        // throwing.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }
    fs::path dir;
};

TEST_F(SafeWriteTest, ReplacesOrCreatesTheFileAndLeavesNothingElse) {
    // The 0 and the 255 catch code that treats the content as a terminated string or as text.
    const Bytes newBytes{1, 2, 3, 0, 255};
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> prepare;  // builds the folder's starting state
        std::vector<std::string> listingAfter;
        unsigned modeAfter;  // 0: not checked (a new file's mode depends on the umask)
    };
    const Case cases[] = {
        {"new file", [](const fs::path&) {}, {"a.mode"}, 0},
        {"existing file keeps 0640",
         [](const fs::path& d) {
             // The old content is longer than the five new bytes, so a write that did not cut the
             // file short would leave a tail for ReadAll to find.
             WriteAll(d / "a.mode", Bytes(5000, 7));
             fs::permissions(d / "a.mode", static_cast<fs::perms>(0640));
         },
         {"a.mode"},
         0640},
        {"existing file keeps 0604",
         [](const fs::path& d) {
             WriteAll(d / "a.mode", {9});
             // A mode that a newly created file would hardly get by default: with a umask of 022
             // it would usually be 0644. Seeing 0604 afterwards means the old file's mode was
             // carried over.
             fs::permissions(d / "a.mode", static_cast<fs::perms>(0604));
         },
         {"a.mode"},
         0604},
        {"a stranger's a.mode.part is never touched",
         [](const fs::path& d) {
             WriteAll(d / "a.mode", {9});
             WriteAll(d / "a.mode.part", {42, 42});
         },
         {"a.mode", "a.mode.part"},
         0},
        {"a folder named a.mode.part is no obstacle",
         [](const fs::path& d) { fs::create_directory(d / "a.mode.part"); },
         {"a.mode", "a.mode.part"},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The prepare steps assume an empty folder, so whatever the previous case left must go
        // first.
        fs::remove_all(dir);
        fs::create_directories(dir);
        c.prepare(dir);
        const auto result = WriteFileAtomically((dir / "a.mode").string(), newBytes);
        EXPECT_TRUE(result.success);
        EXPECT_EQ(result.errorCode, 0);
        EXPECT_EQ(ReadAll(dir / "a.mode"), newBytes);
        EXPECT_EQ(Listing(dir), c.listingAfter);
        if (c.modeAfter != 0) {
            EXPECT_EQ(ModeOf(dir / "a.mode"), c.modeAfter);
        }
        // True just for the case that planted this file; in the others the name is absent or
        // belongs to a folder.
        if (fs::is_regular_file(dir / "a.mode.part")) {
            EXPECT_EQ(ReadAll(dir / "a.mode.part"), (Bytes{42, 42}));
        }
    }
}

TEST_F(SafeWriteTest, SymbolicLinksAreFollowedAndStayLinks) {
    struct Case {
        const char* what;
        fs::path link;        // the path handed to WriteFileAtomically
        fs::path linkTarget;  // what the link says (relative to the link's folder, or absolute)
        fs::path realFile;    // the file that must receive the bytes
        bool realFileExists;
    };
    fs::create_directories(dir / "store");
    const Case cases[] = {
        {"relative link", dir / "rel.mode", "store/rel-real.mode", dir / "store/rel-real.mode",
         true},
        {"absolute link", dir / "abs.mode", dir / "store/abs-real.mode",
         dir / "store/abs-real.mode", true},
        {"link to a file not yet there", dir / "new.mode", "store/new-real.mode",
         dir / "store/new-real.mode", false},
        {"link from inside a folder upwards", dir / "store/up.mode", "../up-real.mode",
         dir / "up-real.mode", true},
    };
    const Bytes newBytes{0xAB, 0xCD};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.realFileExists) {
            WriteAll(c.realFile, {1});
            // Group write is a bit that a umask of 022 removes at creation, so 0620 survives only
            // if the mode is set explicitly, and from the link's target rather than from the link.
            fs::permissions(c.realFile, static_cast<fs::perms>(0620));
        }
        // The target text is stored in the link as given, and a relative one is resolved from the
        // link's own folder, not from the working directory. So store/up.mode with ../up-real.mode
        // leads to up-real.mode directly under dir.
        fs::create_symlink(c.linkTarget, c.link);
        ASSERT_TRUE(WriteFileAtomically(c.link.string(), newBytes).success);
        // symlink_status looks at the link itself. Renaming a temporary file onto the link's path
        // would put a regular file here, while reading through that path would still give the
        // right bytes.
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(c.link)));
        EXPECT_EQ(fs::read_symlink(c.link), c.linkTarget);
        EXPECT_EQ(ReadAll(c.realFile), newBytes);
        if (c.realFileExists) {
            EXPECT_EQ(ModeOf(c.realFile), 0620u);
        }
    }

    // A chain of links ends at one file; a loop of links is refused.
    WriteAll(dir / "end.mode", {1});
    fs::create_symlink("end.mode", dir / "hop2.mode");
    fs::create_symlink("hop2.mode", dir / "hop1.mode");
    ASSERT_TRUE(WriteFileAtomically((dir / "hop1.mode").string(), newBytes).success);
    EXPECT_EQ(ReadAll(dir / "end.mode"), newBytes);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "hop2.mode")));

    // A link may be created before its target exists, which is what lets the two point at each
    // other.
    fs::create_symlink("loop-b", dir / "loop-a");
    fs::create_symlink("loop-a", dir / "loop-b");
    const auto loop = WriteFileAtomically((dir / "loop-a").string(), newBytes);
    EXPECT_FALSE(loop.success);
    EXPECT_EQ(loop.errorCode, ELOOP);
}

TEST_F(SafeWriteTest, RefusalsLeaveTheTargetUntouched) {
    const Bytes oldBytes{5, 5, 5};
    struct Case {
        const char* what;
        fs::path path;
        std::function<void()> prepare;
        int errorCode;
    };
    // The cases share one folder that is not emptied between them, so each uses its own names and
    // the checks after the loop can still look at the protected files.
    const Case cases[] = {
        {"write-protected file", dir / "ro.mode",
         [&] {
             WriteAll(dir / "ro.mode", oldBytes);
             // Renaming over a file needs write permission on the folder, not on the file, and
             // this folder is writable. The refusal therefore has to come from checking the file
             // itself.
             fs::permissions(dir / "ro.mode", static_cast<fs::perms>(0444));
         },
         EACCES},
        {"link to a write-protected file", dir / "ro-link.mode",
         [&] {
             WriteAll(dir / "ro2.mode", oldBytes);
             fs::permissions(dir / "ro2.mode", static_cast<fs::perms>(0400));
             fs::create_symlink("ro2.mode", dir / "ro-link.mode");
         },
         EACCES},
        {"folder in the way", dir / "folder.mode",
         [&] { fs::create_directory(dir / "folder.mode"); }, EISDIR},
        {"missing folder", dir / "nowhere" / "x.mode", [] {}, ENOENT},
        {"empty path", fs::path(), [] {}, ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        // Taken after prepare, so the files the case planted count as already present.
        const auto before = Listing(dir);
        const auto result = WriteFileAtomically(c.path.string(), Bytes{1, 2});
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.errorCode, c.errorCode);
        EXPECT_EQ(Listing(dir), before);  // no temporary file left behind
    }
    EXPECT_EQ(ReadAll(dir / "ro.mode"), oldBytes);
    EXPECT_EQ(ModeOf(dir / "ro.mode"), 0444u);
    EXPECT_EQ(ReadAll(dir / "ro2.mode"), oldBytes);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "ro-link.mode")));
}

TEST_F(SafeWriteTest, AFolderThatCannotTakeANewFileFails) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "the superuser may create files in a read-only folder";
    }
    WriteAll(dir / "a.mode", {5});
    // The file itself stays writable and only its folder is closed. The expected EACCES thus also
    // rules out falling back to overwriting the file in place.
    fs::permissions(dir, static_cast<fs::perms>(0555));
    const auto result = WriteFileAtomically((dir / "a.mode").string(), Bytes{1});
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.errorCode, EACCES);
    EXPECT_EQ(ReadAll(dir / "a.mode"), Bytes{5});
}

TEST_F(SafeWriteTest, ConcurrentWritersEachLeaveAWholeFile) {
    const fs::path path = dir / "shared.bin";
    std::vector<std::thread> writers;
    for (uint8_t k = 1; k <= 4; ++k) {
        // k is captured by value because the loop changes it while the threads run; path is
        // captured by reference and outlives them, as they are joined below.
        writers.emplace_back([&, k] {
            for (int i = 0; i < 20; ++i) {
                EXPECT_TRUE(WriteFileAtomically(path.string(), Bytes(4096, k)).success);
            }
        });
    }
    for (auto& t : writers) {
        t.join();
    }
    const Bytes result = ReadAll(path);
    // Must stop the test on failure, because front() on an empty vector is undefined.
    ASSERT_EQ(result.size(), 4096u);
    // Each writer fills its file with one value, so a mix of two writers would give a count below
    // 4096. Which writer comes last does not matter.
    EXPECT_EQ(std::count(result.begin(), result.end(), result.front()), 4096);
    EXPECT_EQ(Listing(dir), std::vector<std::string>{"shared.bin"});
}

}  // namespace
}  // namespace dsptuner
