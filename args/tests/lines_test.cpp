// SPDX-License-Identifier: MIT
#include <quorvin/args/lines.h>
#include <quorvin/testing/rows.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace quorvin::args {
namespace {

struct SplitRow {
    const char* name;
    friend void PrintTo(const SplitRow& row, std::ostream* os) { *os << row.name; }
    std::string text;
    std::vector<std::string> lines;
};

class Lines : public ::testing::TestWithParam<SplitRow> {};

// However the stream is cut into two chunks, the same lines come out.
TEST_P(Lines, SameAtEveryCut) {
    const SplitRow& row = GetParam();
    const std::string_view text = row.text;
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        std::vector<std::string> lines;
        const auto keep = [&](std::string_view line) { lines.emplace_back(line); };
        LineSplitter splitter;
        splitter.Feed(text.substr(0, cut), keep);
        splitter.Feed(text.substr(cut), keep);
        splitter.Finish(keep);
        EXPECT_EQ(lines, row.lines) << "cut at " << cut;
    }
}

// A whole text gives the same lines, each a view into the text itself.
TEST_P(Lines, WholeTextGivesViewsIntoIt) {
    const SplitRow& row = GetParam();
    const std::string_view text = row.text;
    std::vector<std::string> lines;
    ForEachLine(text, [&](std::string_view line) {
        EXPECT_GE(line.data(), text.data());
        EXPECT_LE(line.data() + line.size(), text.data() + text.size());
        lines.emplace_back(line);
    });
    EXPECT_EQ(lines, row.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Lines,
    ::testing::Values(SplitRow{"Nothing", "", {}},
                      SplitRow{"EndedLines", "a=1\nprogress=end\n", {"a=1", "progress=end"}},
                      SplitRow{"LastLineWithoutEnd", "x\ny", {"x", "y"}},
                      SplitRow{"CarriageReturnAndNewline", "a\r\nb\r\n", {"a", "b"}},
                      SplitRow{"LastLineEndsInReturn", "a\nb\r", {"a", "b"}},
                      SplitRow{"BlankLinesKept", "\n\r\n\n", {"", "", ""}},
                      SplitRow{"ReturnInsideStays", "a\rb\n", {"a\rb"}},
                      SplitRow{"OnlyOneReturnGoes", "a\r\r\n", {"a\r"}}),
    quorvin::testing::RowName{});

} // namespace
} // namespace quorvin::args
