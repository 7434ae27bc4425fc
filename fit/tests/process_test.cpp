// SPDX-License-Identifier: MIT
#include <quorvin/fit/process.h>
#include <quorvin/testing/rows.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace quorvin::fit {
namespace {

// A child's standard output reaches the caller line by line, its standard error whole.
struct ChildRow {
    const char* name;
    friend void PrintTo(const ChildRow& row, std::ostream* os) { *os << row.name; }
    const char* script; // for /bin/sh -c
    std::vector<std::string> lines;
    std::string err;
    int exit_code;
};

class Child : public ::testing::TestWithParam<ChildRow> {};

TEST_P(Child, HandsOnEveryLine) {
    const ChildRow& row = GetParam();
    std::vector<std::string> lines;
    const ChildResult result = RunChild({"/bin/sh", "-c", row.script},
                                        [&](std::string_view line) { lines.emplace_back(line); });
    EXPECT_EQ(lines, row.lines);
    EXPECT_EQ(result.err, row.err);
    EXPECT_EQ(result.exit_code, row.exit_code);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Child,
    ::testing::Values(
        ChildRow{
            "Progress", "printf 'frame=1\\nprogress=end\\n'", {"frame=1", "progress=end"}, "", 0},
        ChildRow{"LastLineWithoutEnd", "printf 'x\\ny'", {"x", "y"}, "", 0},
        // Written in pieces, with pauses between them: still one line.
        ChildRow{
            "LineInPieces", "printf 'out_'; sleep 0.1; printf 'time=1\\n'", {"out_time=1"}, "", 0},
        ChildRow{"ErrorsKeptWhole",
                 "printf 'a\\n'; printf 'bad\\nworse\\n' >&2; exit 3",
                 {"a"},
                 "bad\nworse\n",
                 3}),
    quorvin::testing::RowName{});

} // namespace
} // namespace quorvin::fit
