// SPDX-License-Identifier: MIT
#include <quorvin/fit/fit.h>
#include <quorvin/testing/rows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

namespace quorvin::fit {
namespace {

// A clip of 320x240 at 25 fps and no audio: what the planner needs, without a file.
MediaInfo SilentClip(int seconds) {
    MediaInfo info;
    info.duration_us = std::int64_t{seconds} * 1'000'000;
    info.duration_s = seconds;
    info.fps_num = 25;
    info.fps_den = 1;
    info.video_index = 0;
    info.streams.push_back(StreamInfo{
        .index = 0, .kind = StreamKind::Video, .codec = "h264", .width = 320, .height = 240});
    return info;
}

// The top of the window is the cap less its margin, the margin rounded up from the share typed.
struct MarginRow {
    const char* name;
    friend void PrintTo(const MarginRow& row, std::ostream* os) { *os << row.name; }
    std::uint64_t cap;
    int seconds;
    double margin_pct;
    std::uint64_t window_high;
};

class Margin : public ::testing::TestWithParam<MarginRow> {};

TEST_P(Margin, LeavesTheCapLessItsShare) {
    const MarginRow& row = GetParam();
    FitRequest request;
    request.output = "a.mp4";
    request.cap_bytes = row.cap;
    request.margin_pct = row.margin_pct;
    const FitPlan plan = Plan(request, SilentClip(row.seconds));
    EXPECT_EQ(plan.window_high, row.window_high);
    EXPECT_LE(plan.target_bytes, plan.window_high);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Margin,
    ::testing::Values(MarginRow{"None", 150'000, 10, 0, 150'000},
                      MarginRow{"WholeShareRoundsUp", 150'001, 10, 10, 135'000},
                      // 1.1 % of 100,000 is 1,100 B; worked in doubles it came to 1,101.
                      MarginRow{"DecimalThatNoDoubleHolds", 100'000, 10, 1.1, 98'900},
                      MarginRow{"SixDecimals", 150'001, 10, 33.333333, 100'000},
                      MarginRow{"BluRayFilm", 25'025'314'816, 7200, 0.7, 24'850'137'612}),
    quorvin::testing::RowName{});

} // namespace
} // namespace quorvin::fit
