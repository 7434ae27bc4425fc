// SPDX-License-Identifier: MIT
#include <quorvin/calc/convert.h>
#include <quorvin/testing/rows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace quorvin {
namespace {

struct ParseRow {
    const char* name;
    std::string text;
    std::optional<std::int32_t> value;
    friend void PrintTo(const ParseRow& row, std::ostream* os) { *os << row.name; }
};

class ParseIntTable : public ::testing::TestWithParam<ParseRow> {};

TEST_P(ParseIntTable, ReadsTheFieldSyntax) {
    const ParseRow& row = GetParam();
    EXPECT_EQ(ParseInt(row.text), row.value);
    EXPECT_EQ(IntOf(row.text), row.value.value_or(0));
    EXPECT_EQ(IntOf(row.text, -7), row.value.value_or(-7));
}

constexpr std::optional<std::int32_t> kInvalid = std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    Rows, ParseIntTable,
    ::testing::Values(
        ParseRow{"Plain", "90", 90}, ParseRow{"LeadingZeros", "007", 7}, ParseRow{"Zero", "0", 0},
        ParseRow{"DoubleZero", "00", 0}, ParseRow{"MinusZero", "-0", 0},
        ParseRow{"PlusZero", "+0", 0}, ParseRow{"Negative", "-5", -5}, ParseRow{"Plus", "+5", 5},
        ParseRow{"LeadingBlanks", "   90", 90}, ParseRow{"Max", "2147483647", 2147483647},
        ParseRow{"Min", "-2147483648", -2147483647 - 1},
        ParseRow{"ManyLeadingZerosMax", "0000000000002147483647", 2147483647},
        ParseRow{"DollarHex", "$5A", 90}, ParseRow{"LowerX", "x5a", 90},
        ParseRow{"UpperX", "X5A", 90}, ParseRow{"ZeroX", "0x5A", 90},
        ParseRow{"ZeroUpperX", "0X5a", 90}, ParseRow{"BlankThenHex", " $10", 16},
        ParseRow{"HexAllOnes", "$FFFFFFFF", -1}, ParseRow{"HexMin", "$80000000", -2147483647 - 1},
        ParseRow{"HexLeadingZeros", "$000000000FFFFFFFF", -1}, ParseRow{"HexZero", "$0", 0},
        ParseRow{"Empty", "", kInvalid}, ParseRow{"OnlyBlanks", "   ", kInvalid},
        ParseRow{"Letters", "abc", kInvalid}, ParseRow{"TrailingLetter", "12x", kInvalid},
        ParseRow{"LoneMinus", "-", kInvalid}, ParseRow{"LonePlus", "+", kInvalid},
        ParseRow{"LoneDollar", "$", kInvalid}, ParseRow{"LoneZeroX", "0x", kInvalid},
        ParseRow{"TrailingBlank", "90 ", kInvalid}, ParseRow{"LeadingTab", "\t90", kInvalid},
        ParseRow{"BlankAfterSign", "- 5", kInvalid}, ParseRow{"SignBeforeHex", "-$5A", kInvalid},
        ParseRow{"PlusBeforeHex", "+x5", kInvalid}, ParseRow{"AboveMax", "2147483648", kInvalid},
        ParseRow{"BelowMin", "-2147483649", kInvalid},
        ParseRow{"NinthHexDigit", "$100000000", kInvalid}, ParseRow{"BadHexDigit", "$5G", kInvalid},
        ParseRow{"DoublePrefix", "$0x5", kInvalid},
        ParseRow{"EmbeddedNul", std::string("9\0", 2), kInvalid},
        ParseRow{"HighByte", "9\xE0", kInvalid}, ParseRow{"Decimal", "1.5", kInvalid}),
    testing::RowName());

TEST(StrictIntOf, NamesTheTextInItsMessage) {
    EXPECT_EQ(StrictIntOf("128"), 128);
    EXPECT_EQ(StrictIntOf("$5A"), 90);
    for (const std::string text : {"abc", "", " 1 "}) {
        EXPECT_THAT([&text] { return StrictIntOf(text); },
                    ::testing::ThrowsMessage<ConvertError>(
                        ::testing::StrEq("'" + text + "' is not a valid integer value")));
    }
}

TEST(TextOf, PlainSignedDecimal) {
    EXPECT_EQ(TextOf(0), "0");
    EXPECT_EQ(TextOf(-1), "-1");
    EXPECT_EQ(TextOf(2147483647), "2147483647");
    EXPECT_EQ(TextOf(-2147483647 - 1), "-2147483648");
    EXPECT_EQ(TextOf(312633497110484), "312633497110484");
}

} // namespace
} // namespace quorvin
