/*
 * Checks how key lists, 32 slots with a name and a learned flag for each node, are parsed, saved
 * and deleted. The KeyListParse tests hand bytes straight to ParseKeyList and need no disk. The
 * KeyFolder tests drive a KeyListStore on a temporary folder of their own and then look at the
 * files it leaves, one XML file named after each node id. Loading a node creates its file or
 * replaces a damaged one, whereas reading a damaged one just reports failure, so the order of
 * these calls matters in the tests.
 */
#include "core/remote/KeyList.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace dsptuner {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps line ends as they are, so texts compare byte for byte. A file that cannot be
// opened gives an empty string, not an error.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The span only points into the string, which must outlive it. A temporary made in the call to
// ParseKeyList lasts until that call has returned.
std::span<const uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

class KeyFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep tests that run at the same time apart. Leftovers are
        // removed first, and the folder itself is not created, so the store has to make every
        // level of it.
        root = fs::temp_directory_path() /
               ("keylist-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        folder = root / "Documents" / "830" / "Plug";
    }
    // remove_all deletes symbolic links without following them, which matters for the test that
    // links back to root.
    void TearDown() override { fs::remove_all(root); }

    fs::path root;
    fs::path folder;
};

TEST_F(KeyFolder, FirstUseCreatesFolderAndFileWith32DefaultKeys) {
    KeyListStore store(folder);
    const KeyListLoad loaded = store.load(4);
    ASSERT_EQ(loaded.status, KeyFileStatus::Created);
    EXPECT_EQ(loaded.keys, DefaultKeyList());
    EXPECT_EQ(loaded.keys[0].name, "Key1");
    EXPECT_EQ(loaded.keys[31].name, "Key32");

    const std::string text = ReadText(folder / "4.xml");
    EXPECT_TRUE(text.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << text;
    EXPECT_NE(text.find("<Key Index=\"31\" Name=\"Key32\" Status=\"0\" />"), std::string::npos)
        << text;
    // The second load finds the file the first one wrote, so it reports Ok and not Created.
    EXPECT_EQ(store.load(4).status, KeyFileStatus::Ok);
}

// What older writers left, and what other tools may write, is read; what is no key list is not.
TEST(KeyListParse, AcceptsTheFormsOlderFilesTake) {
    const std::string keys =
        "<Keys>\r\n<Key Index=\"0\" Name=\"电视开\" Status=\"1\"/>\r\n"
        "<Key Index=\"4\" Name=\"Vol+\" Status=\"0\"/>\r\n</Keys>\r\n";
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The last case declares GB2312 over UTF-8 bytes. The name must still come out right, so the
    // bytes decide and not the declaration.
    const Case cases[] = {
        {"declaration", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" + keys},
        {"legacy first line without <?", "xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" + keys},
        {"byte-order mark", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" + keys},
        {"mark and legacy line", "\xEF\xBB\xBFxml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" + keys},
        {"no declaration", keys},
        {"declaration claiming another encoding",
         "<?xml version=\"1.0\" encoding=\"GB2312\"?>" + keys},
    };
    for (const Case& c : cases) {
        const std::optional<KeyList> parsed = ParseKeyList(Bytes(c.bytes));
        ASSERT_TRUE(parsed) << c.what;
        EXPECT_EQ((*parsed)[0].name, "电视开") << c.what;
        EXPECT_TRUE((*parsed)[0].learned) << c.what;
        EXPECT_EQ((*parsed)[4].name, "Vol+") << c.what;
        EXPECT_EQ((*parsed)[1].name, "Key2") << c.what << ": a missing slot keeps its default";
    }

    // In turn: nothing, plain text, a list cut off inside a tag, another root element, the legacy
    // first line with no list after it, and a bare UTF-16 mark.
    for (const char* bad : {"", "not xml at all", "<Keys><Key Index=\"0\"", "<Other/>",
                            "xml version=\"1.0\"?>", "\xFF\xFE"}) {
        EXPECT_FALSE(ParseKeyList(Bytes(bad))) << bad;
    }
}

TEST(KeyListParse, Utf16AndLegacyCodePage) {
    const std::u16string wide = u"\uFEFF<Keys><Key Index=\"2\" Name=\"音量\" Status=\"1\"/></Keys>";
    std::string little;
    std::string big;
    // Splits each unit both ways: U+97F3 becomes F3 97 in little and 97 F3 in big. The leading
    // U+FEFF turns into the matching byte-order mark in each.
    for (char16_t unit : wide) {
        little += static_cast<char>(unit & 0xFF);
        little += static_cast<char>(unit >> 8);
        big += static_cast<char>(unit >> 8);
        big += static_cast<char>(unit & 0xFF);
    }
    for (const std::string& bytes : {little, big}) {
        const auto parsed = ParseKeyList(Bytes(bytes));
        ASSERT_TRUE(parsed);
        EXPECT_EQ((*parsed)[2].name, "音量");
    }

    // "音量" in code page 936 is not UTF-8: it goes through the system code page's decoder.
    const std::string gbk =
        "<Keys><Key Index=\"1\" Name=\"\xD2\xF4\xC1\xBF\" Status=\"0\"/></Keys>";
    int decoded = 0;
    const LegacyTextDecoder decoder = [&](std::string_view text) -> std::optional<std::string> {
        ++decoded;
        std::string out(text);
        // Expects the text still undecoded: if the four bytes were not there, find would give npos
        // and replace would throw.
        out.replace(out.find("\xD2\xF4\xC1\xBF"), 4, "音量");
        return out;
    };
    const auto viaDecoder = ParseKeyList(Bytes(gbk), decoder);
    ASSERT_TRUE(viaDecoder);
    EXPECT_EQ((*viaDecoder)[1].name, "音量");
    EXPECT_EQ(decoded, 1);
    // Without one the bytes are still text (Latin-1), never a failure or a crash.
    const auto latin = ParseKeyList(Bytes(gbk));
    ASSERT_TRUE(latin);
    // Each byte becomes the character of the same number, written as UTF-8: D2 turns into C3 92,
    // and BF into C2 BF.
    EXPECT_EQ((*latin)[1].name, "\xC3\x92\xC3\xB4\xC3\x81\xC2\xBF");
    // Valid UTF-8 never reaches the decoder.
    ParseKeyList(Bytes("<Keys/>"), decoder);
    EXPECT_EQ(decoded, 1);
}

TEST(KeyListParse, OnlySlots0To31ByTheirIndex) {
    std::string text = "<Keys>";
    // In reverse order a parser that filled slots by position would put N39 into slot 0. Keys 32
    // to 39 have no slot and must be dropped.
    for (int i = 39; i >= 0; --i) {  // 40 keys, in reverse order
        text += "<Key Index=\"" + std::to_string(i) + "\" Name=\"N" + std::to_string(i) +
                "\" Status=\"" + (i % 2 ? "1" : "0") + "\"/>";
    }
    // None of these may change a slot: the first key with index 3 wins over the second, "7x" does
    // not count as 7, and a key without an index is not taken for slot 0.
    text +=
        "<Key Index=\"3\" Name=\"second 3\" Status=\"1\"/><Key Index=\"-1\" Name=\"x\"/>"
        "<Key Index=\"7x\" Name=\"y\"/><Key Name=\"no index\"/></Keys>";
    const auto parsed = ParseKeyList(Bytes(text));
    ASSERT_TRUE(parsed);
    for (int i = 0; i < kKeySlotCount; ++i) {
        EXPECT_EQ((*parsed)[static_cast<size_t>(i)].name, "N" + std::to_string(i));
        EXPECT_EQ((*parsed)[static_cast<size_t>(i)].learned, i % 2 == 1);
    }
    // Written back, exactly the 32 slots remain.
    const std::string saved = SerializeKeyList(*parsed);
    EXPECT_EQ(saved.find("Index=\"32\""), std::string::npos);
    EXPECT_NE(saved.find("Index=\"31\""), std::string::npos);
}

TEST_F(KeyFolder, NamesRoundTripExactly) {
    KeyListStore store(folder);
    // "&amp;" must come back as those five characters, which fails if the ampersand is not escaped
    // again on saving. " padded " must keep its outer spaces.
    const std::string names[] = {"A&B",         "say \"hi\"", "it's",     "<tag>",
                                 "电视 & 音响", "&amp;",      " padded ", "emoji 🎵"};
    for (size_t i = 0; i < std::size(names); ++i) {
        ASSERT_EQ(store.SetKeyName(5, static_cast<int>(i), names[i]), KeyFileStatus::Ok);
    }
    // A second store has to get the names from disk, so nothing the first one may hold in memory
    // can hide a bad save.
    KeyListStore reopened(folder);
    for (size_t i = 0; i < std::size(names); ++i) {
        EXPECT_EQ(reopened.GetKeyName(5, static_cast<int>(i)), names[i]);
    }
    EXPECT_NE(ReadText(folder / "5.xml").find("A&amp;B"), std::string::npos);
}

TEST_F(KeyFolder, ControlCharactersAndBadSlotsAreRefusedWithoutTouchingTheFile) {
    KeyListStore store(folder);
    ASSERT_EQ(store.SetKeyName(5, 0, "Power"), KeyFileStatus::Ok);
    const std::string before = ReadText(folder / "5.xml");
    // The length 5 keeps the text after the null; without it the string would end at "nul", a
    // valid name. "\xC3" opens a two-byte UTF-8 character that never follows.
    for (const std::string& name :
         {std::string("a\tb"), std::string("line\nbreak"), std::string("nul\0x", 5),
          std::string("bell\x07"), std::string("del\x7F"), std::string("\xC3")}) {
        EXPECT_EQ(store.SetKeyName(5, 0, name), KeyFileStatus::BadName);
    }
    EXPECT_EQ(store.SetKeyName(5, 32, "x"), KeyFileStatus::BadSlot);
    EXPECT_EQ(store.SetKeyName(5, -1, "x"), KeyFileStatus::BadSlot);
    EXPECT_EQ(store.SetKeyStatus(1, 0, 1), KeyFileStatus::BadNode);
    EXPECT_EQ(store.SetKeyStatus(233, 0, 1), KeyFileStatus::BadNode);
    EXPECT_EQ(ReadText(folder / "5.xml"), before);
    // Reading a bad slot gives an empty name, where setting one reports BadSlot.
    EXPECT_EQ(store.GetKeyName(5, 32), "");
}

TEST_F(KeyFolder, StatusChangesOnlyItsSlotAndSavesLeaveNoTemporaryFiles) {
    KeyListStore store(folder);
    // Node 6 has no file yet: setting a status creates one with the default list first, so the
    // other 31 slots must read as not learned.
    ASSERT_EQ(store.SetKeyStatus(6, 4, 1), KeyFileStatus::Ok);
    const auto keys = store.read(6);
    ASSERT_TRUE(keys);
    for (int i = 0; i < kKeySlotCount; ++i) {
        EXPECT_EQ((*keys)[static_cast<size_t>(i)].learned, i == 4);
    }
    ASSERT_EQ(store.SetKeyStatus(6, 4, 0), KeyFileStatus::Ok);
    EXPECT_FALSE(store.read(6)->at(4).learned);
    int files = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        EXPECT_EQ(entry.path().filename(), "6.xml");
        ++files;
    }
    EXPECT_EQ(files, 1);
}

TEST_F(KeyFolder, DamagedFileIsKeptAsBakAndRecreated) {
    fs::create_directories(folder);
    WriteText(folder / "7.xml", "<Keys><Key Index=\"0\" Name=\"half");
    KeyListStore store(folder);
    // Reading must fail without repairing anything, because the load below still has to find the
    // damaged bytes to back up.
    EXPECT_FALSE(store.read(7));
    EXPECT_EQ(store.GetKeyName(7, 0), "");

    const KeyListLoad loaded = store.load(7);
    EXPECT_EQ(loaded.status, KeyFileStatus::Recreated);
    EXPECT_EQ(loaded.backupPath, (folder / "7.xml.bak").string());
    EXPECT_EQ(ReadText(folder / "7.xml.bak"), "<Keys><Key Index=\"0\" Name=\"half");
    EXPECT_EQ(loaded.keys, DefaultKeyList());
    EXPECT_EQ(store.GetKeyName(7, 0), "Key1");
}

TEST_F(KeyFolder, DeletingRemovesOnlyRegularKeyFilesInTheFolderItself) {
    KeyListStore store(folder);
    ASSERT_TRUE(store.load(2).ok());
    ASSERT_TRUE(store.load(3).ok());
    fs::create_directories(folder / "sub");
    WriteText(folder / "sub" / "4.xml", "keep");
    WriteText(folder / "notes.txt", "keep");
    WriteText(folder / "9.xml.bak", "keep");
    WriteText(folder / "a9.xml", "keep");
    // A link named like a key file, pointing at a file outside the folder.
    const fs::path outside = root / "precious.xml";
    WriteText(outside, "precious");
    fs::create_symlink(outside, folder / "5.xml");
    // A link to a directory that contains this very folder: following it while deleting would take
    // everything under root.
    fs::create_directory_symlink(root, folder / "6.xml");

    EXPECT_FALSE(store.DeleteKeyFile(5));  // a link is not a key file
    EXPECT_TRUE(fs::is_symlink(folder / "5.xml"));
    // Counts 2.xml and 3.xml; the two links, the subfolder and the names that do not fit are left
    // out.
    EXPECT_EQ(store.DeleteAllKeyFiles(), 2);

    EXPECT_FALSE(fs::exists(folder / "2.xml"));
    EXPECT_FALSE(fs::exists(folder / "3.xml"));
    EXPECT_EQ(ReadText(folder / "sub" / "4.xml"), "keep");
    EXPECT_TRUE(fs::exists(folder / "notes.txt"));
    EXPECT_TRUE(fs::exists(folder / "9.xml.bak"));
    EXPECT_TRUE(fs::exists(folder / "a9.xml"));
    EXPECT_EQ(ReadText(outside), "precious");
    EXPECT_TRUE(fs::is_directory(root / "Documents"));

    // A socket added later with a removed id starts with the default names.
    ASSERT_TRUE(store.load(2).ok());
    EXPECT_EQ(store.GetKeyName(2, 4), "Key5");
    EXPECT_TRUE(store.DeleteKeyFile(2));
    EXPECT_FALSE(fs::exists(folder / "2.xml"));
}

TEST_F(KeyFolder, FolderThatCannotBeCreatedFailsCleanly) {
    fs::create_directories(root);
    // A plain file takes the place of the first folder level, so creating the levels below it
    // fails whatever rights the test runs with.
    WriteText(root / "Documents", "a file where the folder should be");
    KeyListStore store(folder);
    EXPECT_EQ(store.load(4).status, KeyFileStatus::FolderFailed);
    EXPECT_EQ(store.SetKeyName(4, 0, "x"), KeyFileStatus::FolderFailed);
    EXPECT_EQ(store.DeleteAllKeyFiles(), 0);
}

}  // namespace
}  // namespace dsptuner
