// SPDX-License-Identifier: MIT
#include <quorvin/calc/cp1252.h>
#include <quorvin/testing/rows.h>

#include <gtest/gtest.h>

#include <ostream>

namespace quorvin {
namespace {

struct CodeCase {
    const char* name;
    unsigned char byte;
    char32_t code;
};

void PrintTo(const CodeCase& row, std::ostream* out) {
    *out << row.name;
}

class Cp1252Code : public ::testing::TestWithParam<CodeCase> {};

TEST_P(Cp1252Code, MapsBothWays) {
    EXPECT_EQ(Cp1252ToUnicode(GetParam().byte), GetParam().code);
    EXPECT_EQ(UnicodeToCp1252(GetParam().code), std::optional<unsigned char>(GetParam().byte));
}

INSTANTIATE_TEST_SUITE_P(Rows, Cp1252Code,
                         ::testing::Values(CodeCase{"Ascii", 0x41, 0x41},
                                           CodeCase{"EuroSign", 0x80, 0x20AC},
                                           CodeCase{"Undefined81KeepsItsValue", 0x81, 0x81},
                                           CodeCase{"LeftDoubleQuote", 0x93, 0x201C},
                                           CodeCase{"YWithDiaeresisCapital", 0x9F, 0x178},
                                           CodeCase{"NoBreakSpace", 0xA0, 0xA0},
                                           CodeCase{"AGraveOfModalita", 0xE0, 0xE0},
                                           CodeCase{"YWithDiaeresis", 0xFF, 0xFF}),
                         quorvin::testing::RowName());

const std::string kAllBytes = [] {
    std::string bytes;
    for (int b = 255; b >= 0; --b) {
        bytes.push_back(static_cast<char>(b));
    }
    return bytes;
}();

TEST(Windows1252, EveryByteSurvivesUnicode) {
    EXPECT_EQ(ToWindows1252(FromWindows1252(kAllBytes)), kAllBytes);
    EXPECT_EQ(FromWindows1252("\x80\x9F\x81"), u"\u20ac\u0178\u0081");
}

TEST(Windows1252, CharacterWithoutAByteIsAQuestionMark) {
    // What the ANSI registry functions would give, and no digit, so no field takes it as a number.
    EXPECT_EQ(ToWindows1252(u"\u0100\u0080\U0001F600x"), "???x");
    EXPECT_EQ(ToWindows1252(u"9\u0105\U0001F600"), "9??");
    EXPECT_EQ(UnicodeToCp1252(0x100), std::nullopt);
}

} // namespace
} // namespace quorvin
