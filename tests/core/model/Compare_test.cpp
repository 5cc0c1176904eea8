#include "core/model/Compare.h"

#include <gtest/gtest.h>

#include "core/model/ParamWrites.h"

namespace dsptuner {
namespace {

ParamModel Factory() {
    ParamModel model;
    LoadDefaultImage(model);
    ApplyDeviceImage(model);
    return model;
}

TEST(CompareTest, DifferencesAreNamedWithBothValues) {
    const ParamModel a = Factory();
    ParamModel b = Factory();
    EXPECT_TRUE(CompareImages(a, b).empty());

    StoreParam(b, 2, 11, 100.0);                                // echo A time, a delay
    StoreParam(b, 6, 16, 3.0);                                  // output CH 2, a byte
    StoreEqBand(b, 6, 2, EncodeEqBand({-3.0, 1000, 1.41, 1}));  // only in the EqImage
    b.eq[kLocationBlockOffset] = 9;  // the extension state lives in the EqImage too

    const std::vector<ParamDifference> d = CompareImages(a, b);
    ASSERT_EQ(d.size(), 4u);
    EXPECT_EQ(d[0].kind, ParamDifference::Kind::Parameter);
    EXPECT_EQ(d[0].name, "(2, 11) echo A time");
    EXPECT_EQ(d[0].a, "247 ms");
    EXPECT_EQ(d[0].b, "100 ms");
    EXPECT_EQ(d[1].group, 6);
    EXPECT_EQ(d[1].name.rfind("(6, 16) output CH 2: ", 0), 0u) << d[1].name;
    EXPECT_EQ(d[1].b, "3");
    EXPECT_EQ(d[2].kind, ParamDifference::Kind::EqBand);
    EXPECT_EQ(d[2].name, "EQ set 6 (music) band 3");
    EXPECT_EQ(d[2].a, "PEQ 125 Hz +0.0 dB Q 1.414");
    EXPECT_EQ(d[2].b, "PEQ 1000 Hz -3.0 dB Q 1.410");
    EXPECT_EQ(d[3].kind, ParamDifference::Kind::Extension);
    EXPECT_EQ(d[3].name, "location block");

    // The same differences in Chinese, for the window's Chinese texts.
    EXPECT_EQ(d[0].nameZh, "(2, 11) 回声A间隔");
    EXPECT_EQ(d[1].nameZh.rfind("(6, 16) 通道2: 位置代码", 0), 0u) << d[1].nameZh;
    EXPECT_EQ(d[2].nameZh, "均衡组 6 (音乐) 频段 3");
    EXPECT_EQ(d[3].nameZh, "声场定位数据");
}

TEST(CompareTest, EveryRecordHasAChineseName) {
    const ParamModel a = Factory();
    for (const ParamRecordInfo& info : ParamRecords()) {
        ParamModel b = Factory();
        b.image[info.offset] ^= 0x01;
        const std::vector<ParamDifference> d = CompareImages(a, b);
        ASSERT_FALSE(d.empty()) << info.role;
        const std::string& zh = d.front().nameZh;
        const std::string role = zh.substr(zh.find(") ") + 2);
        // An English word (the fallback) would bring lower-case letters; "回声A" keeps its A.
        bool english = false;
        for (char c : role) {
            english = english || (c >= 'a' && c <= 'z');
        }
        EXPECT_FALSE(english) << "(" << int{info.group} << ", " << int{info.param} << ") " << zh;
    }
}

}  // namespace
}  // namespace dsptuner
