/*
 * Pins down the byte layout of the Z-Wave memory image: 28-byte node records for ids 0 to 232,
 * then six 56-byte scenes from 6524 up to 6860. Read answers are stored into an image, while node
 * and scene records go through encode and decode pairs that must agree on terminators and limits.
 * The remaining tests cover the rules built on those records: what a scene command means, name
 * lookup and conversion, and which nodes count as sockets. Each test builds its own data, so they
 * can run in any order.
 */
#include "core/home/ZwaveImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace dsptuner {
namespace {

using ByteVector = std::vector<uint8_t>;

// Counts over the whole image, so a byte written outside the expected record shows up as a wrong
// total.
size_t CountOf(const ZwaveImage& image, uint8_t value) {
    return static_cast<size_t>(std::count(image.bytes.begin(), image.bytes.end(), value));
}

TEST(ZwaveImageTest, ReadAnswersLandAtTheStartOfTheirRecord) {
    // The address is rounded down to its record's start and the copy is capped at the record size.
    // For 6859: 6859 - 6524 = 335, 335 / 56 = 5, so the record starts at 6524 + 280 = 6804 and its
    // 56 bytes end exactly at 6859.
    const struct {
        size_t address;
        size_t carried;
        size_t recordAddress;
        size_t copied;
    } cases[] = {
        {6530, 56, 6524, 56},  // inside scene 0: at 6524, not 6530
        {28 * 5 + 3, 28, 28 * 5, 28},
        {28 * 5, 56, 28 * 5, 28},                // more than a node record holds: cut at its end
        {28 * 232, 56, 28 * 232, 28},            // the last node record ends where the scenes begin
        {6859, 56, 6524 + 56 * 5, 56},           // the last byte: scene 5, nothing past 6859
        {6524 + 56 * 2, 10, 6524 + 56 * 2, 10},  // only what the message holds
        {0, 28, 0, 28},
    };
    for (const auto& c : cases) {
        ZwaveImage image;
        const ByteVector data(c.carried, 0xA5);
        const auto stored = image.storeReadAnswer(c.address, data);
        ASSERT_TRUE(stored) << c.address;
        EXPECT_EQ(stored->recordAddress, c.recordAddress) << c.address;
        EXPECT_EQ(stored->copied, c.copied) << c.address;
        EXPECT_EQ(CountOf(image, 0xA5), c.copied) << c.address;
        EXPECT_EQ(image.bytes[c.recordAddress], 0xA5) << c.address;
        // Record 0 has no byte before it, and the unsigned index would wrap.
        if (c.recordAddress > 0) {
            EXPECT_EQ(image.bytes[c.recordAddress - 1], 0) << c.address;
        }
    }
    // 6860 is the first address past the last scene; a refused answer must leave the image
    // untouched.
    ZwaveImage image;
    EXPECT_FALSE(image.storeReadAnswer(6860, ByteVector(56, 1)));
    EXPECT_FALSE(image.storeReadAnswer(0xFFFF, ByteVector(56, 1)));
    EXPECT_EQ(CountOf(image, 1), 0u);
}

TEST(ZwaveImageTest, NodeRecordsEncodeAndDecode) {
    // Byte 0 holds the kind, bytes 1 to 3 stay zero, and the name follows from byte 4 as
    // little-endian UTF-16: U+53F0 becomes F0 53.
    const NodeRecordBytes bytes = EncodeNodeRecord({2, u"台灯A"});
    const ByteVector expected = {2, 0, 0, 0, 0xF0, 0x53, 0x6F, 0x70, 'A', 0, 0, 0, 0, 0,
                                 0, 0, 0, 0, 0,    0,    0,    0,    0,   0, 0, 0, 0, 0};
    EXPECT_EQ(ByteVector(bytes.begin(), bytes.end()), expected);
    EXPECT_EQ(DecodeNodeRecord(bytes), (NodeRecord{2, u"台灯A"}));

    // Names keep at most 11 code units, and a surrogate pair is kept whole or dropped whole.
    EXPECT_EQ(EncodeNodeRecord({1, u"abcdefghijklmnop"})[4 + 2 * 10], 'k');
    EXPECT_EQ(DecodeNodeRecord(EncodeNodeRecord({1, u"abcdefghijklmnop"})).name, u"abcdefghijk");
    bool cut = false;
    // Ten digits plus a pair make 12 units, one too many, so the pair goes entirely even though
    // its first half would fit.
    EXPECT_EQ(FitNodeName(u"0123456789\U0001F600", &cut), u"0123456789");
    EXPECT_TRUE(cut);
    // Nine digits plus the pair are exactly 11 units. The flag is still true from the call above,
    // so the function has to clear it itself.
    EXPECT_EQ(FitNodeName(u"012345678\U0001F600", &cut), u"012345678\U0001F600");
    EXPECT_FALSE(cut);
}

TEST(ZwaveImageTest, NameWithoutTerminatorEndsAtItsTwelveUnits) {
    // Name bytes all 'x' and the next record's bytes too: the decoder stops inside the record.
    std::array<uint8_t, kNodeRecordSize * 2> two{};
    std::fill(two.begin(), two.end(), 0);
    two[0] = 1;
    for (size_t i = kNodeNameOffset; i < two.size(); i += 2) {
        two[i] = 'x';
    }
    const NodeRecord record =
        DecodeNodeRecord(std::span<const uint8_t, kNodeRecordSize>(two.data(), kNodeRecordSize));
    EXPECT_EQ(record.name, std::u16string(kNodeNameUnits, u'x'));
    // Written back, it keeps the 11 units a name may have.
    EXPECT_EQ(DecodeNodeRecord(EncodeNodeRecord(record)).name,
              std::u16string(kMaxNodeNameUnits, u'x'));
}

TEST(ZwaveImageTest, ScenesEndAtTheFirstTargetZero) {
    SceneRecordBytes record{};
    EXPECT_TRUE(DecodeScene(record).empty());
    record[0] = 0;  // first target 0: nothing, whatever follows
    record[2] = 5;
    record[3] = 99;
    EXPECT_TRUE(DecodeScene(record).empty());

    const std::vector<SceneCommand> three = {{2, 255}, {240, 3}, {3, 40}};
    ASSERT_TRUE(EncodeScene(three, record));
    EXPECT_EQ(DecodeScene(record), three);
    EXPECT_TRUE(std::all_of(record.begin() + 6, record.end(), [](uint8_t b) { return b == 0; }));

    // 28 pairs fill all 56 bytes and leave no room for a zero target, so decoding has to stop at
    // the record's end.
    std::vector<SceneCommand> full(kSceneCommandCount, SceneCommand{2, 1});
    EXPECT_TRUE(EncodeScene(full, record));
    EXPECT_EQ(DecodeScene(record).size(), 28u);
    full.push_back({2, 1});
    EXPECT_FALSE(EncodeScene(full, record));
    EXPECT_EQ(DecodeScene(record).size(), 28u);  // untouched
    // A zero target would end the scene when read back, losing that command and any after it, so
    // encoding refuses it.
    const std::vector<SceneCommand> zeroTarget = {{2, 1}, {0, 5}};
    EXPECT_FALSE(EncodeScene(zeroTarget, record));
}

TEST(ZwaveImageTest, SceneCommandsAreClassifiedByTarget) {
    const struct {
        SceneCommand command;
        SceneStepKind kind;
    } cases[] = {
        {{2, 0}, SceneStepKind::Level},       {{232, 99}, SceneStepKind::Level},
        {{5, 255}, SceneStepKind::On},        {{5, 128}, SceneStepKind::RemoteKey},
        {{5, 254}, SceneStepKind::RemoteKey}, {{240, 10}, SceneStepKind::Wait},
        {{254, 7}, SceneStepKind::Hdmi},      {{1, 50}, SceneStepKind::Invalid},
        {{233, 50}, SceneStepKind::Invalid},  {{239, 1}, SceneStepKind::Invalid},
        {{241, 1}, SceneStepKind::Invalid},   {{255, 255}, SceneStepKind::Invalid},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ClassifySceneCommand(c.command), c.kind)
            << int(c.command.target) << "," << int(c.command.value);
    }
}

