#include <quorvin/calc/bitrate.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

namespace quorvin {
namespace {

struct WorkedValue {
    const char* name;
    CalcInputs inputs; // only LengthMin, AudioKbps, SizeMB and PassMode matter
    const char* computed;
    const char* suggested;
    friend void PrintTo(const WorkedValue& row, std::ostream* os) { *os << row.name; }
};

CalcInputs Make(std::int32_t length, std::int32_t audio, std::int32_t size, std::int32_t mode) {
    return {length, length, audio, size, size, mode};
}

class WorkedValues : public ::testing::TestWithParam<WorkedValue> {};

TEST_P(WorkedValues, GiveTheTexts) {
    const WorkedValue& row = GetParam();
    EXPECT_EQ(ComputeVideoBitrate(row.inputs, " bps", " kbps"),
              (BitrateTexts{row.computed, row.suggested}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, WorkedValues,
    ::testing::Values(
        WorkedValue{"Film90Double", Make(90, 128, 700, ModeDoublePass), "953464 bps", "953 kbps"},
        WorkedValue{"Film90Single", Make(90, 128, 700, ModeSinglePass), "996521 bps", "996 kbps"},
        WorkedValue{"TruncatedBelowWhole", Make(100, 96, 650, ModeDoublePass), "807794 bps",
                    "807 kbps"},
        WorkedValue{"LongSingle", Make(120, 192, 1400, ModeSinglePass), "1494782 bps", "1494 kbps"},
        WorkedValue{"NoAudio", Make(45, 0, 700, ModeDoublePass), "2162928 bps", "2162 kbps"},
        WorkedValue{"BelowOneKbit", Make(180, 8, 10, ModeSinglePass), "32 bps", "0 kbps"},
        WorkedValue{"AudioEatsAllDouble", Make(180, 8, 10, ModeDoublePass), "-", "-"},
        WorkedValue{"BothNegative", Make(-90, 128, -700, ModeDoublePass), "953464 bps", "953 kbps"},
        WorkedValue{"ZeroSizeSingle", Make(60, 448, 0, ModeSinglePass), "-", "-"},
        WorkedValue{"ZeroSizeDouble", Make(60, 448, 0, ModeDoublePass), "-", "-"},
        WorkedValue{"ZeroSizeNoAudio", Make(60, 0, 0, ModeDoublePass), "-", "-"},
        WorkedValue{"ZeroLength", Make(0, 128, 700, ModeDoublePass), "-", "-"},
        WorkedValue{"ZeroLengthHugeSize", Make(0, 0, 2147483647, ModeSinglePass), "-", "-"},
        WorkedValue{"NegativeLength", Make(-90, 128, 700, ModeDoublePass), "-", "-"},
        WorkedValue{"NegativeSize", Make(90, 128, -700, ModeDoublePass), "-", "-"},
        WorkedValue{"BothBitsAreDouble", Make(90, 128, 700, 12), "953464 bps", "953 kbps"},
        WorkedValue{"OtherBitsIgnored", Make(90, 128, 700, 4 | 1 | 64), "996521 bps", "996 kbps"},
        // Neither bit: no correction, the plain total rate less the audio rate.
        WorkedValue{"NeitherBit", Make(90, 128, 700, 0), "959412 bps", "959 kbps"},
        // 60 * 35,791,395 leaves the 32-bit range; the true running time is used.
        WorkedValue{"LengthBeyond32BitSeconds", Make(35791395, 0, 2147483647, ModeDoublePass),
                    "8342722 bps", "8342 kbps"},
        // The computed figure reaches 2^31 bit/s from typed inputs and is shown as it is.
        WorkedValue{"FigureAtTwoToThe31", Make(1, 0, 14854, ModeSinglePass), "2147610879 bps",
                    "2147610 kbps"},
        WorkedValue{"LargestFigure", Make(1, -2147483647 - 1, 2147483647, ModeSinglePass),
                    "312633497110484 bps", "312633497110 kbps"},
        // Audio beyond 2,147,483 kbit/s overflows 32 bits once multiplied by 1000.
        WorkedValue{"AudioProductBeyond32Bit", Make(1, -3000000, 1, ModeDoublePass),
                    "3000139045 bps", "3000139 kbps"},
        // Exactly 1000 bit/s: the extended 0.001 lies below 0.001, so this is 0 kbit/s.
        WorkedValue{"ExactThousandIsZeroKbps", Make(8388608, 0, 60000, 0), "1000 bps", "0 kbps"}),
    [](const auto& row_info) { return std::string(row_info.param.name); });

TEST(ComputeVideoBitrate, SuffixesComeFromTheCaller) {
    const CalcInputs film = Make(90, 128, 700, ModeDoublePass);
    EXPECT_EQ(ComputeVideoBitrate(film, "", ""), (BitrateTexts{"953464", "953"}));
    EXPECT_EQ(ComputeVideoBitrate(Make(0, 0, 0, 0), "", ""), (BitrateTexts{"-", "-"}));
}

TEST(ComputeVideoBitrate, PassFactorsRaiseAndLower) {
    const double plain = ComputeVideoRate(Make(90, 128, 700, 0));
    EXPECT_GT(ComputeVideoRate(Make(90, 128, 700, ModeSinglePass)), plain);
    EXPECT_LT(ComputeVideoRate(Make(90, 128, 700, ModeDoublePass)), plain);
    EXPECT_EQ(ComputeVideoRate(Make(0, 128, 700, ModeDoublePass)), -1.0);
}

TEST(PassFactor, EightBitWins) {
    EXPECT_EQ(PassFactor(ModeSinglePass), -0.033);
    EXPECT_EQ(PassFactor(ModeDoublePass), 0.0055);
    EXPECT_EQ(PassFactor(ModeSinglePass | ModeDoublePass), 0.0055);
    EXPECT_EQ(PassFactor(0), 0.0);
    EXPECT_EQ(PassFactor(-1), 0.0055);
}

} // namespace
} // namespace quorvin
