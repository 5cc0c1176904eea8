// preset show and preset diff on presets written here: the factory image of an NX830, edited
// offline through the same write operations the pages use.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "cli/RunInProcess.h"
#include "core/Device.h"
#include "core/model/Identity.h"
#include "core/model/ModeFile.h"
#include "core/model/ParamWrites.h"

namespace dsptuner::cli {
namespace {

namespace fs = std::filesystem;

using clitest::Cli;
using clitest::Result;

// These tests write small presets to a temporary directory, run preset show and preset diff on
// them in process, and compare the output as text. The fixture's write builds a Device, gives it a
// fixed identity, lets the caller's edit change it and saves it, so two files differ just by their
// edits and the DSP version passed in. Count then checks that the listing has the expected number
// of entries, while find and rfind pin down single lines. JSON is also compared as text, which
// fixes key order and number format as well as the values.
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    // The search resumes one character after each hit, so overlapping matches count too: "aa"
    // occurs twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// Clears the whole field before copying, so no bytes of a longer earlier text remain. The
// terminator is not copied: it comes from the zero fill, so the text must be shorter than N.
// "NX830" takes 5 bytes and the rest stay zero.
template <size_t N>
void SetText(std::array<char, N>& field, const char* text) {
    field.fill(0);
    std::memcpy(field.data(), text, std::strlen(text));
}

class CliPreset : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/dsptuner-preset-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // The factory image as an NX830 with version 20 would save it, after `edit`.
    template <class Edit>
    std::string write(const std::string& name, Edit&& edit, const char* dspVersion = "2017-05-20") {
        Device device;
        ResetIdentity(device);
        // The identity is filled in after the reset and before the edit, so an edit could still
        // change it. The texts are fixed because the tests compare the printed header word for
        // word.
        device.withMirrors([&](DeviceMirrors& m) {
            SetText(m.identity.moduleName, "NX830");
            SetText(m.identity.mcuVersion, "2017-06-12");
            SetText(m.identity.dspVersion, dspVersion);
            m.identity.commVersion = 20;
        });
        // The edit runs once withMirrors has returned and gets the Device itself, since SetParam
        // and SetEqBand take a Device and not its mirrors.
        edit(device);
        const std::string path = (dir / name).string();
        // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot be used in a
        // function that returns a string. After a failed write the path is still returned, and the
        // command then reports the file.
        EXPECT_TRUE(WriteModeFile(device, path).ok());
        return path;
    }

