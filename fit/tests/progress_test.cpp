// SPDX-License-Identifier: MIT
#include <quorvin/fit/progress.h>
#include <quorvin/testing/rows.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace quorvin::fit {
namespace {

struct ProgressRow {
    const char* name;
    friend void PrintTo(const ProgressRow& row, std::ostream* os) { *os << row.name; }
    std::vector<std::string> lines;
    int blocks; // Feed returned a block this often
    Progress last;
};

class ProgressPipe : public ::testing::TestWithParam<ProgressRow> {};

TEST_P(ProgressPipe, ReadsBlocks) {
    const ProgressRow& row = GetParam();
    ProgressParser parser;
    int blocks = 0;
    Progress last;
    for (const std::string& line : row.lines) {
        if (const auto got = parser.Feed(line)) {
            ++blocks;
            last = *got;
        }
    }
    EXPECT_EQ(blocks, row.blocks);
    EXPECT_EQ(last.out_time_us, row.last.out_time_us);
    EXPECT_EQ(last.frame, row.last.frame);
    EXPECT_DOUBLE_EQ(last.speed, row.last.speed);
    EXPECT_EQ(last.end, row.last.end);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ProgressPipe,
    ::testing::Values(
        ProgressRow{"TwoBlocks",
                    {"frame=10", "out_time_us=400000", "out_time=00:00:00.400000", "speed=2.5x",
                     "progress=continue", "frame=100", "out_time_us=4000000", "speed=3.01x",
                     "progress=end"},
                    2,
                    {4'000'000, 100, 3.01, true}},
        // Before the first frame ffmpeg says N/A; a CR-LF pipe ends lines with '\r'.
        ProgressRow{"NotYetKnown",
                    {"frame=0", "out_time_us=N/A", "speed=N/A", "progress=continue\r"},
                    1,
                    {0, 0, 0, false}},
        ProgressRow{"OldMicrosecondKey",
                    {"out_time_ms=1500000", "progress=continue"},
                    1,
                    {1'500'000, 0, 0, false}},
        ProgressRow{"NegativeStartIsZero",
                    {"out_time_us=-23220", "progress=continue"},
                    1,
                    {0, 0, 0, false}},
        ProgressRow{
            "NoBlockWithoutProgressLine", {"frame=5", "garbage", "speed=1x"}, 0, {0, 0, 0, false}}),
    quorvin::testing::RowName{});

} // namespace
} // namespace quorvin::fit