TEST(ZwaveImageTest, NamesAndScenesAreFoundInBothLanguages) {
    EXPECT_EQ(FindScene("karaoke"), 2);
    EXPECT_EQ(FindScene("PowerOFF"), 5);
    EXPECT_EQ(FindScene("关机"), 5);
    EXPECT_EQ(FindScene("0"), 0);
    EXPECT_FALSE(FindScene("6"));
    EXPECT_FALSE(FindScene("TVs"));
    EXPECT_STREQ(SceneName(3, 1), "Music");
    EXPECT_EQ(SceneName(6, 0), nullptr);
    EXPECT_STREQ(NodeKindName(2, 0), "调压插座");
    EXPECT_STREQ(NodeKindName(1, 1), "Switch");
    EXPECT_STREQ(NodeKindName(9, 1), "");

    // The lowest free number is proposed, so a gap is filled before the sequence is extended.
    EXPECT_EQ(ProposeNodeName({u"开关1", u"开关3"}), u"开关2");
    EXPECT_EQ(ProposeNodeName({}), u"开关1");

    EXPECT_EQ(Utf8ToUtf16("台灯 \xF0\x9F\x98\x80"), u"台灯 \U0001F600");
    EXPECT_EQ(Utf16ToUtf8(u"台灯 \U0001F600"), "台灯 \xF0\x9F\x98\x80");
    EXPECT_FALSE(Utf8ToUtf16("\xC0\xAF"));      // overlong
    EXPECT_FALSE(Utf8ToUtf16("\xE5\x8F"));      // cut short
    EXPECT_FALSE(Utf8ToUtf16("\xED\xA0\x80"));  // a surrogate
    // Unlike the strict UTF-8 direction, a lone surrogate does not fail here but becomes U+FFFD.
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(ZwaveImageTest, SocketsAreTheExistingNodesFromTwo) {
    // The table is indexed by node id, and an entry whose id is still 0 counts as absent. Node 1
    // exists here but is left out.
    NodeTable table{};
    table[1].id = 1;
    table[2].id = 2;
    table[232].id = 232;
    EXPECT_EQ(ExistingSockets(table), (std::vector<int>{2, 232}));
}

}  // namespace
}  // namespace dsptuner
