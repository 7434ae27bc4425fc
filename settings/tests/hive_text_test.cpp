// SPDX-License-Identifier: MIT
#include "test_values.h"

#include <quorvin/settings/hive_text.h>
#include <quorvin/testing/rows.h>

#include <gtest/gtest.h>

#include <ostream>

namespace quorvin::hive {
namespace {

using quorvin::testing::Dword;
using quorvin::testing::Sz;

const std::string kKey = quorvin::testing::kFullSettingsKey;

std::string Utf16File(std::u16string_view text) {
    std::string out = "\xFF\xFE";
    for (const char16_t c : text) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}

struct ReadCase {
    const char* name;
    std::string file;
    std::string_view value_name;
    std::optional<RegistryValue> expected;
    friend void PrintTo(const ReadCase& row, std::ostream* out) { *out << row.name; }
};

class HiveRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(HiveRead, GivesTheStoredValue) {
    const HiveText hive = ParseHive(GetParam().file);
    EXPECT_FALSE(hive.damaged);
    EXPECT_EQ(FindValue(hive, kKey, GetParam().value_name), GetParam().expected);
    // Nothing is lost on the way through.
    EXPECT_EQ(WriteHive(hive), GetParam().file);
}

const std::string kSection = "[HKEY_CURRENT_USER\\software\\Varnesso\\Quorvin]";

const std::string kWithUnreadable = "REGEDIT4\r\n" + kSection +
                                    "\r\n\"Durata\"=number:123456789\r\nrubbish\r\n"
                                    "\"Audio\"=\"C:\\x\"\r\n\"Dimensione\"=dword:000002bc\r\n";

INSTANTIATE_TEST_SUITE_P(
    Rows, HiveRead,
    ::testing::Values(
        ReadCase{"DwordCrLf", "REGEDIT4\r\n\r\n" + kSection + "\r\n\"WndPosX\"=dword:00000064\r\n",
                 "WndPosX", Dword(100)},
        ReadCase{"LineFeedsOnly", "REGEDIT4\n\n" + kSection + "\n\"Durata\"=dword:0000005a\n",
                 "Durata", Dword(90)},
        ReadCase{"CarriageReturnsOnly", "REGEDIT4\r\r" + kSection + "\r\"Durata\"=dword:ffffffff\r",
                 "Durata", Dword(0xFFFFFFFF)},
        ReadCase{"KeyAndValueNamesIgnoreCase",
                 "REGEDIT4\r\n[hkey_current_user\\Software\\VARNESSO\\quorvin]\r\n"
                 "\"MODALITA\"=DWORD:0000000C\r\n",
                 "Modalita", Dword(12)},
        ReadCase{"CommentsAndBlanksAround",
                 "REGEDIT4\r\n; exported by hand\r\n" + kSection +
                     "\r\n  ; a note\r\n\r\n\"Audio\" = \"128\"  \r\n",
                 "Audio", Sz("128")},
        ReadCase{"StringEscapes",
                 "REGEDIT4\r\n" + kSection + "\r\n\"Lingua\"=\"a\\\\b\\\"c;[=] \xE8\"\r\n",
                 "Lingua", Sz("a\\b\"c;[=] \xE8")},
        ReadCase{"Binary", "REGEDIT4\r\n" + kSection + "\r\n\"B\"=hex:00,ff,7f\r\n", "B",
                 RegistryValue{RegBinary, std::string("\x00\xff\x7f", 3)}},
        ReadCase{"EmptyBinary", "REGEDIT4\r\n" + kSection + "\r\n\"B\"=hex:\r\n", "B",
                 RegistryValue{RegBinary, ""}},
        ReadCase{"ExpandStringAnsi", "REGEDIT4\r\n" + kSection + "\r\n\"E\"=hex(2):25,41,25,00\r\n",
                 "E", RegistryValue{RegExpandSz, std::string("%A%\0", 4)}},
        ReadCase{"ContinuedLines",
                 "REGEDIT4\r\n" + kSection +
                     "\r\n\"Q\"=hex(b):01,02,03,\\\r\n  04,05,\\\n  06,07,08\r\n",
                 "Q", RegistryValue{RegQword, "\x01\x02\x03\x04\x05\x06\x07\x08"}},
        ReadCase{"DefaultValue", "REGEDIT4\r\n" + kSection + "\r\n@=\"x\"\r\n", "", Sz("x")},
        ReadCase{"LastOneWins",
                 "REGEDIT4\r\n" + kSection + "\r\n\"Durata\"=dword:00000001\r\n" + kSection +
                     "\r\n\"durata\"=dword:00000002\r\n",
                 "Durata", Dword(2)},
        ReadCase{"NoFinalLineEnd", "REGEDIT4\r\n" + kSection + "\r\n\"Durata\"=dword:00000007",
                 "Durata", Dword(7)},
        ReadCase{"UnreadableLineSkipped", kWithUnreadable, "Durata", std::nullopt},
        ReadCase{"BadEscapeSkipped", kWithUnreadable, "Audio", std::nullopt},
        ReadCase{"ValueAfterUnreadableLines", kWithUnreadable, "Dimensione", Dword(700)},
        ReadCase{"UnicodeExport",
                 Utf16File(u"Windows Registry Editor Version 5.00\r\n\r\n"
                           u"[HKEY_CURRENT_USER\\Software\\Varnesso\\Quorvin]\r\n"
                           u"\"Lingua\"=\"Itali\u00e0 \u20ac \u4e2d\"\r\n"),
                 "Lingua", Sz("Itali\xE0 \x80 ?")},
        ReadCase{"UnicodeExpandString",
                 Utf16File(u"Windows Registry Editor Version 5.00\r\n"
                           u"[HKEY_CURRENT_USER\\software\\Varnesso\\Quorvin]\r\n"
                           u"\"E\"=hex(2):25,00,41,00,25,00,00,00\r\n"),
                 "E", RegistryValue{RegExpandSz, std::string("%A%\0", 4)}},
        ReadCase{"ValueOfAnotherKeyIsNotOurs",
                 "REGEDIT4\r\n[HKEY_CURRENT_USER\\software\\Varnesso\\Quorvin\\Sub]\r\n"
                 "\"Durata\"=dword:00000001\r\n",
                 "Durata", std::nullopt},
        ReadCase{"DeletionSectionHoldsNoValues",
                 "REGEDIT4\r\n[-HKEY_CURRENT_USER\\software\\Varnesso\\Quorvin]\r\n"
                 "\"Durata\"=dword:1\r\n",
                 "Durata", std::nullopt}),
    quorvin::testing::RowName());

struct DamageCase {
    const char* name;
    std::string file;
    bool damaged;
    friend void PrintTo(const DamageCase& row, std::ostream* out) { *out << row.name; }
};

class HiveDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(HiveDamage, IsFlaggedAndNeverCrashes) {
    const HiveText hive = ParseHive(GetParam().file);
    EXPECT_EQ(hive.damaged, GetParam().damaged);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, HiveDamage,
    ::testing::Values(
        DamageCase{"EmptyFile", "", false},
        DamageCase{"NoHeader", kSection + "\r\n\"Durata\"=dword:1\r\n", true},
        DamageCase{"HeaderNotFirst", "; note\r\nREGEDIT4\r\n", true},
        DamageCase{"BinaryJunk", std::string("REGEDIT4\r\n\x00\x01\x02\xff", 14), true},
        DamageCase{"CutOffInString", "REGEDIT4\r\n" + kSection + "\r\n\"Lingua\"=\"Ital", true},
        DamageCase{"CutOffInContinuation", "REGEDIT4\r\n" + kSection + "\r\n\"B\"=hex:00,01,\\\r\n",
                   true},
        DamageCase{"OddUnicodeLength", Utf16File(u"Windows Registry Editor Version 5.00\r\n") + "x",
                   true},
        DamageCase{"BigEndianUnicode", "\xFE\xFF" + std::string("\0R", 2), true},
        DamageCase{"UnreadableLinesInGoodFile",
                   "REGEDIT4\r\n" + kSection + "\r\nnot a value\r\n\"X\"=weird:1\r\n", false},
        DamageCase{"CompleteLastLineWithoutLineEnd", "REGEDIT4\r\n" + kSection, false},
        DamageCase{"DwordCutOffAtTheEnd", "REGEDIT4\r\n" + kSection + "\r\n\"D\"=dword:0000057",
                   true},
        DamageCase{"DwordOfSevenDigits", "REGEDIT4\r\n" + kSection + "\r\n\"D\"=dword:0000057\r\n",
                   true},
        DamageCase{"DwordOfNineDigits", "REGEDIT4\r\n" + kSection + "\r\n\"D\"=dword:123456789\r\n",
                   true},
        DamageCase{"DwordNotHex", "REGEDIT4\r\n" + kSection + "\r\n\"D\"=dword:xyz\r\n", true},
        DamageCase{"HexCutMidByte", "REGEDIT4\r\n" + kSection + "\r\n\"B\"=hex:00,0", true},
        DamageCase{"HexByteOfOneDigit", "REGEDIT4\r\n" + kSection + "\r\n\"B\"=hex:00,0\r\n", true},
        DamageCase{"HexEndingOnAComma", "REGEDIT4\r\n" + kSection + "\r\n\"B\"=hex:00,01,\r\n",
                   true},
        DamageCase{"HexContinuationThenABlankLine",
                   "REGEDIT4\r\n" + kSection + "\r\n\"B\"=hex:00,01,\\\r\n\r\n", true},
        DamageCase{"HexTypeUnclosed", "REGEDIT4\r\n" + kSection + "\r\n\"B\"=hex(2:00\r\n", true},
        DamageCase{"StringWithoutClosingQuote",
                   "REGEDIT4\r\n" + kSection + "\r\n\"Lingua\"=\"Ital\r\n", true},
        DamageCase{"Utf8ByteOrderMark", "\xEF\xBB\xBFREGEDIT4\r\n" + kSection + "\r\n", false},
        DamageCase{"TrailingCtrlZ", "REGEDIT4\r\n" + kSection + "\r\n\x1A", false},
        DamageCase{"StrayNul", "REGEDIT4\r\n" + kSection + std::string("\r\n\0\r\n", 5), false},
        DamageCase{"FormFeed", "REGEDIT4\r\n\f\r\n" + kSection + "\r\n", false},
        DamageCase{"LowerCaseHeader", "regedit4\r\n" + kSection + "\r\n", false},
        DamageCase{"BlankFirstLine", "\r\n  \r\nREGEDIT4\r\n" + kSection + "\r\n", false},
        DamageCase{"UnknownTypeIsNoDamage", "REGEDIT4\r\n" + kSection + "\r\n\"X\"=hexagon\r\n",
                   false}),
    quorvin::testing::RowName());

struct RoundTripCase {
    const char* name;
    RegistryValue value;
    friend void PrintTo(const RoundTripCase& row, std::ostream* out) { *out << row.name; }
};

struct FileForm {
    const char* name;
    bool unicode;
    friend void PrintTo(const FileForm& row, std::ostream* out) { *out << row.name; }
};

class HiveRoundTrip : public ::testing::TestWithParam<std::tuple<RoundTripCase, FileForm>> {};

TEST_P(HiveRoundTrip, ReadsBackWhatWasWritten) {
    const auto& [row, form] = GetParam();
    HiveText hive = form.unicode ? ParseHive(Utf16File(u"Windows Registry Editor Version 5.00\r\n"))
                                 : NewHive();
    SetValue(hive, kKey, "Before", Sz("b"));
    SetValue(hive, kKey, "Value", row.value);
    SetValue(hive, kKey, "After", Dword(1));
    const std::string file = WriteHive(hive);
    const HiveText again = ParseHive(file);
    EXPECT_FALSE(again.damaged);
    EXPECT_EQ(FindValue(again, kKey, "Value"), row.value);
    EXPECT_EQ(FindValue(again, kKey, "Before"), Sz("b"));
    EXPECT_EQ(FindValue(again, kKey, "After"), Dword(1));
    for (std::size_t line = 0; line < again.lines.size(); ++line) {
        EXPECT_LE(LineText(again, line).find_first_of(u"\r\n"), 80U) << file;
    }
}

const std::string kAllBytes = [] {
    std::string bytes;
    for (int b = 255; b >= 0; --b) {
        bytes.push_back(static_cast<char>(b));
    }
    return bytes;
}();

INSTANTIATE_TEST_SUITE_P(
    Rows, HiveRoundTrip,
    ::testing::Combine(
        ::testing::Values(
            RoundTripCase{"Dword", Dword(0x80000000)},
            RoundTripCase{"ShortDword", {RegDword, "\x05\x00"}},
            RoundTripCase{"PlainString", Sz("English")}, RoundTripCase{"EmptyString", Sz("")},
            RoundTripCase{"AwkwardCharacters", Sz("\"\\;[=] x\"\\ \x80\xE0\xFF\x81\x9D")},
            RoundTripCase{"StringWithoutNul", {RegSz, "128"}},
            RoundTripCase{"StringWithInnerNul", {RegSz, std::string("12\08\0", 5)}},
            RoundTripCase{"StringWithLineBreak", Sz("a\r\nb")},
            RoundTripCase{"ExpandString", {RegExpandSz, std::string("%TEMP%\\\xE9\0", 9)}},
            RoundTripCase{"MultiString", {RegMultiSz, std::string("a\0b\0\0", 5)}},
            RoundTripCase{"Qword", {RegQword, "\x01\x02\x03\x04\x05\x06\x07\x08"}},
            RoundTripCase{"NoneType", {RegNone, "\x00"}},
            RoundTripCase{"TypeOutsideTheList", {0xFFFF0001, "z"}},
            RoundTripCase{"LongBinary", {RegBinary, kAllBytes + kAllBytes}},
            RoundTripCase{"EmptyBinary", {RegBinary, ""}}),
        ::testing::Values(FileForm{"Ansi", false}, FileForm{"Unicode", true})),
    quorvin::testing::RowName());

TEST(HiveWrite, NewHiveIsRegedit4WithCrLf) {
    HiveText hive = NewHive();
    SetValue(hive, kKey, "WndPosX", Dword(100));
    SetValue(hive, kKey, "Audio", Sz("128"));
    EXPECT_EQ(WriteHive(hive),
              "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\software\\Varnesso\\Quorvin]\r\n"
              "\"WndPosX\"=dword:00000064\r\n\"Audio\"=\"128\"\r\n");
}

TEST(HiveWrite, RewriteChangesOnlyThatValue) {
    const std::string before = "REGEDIT4\n; mine\n\n[HKEY_CURRENT_USER\\Software\\Other]\n"
                               "\"X\"=hex(7):61,00,00\n\n"
                               "[HKEY_CURRENT_USER\\Software\\Varnesso\\Quorvin]\n"
                               "\"audio\"=\"96\"\nodd line\n\"Durata\"=dword:00000001\n\n"
                               "[HKEY_CURRENT_USER\\Software\\Zeta]\n@=\"z\"";
    HiveText hive = ParseHive(before);
    SetValue(hive, kKey, "Audio", Sz("128"));
    SetValue(hive, kKey, "Lingua", Sz("English"));
    SetValue(hive, "HKEY_CURRENT_USER\\Software\\Zeta", "N", Dword(2));
    EXPECT_EQ(WriteHive(hive), "REGEDIT4\n; mine\n\n[HKEY_CURRENT_USER\\Software\\Other]\n"
                               "\"X\"=hex(7):61,00,00\n\n"
                               "[HKEY_CURRENT_USER\\Software\\Varnesso\\Quorvin]\n"
                               "\"audio\"=\"128\"\r\nodd line\n\"Durata\"=dword:00000001\n"
                               "\"Lingua\"=\"English\"\r\n\n"
                               "[HKEY_CURRENT_USER\\Software\\Zeta]\n@=\"z\"\r\n"
                               "\"N\"=dword:00000002\r\n");
}

TEST(HiveWrite, EndOfFileMarkStaysLast) {
    HiveText hive = ParseHive("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Other]\r\n\x1A");
    SetValue(hive, kKey, "Durata", Dword(90));
    EXPECT_FALSE(hive.damaged);
    EXPECT_EQ(WriteHive(hive), "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Other]\r\n\r\n"
                               "[HKEY_CURRENT_USER\\software\\Varnesso\\Quorvin]\r\n"
                               "\"Durata\"=dword:0000005a\r\n\x1A");
}

TEST(HiveWrite, UnicodeFileStaysUnicode) {
    const std::string before =
        Utf16File(u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Other]\r\n"
                  u"\"Name\"=\"\u4e2d\u6587\"\r\n");
    HiveText hive = ParseHive(before);
    SetValue(hive, kKey, "Lingua", Sz("Italiano \xE0"));
    EXPECT_EQ(
        WriteHive(hive),
        Utf16File(u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Other]\r\n"
                  u"\"Name\"=\"\u4e2d\u6587\"\r\n\r\n"
                  u"[HKEY_CURRENT_USER\\software\\Varnesso\\Quorvin]\r\n"
                  u"\"Lingua\"=\"Italiano \u00e0\"\r\n"));
}

TEST(HiveKeys, ExistsThroughItsSectionOrASubkeys) {
    EXPECT_TRUE(HasKey(ParseHive("REGEDIT4\r\n" + kSection + "\r\n"), kKey));
    EXPECT_TRUE(
        HasKey(ParseHive("REGEDIT4\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Varnesso\\Quorvin\\A]"), kKey));
    EXPECT_FALSE(
        HasKey(ParseHive("REGEDIT4\r\n[HKEY_CURRENT_USER\\software\\Varnesso\\QuorvinX]"), kKey));
    EXPECT_FALSE(
        HasKey(ParseHive("REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\software\\Varnesso\\Quorvin]"), kKey));
}

} // namespace
} // namespace quorvin::hive