    fs::path dir;
};

// Passed as the edit when a test wants the plain factory image, the baseline against which edits
// show up.
void NoEdit(Device&) {}

TEST_F(CliPreset, ShowDecodesHeaderParametersAndBands) {
    const std::string path =
        write("a.mode", [](Device& d) { SetEqBand(d, 6, 2, 1, 1000, -3, 1.41); });
    const Result r = Cli({"preset", "show", path});
    ASSERT_EQ(r.status, kExitSuccess) << r.err;
    EXPECT_EQ(r.out.rfind("File: " + path +
                              "\nSaved from: NX830 (MCU 2017-06-12, DSP 2017-05-20, "
                              "communication version 20)\n",
                          0),
              0u);
    // The newline at each end makes these whole-line matches, so an extra unit or a longer value
    // would fail.
    EXPECT_NE(r.out.find("\n  (4, 12) music volume: 16\n"), std::string::npos);
    EXPECT_NE(r.out.find("\n  (2, 11) echo A time: 247 ms\n"), std::string::npos);
    EXPECT_NE(r.out.find("\n  (5, 26) output CH 1: mute (0 muted, 100 sounding): 100\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("\n  set 6 (music)\n"), std::string::npos);
    // This is the band the edit above set; the parameter lines before it show values the test did
    // not touch.
    EXPECT_NE(r.out.find("\n    band 2: peq (type 1) 1000 Hz, -3 dB, Q 1.41\n"), std::string::npos);
    // Every record once: 232 lines of "  (group, param) ...".
    EXPECT_EQ(Count(r.out, "\n  ("), 232u);
    // 194 band records in 16 sets.
    EXPECT_EQ(Count(r.out, "\n    band "), 194u);
}

TEST_F(CliPreset, ShowAsJson) {
    const std::string path = write("a.mode", NoEdit);
    const Result r = Cli({"--json", "preset", "show", path});
    ASSERT_EQ(r.status, kExitSuccess) << r.err;
    // The path goes into the expected text unescaped, which works because the temporary path
    // contains no quotes or backslashes.
    EXPECT_EQ(r.out.rfind("{\"file\":\"" + path +
                              "\",\"header\":{\"commVersion\":20,\"module\":\"NX830\","
                              "\"mcuVersion\":\"2017-06-12\",\"dspVersion\":\"2017-05-20\"},"
                              "\"parameters\":[{\"group\":1,\"param\":4,",
                          0),
              0u);
    // The object appears in full, closing brace included, so it also proves that a value without a
    // unit has no "unit" key, whereas the delay below has one.
    EXPECT_NE(r.out.find("{\"group\":4,\"param\":12,\"name\":\"music volume\",\"layout\":\"centi\","
                         "\"value\":16,\"raw\":\"3e23d711\"}"),
              std::string::npos);
    // 11856 samples = 247 ms, a float value.
    EXPECT_NE(r.out.find("{\"group\":2,\"param\":11,\"name\":\"echo A time\",\"layout\":\"delay\","
                         "\"value\":247,\"unit\":\"ms\",\"raw\":\"00002e50\"}"),
              std::string::npos);
    // The opening brace ties the count to objects that begin with this key, one for each parameter
    // record.
    EXPECT_EQ(Count(r.out, "{\"group\":"), 232u);
    EXPECT_EQ(Count(r.out, "{\"band\":"), 194u);
    EXPECT_EQ(r.out.substr(r.out.size() - 3), "}}\n");
}

TEST_F(CliPreset, DiffListsExactlyWhatDiffers) {
    const std::string a = write("a.mode", NoEdit);
    // File b differs from a in three ways: one parameter, one EQ band and the DSP version in the
    // header. The expected output below has one line for each.
    const std::string b = write(
        "b.mode",
        [](Device& d) {
            SetParam(d, 4, 12, 20);
            SetEqBand(d, 6, 2, 1, 1000, -3, 1.41);
        },
        "2018-01-01");

    const Result same = Cli({"preset", "diff", a, a});
    ASSERT_EQ(same.status, kExitSuccess) << same.err;
    // Identical files still get the two file lines, followed by a sentence instead of a count.
    EXPECT_EQ(same.out,
              "--- " + a + "\n+++ " + a + "\nno differences in the parameters and EQ bands\n");

    const Result r = Cli({"preset", "diff", a, b});
    // Finding differences is not a failure: the status is success here just as for identical
    // files, so a script has to read the output.
    ASSERT_EQ(r.status, kExitSuccess) << r.err;
    std::istringstream lines(r.out);
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);) {
        got.push_back(line);
    }
    // Two file lines, one header line, one parameter, one band and the closing count make six. The
    // check is fatal because fixed indices are used below.
    ASSERT_EQ(got.size(), 6u) << r.out;
    EXPECT_EQ(got[2], "header dspVersion: 2017-05-20 -> 2018-01-01");
    EXPECT_EQ(got[3], "(4, 12) music volume: 16 -> 20");
    // Only the start of the old band is checked, so the test does not depend on the factory
    // frequency, gain and Q; the new side is compared in full on the next line.
    EXPECT_EQ(got[4].rfind("EQ set 6 (music) band 2: peq (type 1) ", 0), 0u);
    EXPECT_EQ(got[4].substr(got[4].find(" -> ")), " -> peq (type 1) 1000 Hz, -3 dB, Q 1.41");
    // Three things differ but the count is 2: the parameter and the band count, the header line
    // does not. The JSON total at the end of the test follows the same rule.
    EXPECT_EQ(got[5], "2 differences");

    // Here --json comes after the subcommand, while the show test puts it in front; both positions
    // have to work.
    const Result json = Cli({"preset", "diff", "--json", a, b});
    ASSERT_EQ(json.status, kExitSuccess) << json.err;
    EXPECT_NE(json.out.find("\"header\":[{\"field\":\"dspVersion\",\"a\":\"2017-05-20\","
                            "\"b\":\"2018-01-01\"}]"),
              std::string::npos);
    EXPECT_NE(json.out.find("\"parameters\":[{\"group\":4,\"param\":12,\"a\":{\"group\":4,"),
              std::string::npos);
    EXPECT_NE(json.out.find("\"value\":20,"), std::string::npos);
    EXPECT_NE(json.out.find("\"bands\":[{\"set\":6,\"band\":2,"), std::string::npos);
    EXPECT_NE(json.out.find("\"extension\":[],\"differences\":2}\n"), std::string::npos);
}

TEST_F(CliPreset, BadFilesFailWithOneLine) {
    const std::string good = write("a.mode", NoEdit);
    std::vector<char> bytes(100, 0);
    bytes[0] = 20;
    const std::string cut = (dir / "cut.mode").string();
    std::ofstream(cut, std::ios::binary).write(bytes.data(), 100);
    // The short file is tried on either side of the diff, so the error must name the file that is
    // cut off and not simply the first or second argument.
    for (const auto& args : std::vector<std::vector<std::string>>{{"preset", "show", cut},
                                                                  {"preset", "diff", good, cut},
                                                                  {"preset", "diff", cut, good}}) {
        const Result r = Cli(args);
        EXPECT_EQ(r.status, kExitFailure);
        // Nothing may reach the normal output, even when the good preset comes first and could
        // already have been read.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "dsptuner-cli: " + args[0] + " " + args[1] +
                             ": Mode file version not support! (" + cut +
                             " is cut off at 100 bytes; a preset has 3578)\n");
    }
    // A missing operand is a usage error with its own status, distinct from the failure status for
    // a file that cannot be read.
    const Result usage = Cli({"preset", "diff", good});
    EXPECT_EQ(usage.status, kExitUsage);
    EXPECT_NE(usage.err.find("preset diff: missing B.mode"), std::string::npos);
    const Result help = Cli({"preset", "--help"});
    EXPECT_EQ(help.status, kExitSuccess);
    EXPECT_NE(help.out.find("preset show FILE.mode"), std::string::npos);
    EXPECT_NE(help.out.find("preset diff A.mode B.mode"), std::string::npos);
}

}  // namespace
}  // namespace dsptuner::cli
