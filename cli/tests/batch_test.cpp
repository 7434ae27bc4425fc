// SPDX-License-Identifier: MIT
#include <quorvin/cli/batch.h>
#include <quorvin/testing/rows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

namespace quorvin::cli {
namespace {

struct LineRow {
    const char* name;
    std::string line;
    std::string output;
    bool ok;
    friend void PrintTo(const LineRow& row, std::ostream* os) { *os << row.name; }
};

class BatchLine : public ::testing::TestWithParam<LineRow> {};

TEST_P(BatchLine, GivesOneOutputLine) {
    const LineRow& row = GetParam();
    std::string out;
    EXPECT_EQ(AppendBatchLine(row.line, out), row.ok);
    EXPECT_EQ(out, row.output);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BatchLine,
    ::testing::Values(
        LineRow{"Film", "90\t128\t700\t8", "953464 bps\t953 kbps\n", true},
        LineRow{"SinglePass", "90\t128\t700\t4", "996521 bps\t996 kbps\n", true},
        LineRow{"HexFields", "$5A\tx80\t0x2BC\t$8", "953464 bps\t953 kbps\n", true},
        LineRow{"NoRate", "0\t128\t700\t8", "-\t-\n", true},
        LineRow{"BadField", "90\tabc\t700\t8", "error\t'abc' is not a valid integer value\n",
                false},
        LineRow{"FirstBadFieldReported", "x\ty\t700\t8",
                "error\t'x' is not a valid integer value\n", false},
        // The strict conversion keeps blanks other than leading spaces as part of the field.
        LineRow{"TrailingBlank", "90\t128\t700 \t8", "error\t'700 ' is not a valid integer value\n",
                false},
        LineRow{"LeadingSpaces", "  90\t128\t700\t8", "953464 bps\t953 kbps\n", true},
        LineRow{"EmptyField", "90\t\t700\t8", "error\t'' is not a valid integer value\n", false},
        LineRow{"Empty", "",
                "error\texpected 4 tab-separated fields LENGTH AUDIO SIZE MODE, found 1\n", false},
        LineRow{"ThreeFields", "90\t128\t700",
                "error\texpected 4 tab-separated fields LENGTH AUDIO SIZE MODE, found 3\n", false},
        LineRow{"FiveFields", "90\t128\t700\t8\t",
                "error\texpected 4 tab-separated fields LENGTH AUDIO SIZE MODE, found 5\n", false}),
    quorvin::testing::RowName{});

// The same stream cut at every possible place must give the same output.
TEST(BatchReader, ChunkBoundariesDoNotMatter) {
    const std::string input = "90\t128\t700\t8\r\n\r\n\nabc\n45\t0\t700\t8";
    const std::string expected = "953464 bps\t953 kbps\n"
                                 "error\texpected 4 tab-separated fields LENGTH AUDIO SIZE MODE, "
                                 "found 1\n"
                                 "error\texpected 4 tab-separated fields LENGTH AUDIO SIZE MODE, "
                                 "found 1\n"
                                 "error\texpected 4 tab-separated fields LENGTH AUDIO SIZE MODE, "
                                 "found 1\n"
                                 "2162928 bps\t2162 kbps\n";
    for (std::size_t cut = 0; cut <= input.size(); ++cut) {
        for (std::size_t second = cut; second <= input.size(); second += 3) {
            BatchReader reader;
            std::string out;
            reader.Feed(std::string_view(input).substr(0, cut), out);
            reader.Feed(std::string_view(input).substr(cut, second - cut), out);
            reader.Feed(std::string_view(input).substr(second), out);
            reader.Finish(out);
            ASSERT_EQ(out, expected) << "cuts at " << cut << " and " << second;
            EXPECT_EQ(reader.Lines(), 5u);
            EXPECT_EQ(reader.Errors(), 3u);
        }
    }
}

TEST(BatchReader, VeryLongLineIsOneLine) {
    const std::string field(5'000'000, '7');
    const std::string input = field + "\t1\t1\t8\n90\t128\t700\t8\n";
    BatchReader reader;
    std::string out;
    for (std::size_t at = 0; at < input.size(); at += 65536) {
        reader.Feed(std::string_view(input).substr(at, 65536), out);
    }
    reader.Finish(out);
    EXPECT_EQ(reader.Lines(), 2u);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2);
    EXPECT_TRUE(out.starts_with("error\t'777"));
    EXPECT_TRUE(out.ends_with("\n953464 bps\t953 kbps\n"));
}

} // namespace
} // namespace quorvin::cli
