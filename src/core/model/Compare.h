#pragma once

// What two parameter images differ in, by name: each parameter record, each EQ band and each
// region of the extension bytes whose stored bytes differ, with both values decoded the way the
// pages show them. Bytes are compared, so a difference the decoded values hide (the last bit of
// a float) still shows. Used by `dsptuner-cli diff` (the processor against a preset) and the
// "Compare with preset..." window.

#include <string>
#include <vector>

#include "core/model/DeviceImage.h"

namespace dsptuner {

struct ParamDifference {
    enum class Kind { Parameter, EqBand, Extension };
    Kind kind = Kind::Parameter;
    int group = 0;  // Parameter: the record's group and param
    int param = 0;
    int set = 0;  // EqBand: the set and band
    int band = 0;
    std::string name;    // "output CH 2: delay", "EQ set 6 (music) band 3", "location block"
    std::string nameZh;  // the same in Chinese, for the window's Chinese texts
    std::string a;  // the first image's value, formatted ("247 ms", "PEQ 1000 Hz -3.0 dB Q 1.410")
    std::string b;
};

// Differences of `b` from `a`, in memory order: parameters, then EQ bands, then extension bytes.
// Each side is taken with its EQ state (ImageWithEqState), so an EQ edit not yet copied into the
// image counts.
std::vector<ParamDifference> CompareImages(const ParamModel& a, const ParamModel& b);

// The image as a preset or a write-all carries it: the EQ state lives in the EqImage mirror.
std::array<uint8_t, kDeviceImageSize> ImageWithEqState(const ParamModel& model);

// "output CH 2" for group 6, "" for the groups outside 5..12; the name of an EQ set.
std::string EqSetLabel(int set);
std::string EqSetLabelZh(int set);

}  // namespace dsptuner
