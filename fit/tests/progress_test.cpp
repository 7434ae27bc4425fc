// SPDX-License-Identifier: MIT
#include <quorvin/fit/progress.h>
#include <quorvin/fit/quality.h>
#include <quorvin/testing/rows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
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

struct SsimRow {
    const char* name;
    friend void PrintTo(const SsimRow& row, std::ostream* os) { *os << row.name; }
    std::string log;
    std::optional<double> ssim;
};

class SsimLog : public ::testing::TestWithParam<SsimRow> {};

TEST_P(SsimLog, TakesTheSummarysAllFigure) {
    const SsimRow& row = GetParam();
    EXPECT_EQ(SsimOfLog(row.log), row.ssim);
}

constexpr const char* kSummary = "[Parsed_ssim_2 @ 0x55d0c1a0] SSIM Y:0.990815 (20.369) "
                                 "U:0.995134 (23.128) V:0.994473 (22.575) All:0.992446 (21.218)";

INSTANTIATE_TEST_SUITE_P(
    Rows, SsimLog,
    ::testing::Values(
        SsimRow{"Summary", std::string("Input #0, matroska\n") + kSummary + "\n", 0.992446},
        SsimRow{"SummaryWithoutNewline", kSummary, 0.992446},
        SsimRow{"IdenticalIsOne",
                "[Parsed_ssim_0 @ 0x1] SSIM Y:1.000000 (inf) U:1.000000 (inf) V:1.000000 (inf) "
                "All:1.000000 (inf)",
                1.0},
        // A name in the log that holds the word must not be read as the figure.
        SsimRow{"NameHoldsTheWord",
                "Input #0, from 'file:SSIM All:0.5.mkv':\n" + std::string(kSummary), 0.992446},
        SsimRow{"NoSummary", "Input #0, matroska\n[out#0] Conversion failed!\n", std::nullopt},
        SsimRow{"AllMissing", "[Parsed_ssim_0 @ 0x1] SSIM Y:0.9 (10.0)", std::nullopt},
        SsimRow{"NotANumber", "[Parsed_ssim_0 @ 0x1] SSIM Y:nan All:nan (nan)", std::nullopt},
        SsimRow{"OutOfRange", "[Parsed_ssim_0 @ 0x1] SSIM All:1.5 (3.0)", std::nullopt},
        SsimRow{"Empty", "", std::nullopt}),
    quorvin::testing::RowName{});

TEST(SsimDecibels, AsFfmpegPrintsThem) {
    EXPECT_NEAR(SsimDecibels(0.992446), 21.218, 0.001);
    EXPECT_NEAR(SsimDecibels(0.9), 10.0, 1e-9);
    EXPECT_TRUE(std::isinf(SsimDecibels(1.0)));
}

} // namespace
} // namespace quorvin::fit
