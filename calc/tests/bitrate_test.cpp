// SPDX-License-Identifier: MIT
#include <quorvin/calc/bitrate.h>
#include <quorvin/calc/film.h>
#include <quorvin/calc/printers.h>
#include <quorvin/testing/rows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

namespace quorvin {
namespace {

using testing::Film;
using testing::FilmSpec;

struct WorkedValue {
    const char* name;
    FilmSpec film;
    const char* computed;
    const char* suggested;
    friend void PrintTo(const WorkedValue& row, std::ostream* os) { *os << row.name; }
};

class WorkedValues : public ::testing::TestWithParam<WorkedValue> {};

TEST_P(WorkedValues, GiveTheTexts) {
    const WorkedValue& row = GetParam();
    EXPECT_EQ(ComputeVideoBitrate(Film(row.film), " bps", " kbps"),
              (BitrateTexts{row.computed, row.suggested}));
}

// clang-format off
const WorkedValue kWorkedValues[] = {
    {"Film90Double", {.LengthMin = 90, .AudioKbps = 128, .SizeMB = 700, .PassMode = ModeDoublePass},
     "953464 bps", "953 kbps"},
    {"Film90Single", {.LengthMin = 90, .AudioKbps = 128, .SizeMB = 700, .PassMode = ModeSinglePass},
     "996521 bps", "996 kbps"},
    {"TruncatedBelowWhole",
     {.LengthMin = 100, .AudioKbps = 96, .SizeMB = 650, .PassMode = ModeDoublePass},
     "807794 bps", "807 kbps"},
    {"LongSingle", {.LengthMin = 120, .AudioKbps = 192, .SizeMB = 1400, .PassMode = ModeSinglePass},
     "1494782 bps", "1494 kbps"},
    {"NoAudio", {.LengthMin = 45, .AudioKbps = 0, .SizeMB = 700, .PassMode = ModeDoublePass},
     "2162928 bps", "2162 kbps"},
    {"BelowOneKbit", {.LengthMin = 180, .AudioKbps = 8, .SizeMB = 10, .PassMode = ModeSinglePass},
     "32 bps", "0 kbps"},
    {"AudioEatsAllDouble",
     {.LengthMin = 180, .AudioKbps = 8, .SizeMB = 10, .PassMode = ModeDoublePass},
     "-", "-"},
    {"BothNegative",
     {.LengthMin = -90, .AudioKbps = 128, .SizeMB = -700, .PassMode = ModeDoublePass},
     "953464 bps", "953 kbps"},
    {"ZeroSizeSingle", {.LengthMin = 60, .AudioKbps = 448, .SizeMB = 0, .PassMode = ModeSinglePass},
     "-", "-"},
    {"ZeroSizeDouble", {.LengthMin = 60, .AudioKbps = 448, .SizeMB = 0, .PassMode = ModeDoublePass},
     "-", "-"},
    {"ZeroSizeNoAudio", {.LengthMin = 60, .AudioKbps = 0, .SizeMB = 0, .PassMode = ModeDoublePass},
     "-", "-"},
    {"ZeroLength", {.LengthMin = 0, .AudioKbps = 128, .SizeMB = 700, .PassMode = ModeDoublePass},
     "-", "-"},
    {"ZeroLengthHugeSize",
     {.LengthMin = 0, .AudioKbps = 0, .SizeMB = 2147483647, .PassMode = ModeSinglePass},
     "-", "-"},
    {"NegativeLength",
     {.LengthMin = -90, .AudioKbps = 128, .SizeMB = 700, .PassMode = ModeDoublePass},
     "-", "-"},
    {"NegativeSize",
     {.LengthMin = 90, .AudioKbps = 128, .SizeMB = -700, .PassMode = ModeDoublePass},
     "-", "-"},
    {"BothBitsAreDouble", {.LengthMin = 90, .AudioKbps = 128, .SizeMB = 700, .PassMode = 12},
     "953464 bps", "953 kbps"},
    {"OtherBitsIgnored", {.LengthMin = 90, .AudioKbps = 128, .SizeMB = 700, .PassMode = 4 | 1 | 64},
     "996521 bps", "996 kbps"},
    // Neither bit: no correction, the plain total rate less the audio rate.
    {"NeitherBit", {.LengthMin = 90, .AudioKbps = 128, .SizeMB = 700, .PassMode = 0},
     "959412 bps", "959 kbps"},
    // 60 * 35,791,395 leaves the 32-bit range; the true running time is used.
    {"LengthBeyond32BitSeconds",
     {.LengthMin = 35791395, .AudioKbps = 0, .SizeMB = 2147483647, .PassMode = ModeDoublePass},
     "8342722 bps", "8342 kbps"},
    // The computed figure reaches 2^31 bit/s from typed inputs and is shown as it is.
    {"FigureAtTwoToThe31",
     {.LengthMin = 1, .AudioKbps = 0, .SizeMB = 14854, .PassMode = ModeSinglePass},
     "2147610879 bps", "2147610 kbps"},
    {"LargestFigure",
     {.LengthMin = 1, .AudioKbps = -2147483647 - 1, .SizeMB = 2147483647,
      .PassMode = ModeSinglePass},
     "312633497110484 bps", "312633497110 kbps"},
    // Audio beyond 2,147,483 kbit/s overflows 32 bits once multiplied by 1000.
    {"AudioProductBeyond32Bit",
     {.LengthMin = 1, .AudioKbps = -3000000, .SizeMB = 1, .PassMode = ModeDoublePass},
     "3000139045 bps", "3000139 kbps"},
    // Exactly 1000 bit/s: the extended 0.001 lies below 0.001, so this is 0 kbit/s.
    {"ExactThousandIsZeroKbps",
     {.LengthMin = 8388608, .AudioKbps = 0, .SizeMB = 60000, .PassMode = 0},
     "1000 bps", "0 kbps"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Rows, WorkedValues, ::testing::ValuesIn(kWorkedValues),
                         testing::RowName());

TEST(ComputeVideoBitrate, SuffixesComeFromTheCaller) {
    const CalcInputs film =
        Film({.LengthMin = 90, .AudioKbps = 128, .SizeMB = 700, .PassMode = ModeDoublePass});
    EXPECT_EQ(ComputeVideoBitrate(film, "", ""), (BitrateTexts{"953464", "953"}));
    const CalcInputs empty = Film({.LengthMin = 0, .AudioKbps = 0, .SizeMB = 0, .PassMode = 0});
    EXPECT_EQ(ComputeVideoBitrate(empty, "", ""), (BitrateTexts{"-", "-"}));
}

TEST(ComputeVideoBitrate, PassFactorsRaiseAndLower) {
    const auto rate = [](std::int32_t length_min, std::int32_t pass_mode) {
        return ComputeVideoRate(Film(
            {.LengthMin = length_min, .AudioKbps = 128, .SizeMB = 700, .PassMode = pass_mode}));
    };
    const double plain = rate(90, 0);
    EXPECT_GT(rate(90, ModeSinglePass), plain);
    EXPECT_LT(rate(90, ModeDoublePass), plain);
    EXPECT_EQ(rate(0, ModeDoublePass), -1.0);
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
