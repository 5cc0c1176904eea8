/*
 * Checks what the program makes of a processor's name and version: whether it is accepted, which
 * input source its model may use, and how both appear in the file header and the about lines. The
 * tests start from the fallback identity set by ResetIdentityFields and change name and version
 * through MakeIdentity, while ResetIdentity also loads the factory values into the device mirrors.
 */
#include "core/model/Identity.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/Recorders.h"

namespace dsptuner {
namespace {

// The reset comes first because it supplies the two version dates, which the header and about
// tests rely on. The name is cleared before the copy and one byte is held back, so it stays
// terminated even if a long name is cut.
Identity MakeIdentity(const char* name, int version) {
    Identity id;
    ResetIdentityFields(id);
    id.moduleName.fill(0);
    std::strncpy(id.moduleName.data(), name, id.moduleName.size() - 1);
    id.commVersion = version;
    return id;
}

TEST(IdentityTest, FieldsBeforeAnyProcessorAnswered) {
    Identity id;
    ResetIdentityFields(id);
    EXPECT_STREQ(id.moduleName.data(), "Unknown");
    EXPECT_STREQ(id.mcuVersion.data(), "2016-10-03");
    EXPECT_STREQ(id.dspVersion.data(), "2016-11-30");
    EXPECT_EQ(id.commVersion, 17);
    // The number in the message is the version in hex: 17 prints as 11. This identity has both a
    // wrong model and a wrong version, and the model is the one reported.
    EXPECT_EQ(IdentityMismatchText(id), "E:Unknown_11 机器型号不匹配!");
}

TEST(IdentityTest, ModelAndVersionRules) {
    struct Case {
        const char* name;
        int version;
        const char* text;  // empty: accepted
    };
    // The whole name must match, so NX8300 is refused although it begins with an accepted name.
    // Versions 19 and 20 appear in the messages as 13 and 14 in hex.
    const Case cases[] = {
        {"NX830", 20, ""},
        {"nx830", 20, ""},  // letter case does not matter
        {"Wj93", 20, ""},
        {"NX830", 19, "E:NX830_13 通信版本不匹配!"},
        {"NX999", 20, "E:NX999_14 机器型号不匹配!"},
        {"NX8300", 20, "E:NX8300_14 机器型号不匹配!"},
        {"", 20, "E:_14 机器型号不匹配!"},
    };
    for (const auto& c : cases) {
        const Identity id = MakeIdentity(c.name, c.version);
        EXPECT_EQ(IdentityMismatchText(id), c.text) << c.name << " " << c.version;
        EXPECT_EQ(IdentityOk(id), std::strlen(c.text) == 0) << c.name;
    }
}

TEST(IdentityTest, SourceCorrectionByModel) {
    struct Case {
        const char* model;
        int source;
        int expected;
    };
    // The same source can end differently on each model: 7 becomes 11 on NX620, 0 on GA9.3 and 5
    // on 8H830XZZ. An unknown model leaves it as it is.
    const Case cases[] = {
        {"NX620", 7, 11}, {"GA9.3", 7, 0},  {"Unknown", 7, 7}, {"WJ93", 12, 12},
        {"WJ93", 13, 13}, {"WJ93", 0, 11},  {"nx620", 7, 11},  {"8H830XZZ", 7, 5},
        {"HL830", 4, 3},  {"NX830", 6, 6},  {"NX480", 8, 8},   {"BAK652", 5, 0},
        {"RB63XZ", 9, 9}, {"E6240", 6, 11}, {"LM4.2", 5, 5},   {"QE6240", 13, 0},
    };
    for (const auto& c : cases) {
        ParamModel model;
        model.image[2017] = static_cast<uint8_t>(c.source);
        EXPECT_EQ(CorrectInputSource(model, c.model), c.expected) << c.model << " " << c.source;
        // The corrected source is written back into the image as well as returned.
        EXPECT_EQ(model.image[2017], c.expected);
        EXPECT_EQ(model.image[2016], 0);  // only the lowest byte is touched
    }
}

TEST(IdentityTest, HeaderBytes) {
    const Identity id = MakeIdentity("NX830", 20);
    const auto header = IdentityHeader(id);
    // The version takes four bytes with the lowest first, and the name follows at byte 4. A date
    // is ten characters and a zero, so the one at 36 ends where the next begins, at 47, and that
    // one ends at 58.
    const auto expected = test::Bytes("14 00 00 00 4E 58 38 33 30 00");
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), header.begin()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(header.data() + 36)), "2016-10-03");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(header.data() + 47)), "2016-11-30");
    EXPECT_EQ(header[58], 0);
    EXPECT_EQ(header[59], 0);
}

TEST(IdentityTest, AboutLines) {
    auto lines = FormatIdentity(MakeIdentity("NX830", 20));
    EXPECT_EQ(lines.module, "Module:NX830");
    EXPECT_EQ(lines.mcu, "MCU Ver:2016-10-03 CMD Ver:01");
    EXPECT_EQ(lines.dsp, "DSP Ver:2016-11-30");
    EXPECT_EQ(FormatIdentity(MakeIdentity("NX830", 19)).mcu, "MCU Ver:2016-10-03 CMD Ver:00");
}

TEST(IdentityTest, ResetIdentityLoadsTheFactoryImage) {
    Device device;
    // The mirrors are filled with other values first, so what is found afterwards must come from
    // the reset.
    device.mirrors.settings.fill(7);
    device.mirrors.settingsRead.fill(7);
    device.mirrors.model.image.fill(0xEE);
    ResetIdentity(device);
    EXPECT_STREQ(device.mirrors.identity.moduleName.data(), "Unknown");
    // Both copies: zero but for the two ceilings of 99.
    for (const auto* block : {&device.mirrors.settings, &device.mirrors.settingsRead}) {
        for (size_t i = 0; i < block->size(); ++i) {
            EXPECT_EQ((*block)[i], i == 5 || i == 6 ? 99 : 0) << "byte " << i;
        }
    }
    // Record (1, 4) at 1422: group, param, count.
    EXPECT_EQ(device.mirrors.model.image[1422], 1);
    EXPECT_EQ(device.mirrors.model.image[1423], 4);
    EXPECT_EQ(device.mirrors.model.image[1424], 1);
    EXPECT_EQ(device.mirrors.model.eq[1390], 4);  // room width of the default location
}

}  // namespace
}  // namespace dsptuner
