// SPDX-License-Identifier: MIT
#include <quorvin/fit/picture.h>
#include <quorvin/testing/rows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>

namespace quorvin::fit {
namespace {

constexpr Picture k1080p60{1920, 1080, 60, 1};
constexpr Picture k720p30{1280, 720, 30, 1};
constexpr Picture k240p25{320, 240, 25, 1};
constexpr Picture kNtsc{1920, 1080, 30000, 1001};

// The rate that gives `bpp` bits per pixel at `p`.
std::uint64_t RateFor(double bpp, const Picture& p) {
    return static_cast<std::uint64_t>(bpp * p.width * p.height * p.Fps());
}

struct ChoiceRow {
    const char* name;
    friend void PrintTo(const ChoiceRow& row, std::ostream* os) { *os << row.name; }
    Picture source;
    double bpp; // at the source, as a share of the encoder's floor
    ScaleChoice scale;
    FpsChoice fps;
    Picture chosen;
    PictureWhy why;
    int sar_num = 0;
    int sar_den = 0;
};

class PictureChoiceRule : public ::testing::TestWithParam<ChoiceRow> {};

TEST_P(PictureChoiceRule, FrameRateFirstThenTheLadder) {
    const ChoiceRow& row = GetParam();
    const double floor = FloorBpp(VideoCodec::X264);
    const std::uint64_t bps = RateFor(row.bpp * floor, row.source);
    const PictureChoice choice = ChoosePicture(bps, row.source, VideoCodec::X264, row.scale,
                                               row.fps, row.sar_num, row.sar_den);
    EXPECT_EQ(choice.picture.width, row.chosen.width);
    EXPECT_EQ(choice.picture.height, row.chosen.height);
    EXPECT_DOUBLE_EQ(choice.picture.Fps(), row.chosen.Fps());
    EXPECT_EQ(choice.why, row.why);
    EXPECT_EQ(choice.picture.width % 2, 0);
    EXPECT_LE(choice.picture.height, row.source.height) << "never upscaled";
    if (row.why == PictureWhy::BelowFloor && row.scale.mode == ScaleChoice::Auto) {
        EXPECT_GE(choice.bpp, floor);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PictureChoiceRule,
    ::testing::Values(
        ChoiceRow{"EnoughKeepsTheSource", k1080p60, 1.01, {}, {}, k1080p60, PictureWhy::Source},
        // Half the floor at 60 fps: halving the rate is enough.
        ChoiceRow{"SixtyHalvedFirst",
                  k1080p60,
                  0.55,
                  {},
                  {},
                  {1920, 1080, 30, 1},
                  PictureWhy::BelowFloor},
        ChoiceRow{"FiftyToTwentyFive",
                  {1280, 720, 50, 1},
                  0.6,
                  {},
                  {},
                  {1280, 720, 25, 1},
                  PictureWhy::BelowFloor},
        // A quarter: 30 fps and 1080 to 720 (0.25 x 2 x 2.25 = 1.125 of the floor).
        ChoiceRow{"ThenDownTheLadder",
                  k1080p60,
                  0.25,
                  {},
                  {},
                  {1280, 720, 30, 1},
                  PictureWhy::BelowFloor},
        ChoiceRow{"ThirtyIsKept", k720p30, 0.5, {}, {}, {854, 480, 30, 1}, PictureWhy::BelowFloor},
        ChoiceRow{"NtscKeepsItsRate",
                  kNtsc,
                  0.5,
                  {},
                  {},
                  {1280, 720, 30000, 1001},
                  PictureWhy::BelowFloor},
        // A height between rungs steps to the rung below it.
        ChoiceRow{"OffLadderSource",
                  {1000, 1000, 25, 1},
                  0.8,
                  {},
                  {},
                  {720, 720, 25, 1},
                  PictureWhy::BelowFloor},
        ChoiceRow{"LastRung", k240p25, 0.01, {}, {}, {192, 144, 25, 1}, PictureWhy::LastRung},
        ChoiceRow{"KeepKeepsTheSize",
                  k1080p60,
                  0.25,
                  {.mode = ScaleChoice::Keep},
                  {},
                  {1920, 1080, 30, 1},
                  PictureWhy::BelowFloor},
        ChoiceRow{"KeepBothIsTheSource",
                  k1080p60,
                  0.25,
                  {.mode = ScaleChoice::Keep},
                  {.mode = FpsChoice::Keep},
                  k1080p60,
                  PictureWhy::Source},
        ChoiceRow{"AskedHeight",
                  k1080p60,
                  5,
                  {.mode = ScaleChoice::Height, .height = 480},
                  {},
                  {854, 480, 60, 1},
                  PictureWhy::Asked},
        ChoiceRow{"AskedHeightNeverUpscales",
                  k240p25,
                  5,
                  {.mode = ScaleChoice::Height, .height = 720},
                  {},
                  k240p25,
                  PictureWhy::Source},
        ChoiceRow{"AskedFps",
                  k1080p60,
                  5,
                  {},
                  {.mode = FpsChoice::Rate, .fps = 24},
                  {1920, 1080, 24, 1},
                  PictureWhy::Asked},
        // Anamorphic 720x576 at 16:15 pixels shows as 768x576: the width follows the display
        // (576 lines of square pixels would be more than the source had).
        ChoiceRow{"AnamorphicWidthFromTheDisplay",
                  {720, 576, 25, 1},
                  0.5,
                  {},
                  {},
                  {480, 360, 25, 1},
                  PictureWhy::BelowFloor,
                  16,
                  15}),
    quorvin::testing::RowName{});

struct AudioRow {
    const char* name;
    friend void PrintTo(const AudioRow& row, std::ostream* os) { *os << row.name; }
    int kbps;
    AudioCodec codec;
    int tracks;
    double total_kbps;
    double video_floor_kbps;
    int expected;
};

class AudioYield : public ::testing::TestWithParam<AudioRow> {};

TEST_P(AudioYield, StepsTowardItsFloorWhileTheVideoIsUnderItsOwn) {
    const AudioRow& row = GetParam();
    EXPECT_EQ(YieldingAudioKbps(row.kbps, row.codec, row.tracks, row.total_kbps * 1000,
                                row.video_floor_kbps * 1000),
              row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, AudioYield,
    ::testing::Values(AudioRow{"RoomKeepsTheRate", 128, AudioCodec::Aac, 1, 1000, 500, 128},
                      AudioRow{"OneStepIsEnough", 128, AudioCodec::Aac, 1, 600, 500, 96},
                      AudioRow{"OpusDownToTwelve", 64, AudioCodec::Opus, 1, 80, 200, 12},
                      AudioRow{"AacStopsAtTwentyFour", 64, AudioCodec::Aac, 1, 80, 200, 24},
                      // Two tracks yield together.
                      AudioRow{"TwoTracks", 96, AudioCodec::Opus, 2, 200, 120, 32},
                      AudioRow{"AlreadyUnderTheFloorStays", 8, AudioCodec::Opus, 1, 20, 200, 8}),
    quorvin::testing::RowName{});

TEST(PictureLadder, RungsAndWidths) {
    EXPECT_EQ(RungBelow(2161), 2160);
    EXPECT_EQ(RungBelow(2160), 1440);
    EXPECT_EQ(RungBelow(1081), 1080);
    EXPECT_EQ(RungBelow(145), 144);
    EXPECT_EQ(RungBelow(144), std::nullopt);
    EXPECT_EQ(WidthFor(720, 1920, 1080), 1280);
    EXPECT_EQ(WidthFor(480, 1920, 1080), 854);
    EXPECT_EQ(WidthFor(144, 1920, 1080), 256);
    EXPECT_EQ(WidthFor(360, 1920, 800), 864);
    // The widest pixel shape a file can state once overflowed the width.
    EXPECT_EQ(WidthFor(1080, 1920, 1080, std::numeric_limits<int>::max(), 1),
              std::numeric_limits<int>::max() - 1);
    EXPECT_EQ(WidthFor(1080, 1920, 1080, 1, std::numeric_limits<int>::max()), 2);
    EXPECT_EQ(StepDown(k720p30, k720p30, {}), (Picture{960, 540, 30, 1}));
    EXPECT_EQ(StepDown({192, 144, 25, 1}, k240p25, {}), std::nullopt);
    EXPECT_EQ(StepDown(k720p30, k720p30, {.mode = ScaleChoice::Keep}), std::nullopt);
    // Down to the first rung with at most that share of the pixels (540p has 0.56 of 720p's),
    // or the last rung when none has.
    EXPECT_EQ(StepDown(k720p30, k720p30, {}, 0, 0, 0.5), (Picture{854, 480, 30, 1}));
    EXPECT_EQ(StepDown(k720p30, k720p30, {}, 0, 0, 0.2), (Picture{426, 240, 30, 1}));
    EXPECT_EQ(StepDown(k240p25, k240p25, {}, 0, 0, 0.01), (Picture{192, 144, 25, 1}));
    EXPECT_EQ(PictureText(kNtsc), "1920x1080 at 29.97 fps");
    EXPECT_EQ(PictureText({320, 240, 0, 0}), "320x240") << "no rate rather than 0 fps";
}

} // namespace
} // namespace quorvin::fit
