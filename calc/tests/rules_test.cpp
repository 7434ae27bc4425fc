// SPDX-License-Identifier: MIT
#include <quorvin/calc/convert.h>
#include <quorvin/calc/film.h>
#include <quorvin/calc/printers.h>
#include <quorvin/calc/rules.h>
#include <quorvin/testing/rows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>

namespace quorvin {
namespace {

using testing::Film;

// One field's pair before and after a rule; the other fields must stay untouched.
struct PairState {
    std::int32_t value;
    std::int32_t last;
    friend bool operator==(const PairState&, const PairState&) = default;
};

CalcInputs WithPair(NumberField field, PairState pair) {
    CalcInputs in =
        Film({.LengthMin = 11, .AudioKbps = 128, .SizeMB = 22, .PassMode = ModeDoublePass});
    (field == NumberField::Length ? in.LengthMin : in.SizeMB) = pair.value;
    (field == NumberField::Length ? in.LastLengthMin : in.LastSizeMB) = pair.last;
    return in;
}

struct ChangeRow {
    const char* name;
    PairState before;
    std::string text;
    PairState after;
    friend void PrintTo(const ChangeRow& row, std::ostream* os) { *os << row.name; }
};

class RuleA : public ::testing::TestWithParam<std::tuple<NumberField, ChangeRow>> {};

TEST_P(RuleA, TakesOnlyNonZeroNumbersOrTheLiteralZero) {
    const auto& [field, row] = GetParam();
    EXPECT_EQ(FieldTextChanged(WithPair(field, row.before), field, row.text),
              WithPair(field, row.after));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RuleA,
    ::testing::Combine(
        ::testing::Values(NumberField::Length, NumberField::Size),
        ::testing::Values(
            ChangeRow{"Digits", {9, 9}, "90", {90, 90}}, ChangeRow{"Empty", {90, 90}, "", {0, 0}},
            ChangeRow{"LiteralZero", {90, 90}, "0", {0, 0}},
            ChangeRow{"DoubleZeroKeeps", {100, 100}, "00", {100, 100}},
            ChangeRow{"MinusZeroKeeps", {100, 100}, "-0", {100, 100}},
            ChangeRow{"BlankZeroKeeps", {100, 100}, " 0", {100, 100}},
            ChangeRow{"HexZeroKeeps", {100, 100}, "$0", {100, 100}},
            ChangeRow{"LettersKeep", {90, 90}, "abc", {90, 90}},
            ChangeRow{"TrailingBlankKeeps", {90, 90}, "90 ", {90, 90}},
            ChangeRow{"LoneMinusKeeps", {90, 90}, "-", {90, 90}},
            ChangeRow{"LeadingZeros", {90, 90}, "007", {7, 7}},
            ChangeRow{"LeadingBlank", {1, 1}, " 90", {90, 90}},
            ChangeRow{"Hex", {1, 1}, "$5A", {90, 90}},
            ChangeRow{"HexMinusOne", {1, 1}, "$FFFFFFFF", {-1, -1}},
            ChangeRow{"Negative", {1, 1}, "-5", {-5, -5}},
            ChangeRow{"AboveMaxKeeps", {1, 1}, "2147483648", {1, 1}},
            // After a load that failed partway, value and copy differ until a number is taken.
            ChangeRow{"RejoinsSplitPair", {-1, 0}, "abc", {-1, 0}},
            ChangeRow{"NumberRejoins", {-1, 0}, "5", {5, 5}})),
    testing::RowName());

struct LeaveRow {
    const char* name;
    PairState before;
    std::string text;
    std::int32_t value;
    std::string field_text;
    friend void PrintTo(const LeaveRow& row, std::ostream* os) { *os << row.name; }
};

class RuleB : public ::testing::TestWithParam<std::tuple<NumberField, LeaveRow>> {};

TEST_P(RuleB, PutsTheFieldRight) {
    const auto& [field, row] = GetParam();
    const FieldLeftOutcome out = FieldLeft(WithPair(field, row.before), field, row.text);
    EXPECT_EQ(out.inputs, WithPair(field, {row.value, row.before.last}));
    EXPECT_EQ(out.field_text, row.field_text);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RuleB,
    ::testing::Combine(::testing::Values(NumberField::Length, NumberField::Size),
                       ::testing::Values(LeaveRow{"Letters", {90, 90}, "abc", 90, "90"},
                                         LeaveRow{"DoubleZero", {100, 100}, "00", 100, "100"},
                                         LeaveRow{"LeadingZeros", {7, 7}, "007", 7, "7"},
                                         LeaveRow{"Hex", {90, 90}, "$5A", 90, "90"},
                                         LeaveRow{"Zero", {0, 0}, "0", 0, "0"},
                                         LeaveRow{"Empty", {0, 0}, "", 0, "0"},
                                         LeaveRow{"HexMinusOne", {-1, -1}, "$FFFFFFFF", -1, "-1"},
                                         LeaveRow{"Negative", {-5, -5}, "-5", -5, "-5"},
                                         LeaveRow{"TrailingBlank", {90, 90}, "90 ", 90, "90"},
                                         // Never writes the copy: the value follows it.
                                         LeaveRow{"SplitPair", {-1, 42}, "abc", 42, "42"},
                                         LeaveRow{"SplitPairNumber", {-1, 42}, "5", 5, "5"})),
    testing::RowName());

TEST(RuleC, TakesTheListTextStrictly) {
    const CalcInputs in =
        Film({.LengthMin = 90, .AudioKbps = 0, .SizeMB = 700, .PassMode = ModeDoublePass});
    for (const std::string_view entry : kAudioBitrates) {
        EXPECT_EQ(AudioChosen(in, entry).AudioKbps, StrictIntOf(entry));
    }
    EXPECT_EQ(AudioChosen(in, "448"),
              Film({.LengthMin = 90, .AudioKbps = 448, .SizeMB = 700, .PassMode = ModeDoublePass}));
    EXPECT_THROW(AudioChosen(in, ""), ConvertError);
}

TEST(RuleD, SetsTheModeWord) {
    const CalcInputs in = Film({.LengthMin = 90, .AudioKbps = 128, .SizeMB = 700, .PassMode = 12});
    EXPECT_EQ(PassModeChosen(in, ModeSinglePass).PassMode, ModeSinglePass);
    EXPECT_EQ(PassModeChosen(in, ModeDoublePass),
              Film({.LengthMin = 90, .AudioKbps = 128, .SizeMB = 700, .PassMode = 8}));
}

TEST(RuleE, PresetsGiveTheirSizes) {
    const char* expected[] = {"650", "700", "1300", "1400"};
    for (std::size_t i = 0; i < kCdPresets.size(); ++i) {
        EXPECT_EQ(PresetText(i), expected[i]);
        EXPECT_EQ(IntOf(PresetText(i)), kCdPresets[i].size_mb);
    }
    EXPECT_EQ(kCdPresets[0].caption, "1 x 74 min.");
    EXPECT_EQ(kCdPresets[3].caption, "2 x 80 min.");
}

} // namespace
} // namespace quorvin
