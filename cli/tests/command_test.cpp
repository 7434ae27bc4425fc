// SPDX-License-Identifier: MIT
#include "run_calc.h"

#include <quorvin/testing/rows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using quorvin::cli::testing::Coprocess;
using quorvin::cli::testing::Outcome;
using quorvin::cli::testing::RunCalc;

struct CommandRow {
    const char* name;
    std::string args;
    int status;
    std::string out;
    friend void PrintTo(const CommandRow& row, std::ostream* os) { *os << row.name; }
};

class Command : public ::testing::TestWithParam<CommandRow> {};

TEST_P(Command, PrintsTheFigures) {
    const CommandRow& row = GetParam();
    const Outcome outcome = RunCalc(row.args);
    EXPECT_EQ(outcome.status, row.status) << outcome.err;
    EXPECT_EQ(outcome.out, row.out);
    EXPECT_EQ(outcome.err.empty(), row.status == 0) << outcome.err;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Command,
    ::testing::Values(
        CommandRow{"Defaults", "--length 90", 0, "953464 bps\n953 kbps\n"},
        CommandRow{"SinglePass", "--single-pass --length=90", 0, "996521 bps\n996 kbps\n"},
        CommandRow{"CdAndAudio", "--cd 650 --audio 96 --length 100", 0, "807794 bps\n807 kbps\n"},
        CommandRow{"HexLength", "--length '$5A'", 0, "953464 bps\n953 kbps\n"},
        CommandRow{"SameModeTwice", "--double-pass --double-pass --length 90", 0,
                   "953464 bps\n953 kbps\n"},
        CommandRow{"NoRate", "--length 0", 0, "-\n-\n"},
        CommandRow{"KbpsOnly", "--kbps --size 1400 --audio 192 --single-pass --length 120", 0,
                   "1494\n"},
        CommandRow{"KbpsWithoutRate", "--kbps --length 0", 1, "-\n"},
        CommandRow{"MissingLength", "--audio 128", 2, ""},
        CommandRow{"BadNumber", "--length abc", 2, ""},
        CommandRow{"TrailingBlankNumber", "--length '90 '", 2, ""},
        CommandRow{"MissingValue", "--length", 2, ""},
        CommandRow{"UnknownOption", "--length 90 --fast", 2, ""},
        CommandRow{"StrayArgument", "--length 90 700", 2, ""},
        CommandRow{"UnknownCd", "--cd 800 --length 90", 2, ""},
        CommandRow{"ModesConflict", "--single-pass --double-pass --length 90", 2, ""},
        CommandRow{"SizesConflict", "--cd 700 --size 700 --length 90", 2, ""},
        CommandRow{"BatchWithLength", "--batch --length 90", 2, ""},
        // Refused because it was given, not because of its value: 128 is also the default.
        CommandRow{"BatchWithDefaultAudio", "--batch --audio 128", 2, ""},
        CommandRow{"BatchWithOtherAudio", "--batch --audio 96", 2, ""},
        CommandRow{"BatchWithDefaultSize", "--batch --size 700", 2, ""},
        CommandRow{"BatchWithDefaultMode", "--batch --double-pass", 2, ""},
        CommandRow{"OptionsEndAtDoubleDash", "--length 90 --", 0, "953464 bps\n953 kbps\n"},
        CommandRow{"OperandAfterDoubleDash", "--length 90 -- --kbps", 2, ""},
        CommandRow{"FlagWithValue", "--kbps=1 --length 90", 2, ""}),
    quorvin::testing::RowName{});

TEST(Command, BadOptionsAreExplained) {
    EXPECT_EQ(RunCalc("--length abc").err,
              "quorvin-calc: --length: 'abc' is not a valid integer value\n"
              "Try 'quorvin-calc --help'.\n");
    EXPECT_EQ(RunCalc("--frobnicate").err,
              "quorvin-calc: unknown option '--frobnicate'\nTry 'quorvin-calc --help'.\n");
    EXPECT_EQ(RunCalc("--cd 800 --length 90").err,
              "quorvin-calc: --cd takes 650, 700, 1300 or 1400, not '800'\n"
              "Try 'quorvin-calc --help'.\n");
}

TEST(Command, HelpAndVersion) {
    const Outcome help = RunCalc("--help --bogus-after-help");
    EXPECT_EQ(help.status, 2) << "an unknown option is an error even with --help";
    const Outcome plain_help = RunCalc("--help");
    EXPECT_EQ(plain_help.status, 0);
    EXPECT_NE(plain_help.out.find("--batch"), std::string::npos);
    const Outcome version = RunCalc("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "quorvin-calc (Quorvin) 1.12\n"
                           "Copyright (c) 2026 the Quorvin developers\n"
                           "License MIT: <https://opensource.org/license/mit>\n"
                           "This is free software: you are free to change and redistribute it.\n"
                           "There is NO WARRANTY, to the extent permitted by law.\n");
}

// A full disk must not pass for success.
TEST(Command, FailedOutputIsAnError) {
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full here";
    }
    for (const std::string args :
         {"--length 90", "--batch", "plan --target 1GB --duration 60", "plan --batch"}) {
        const Outcome outcome = RunCalc(args, "90\t128\t700\t8\n", "/dev/full");
        EXPECT_EQ(outcome.status, 2) << args;
        EXPECT_NE(outcome.err, "") << args;
    }
}

struct BatchRow {
    const char* name;
    std::string input;
    int status;
    std::string out;
    friend void PrintTo(const BatchRow& row, std::ostream* os) { *os << row.name; }
};

class Batch : public ::testing::TestWithParam<BatchRow> {};

TEST_P(Batch, OneLineOutForEachLineIn) {
    const BatchRow& row = GetParam();
    const Outcome outcome = RunCalc("--batch", row.input);
    EXPECT_EQ(outcome.status, row.status);
    EXPECT_EQ(outcome.out, row.out);
    EXPECT_EQ(outcome.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Batch,
    ::testing::Values(
        BatchRow{"Good", "90\t128\t700\t8\n90\t128\t700\t4\n", 0,
                 "953464 bps\t953 kbps\n996521 bps\t996 kbps\n"},
        BatchRow{"GoesOnAfterError", "90\tabc\t700\t8\n45\t0\t700\t8\n", 1,
                 "error\t'abc' is not a valid integer value\n2162928 bps\t2162 kbps\n"},
        BatchRow{"CrlfAndNoLastNewline", "90\t128\t700\t8\r\n0\t1\t1\t8", 0,
                 "953464 bps\t953 kbps\n-\t-\n"},
        BatchRow{"EmptyLine", "\n", 1,
                 "error\texpected 4 tab-separated fields LENGTH AUDIO SIZE MODE, found 1\n"},
        BatchRow{"NoInput", "", 0, ""},
        BatchRow{"AnyModeWord", "90\t128\t700\t12\n90\t128\t700\t0\n", 0,
                 "953464 bps\t953 kbps\n959412 bps\t959 kbps\n"}),
    quorvin::testing::RowName{});

// Each line is answered while the input is still open, so a script can use the command as a
// coprocess.
TEST(Batch, AnswersEachLineAtOnce) {
    Coprocess calc({"--batch"});
    ASSERT_TRUE(calc.Started());
    ASSERT_TRUE(calc.Send("90\t128\t700\t8\n"));
    EXPECT_EQ(calc.ReadLine(), "953464 bps\t953 kbps\n");
    ASSERT_TRUE(calc.Send("90\tabc\t700\t8\r\n"));
    EXPECT_EQ(calc.ReadLine(), "error\t'abc' is not a valid integer value\n");
    calc.CloseInput();
    EXPECT_EQ(calc.ReadLine(), "");
}

TEST(Batch, LargeInputKeepsEveryLineInOrder) {
    std::string input;
    for (int i = 1; i <= 50000; ++i) {
        input += std::to_string(i % 300) + "\t128\t700\t8\n";
    }
    const Outcome outcome = RunCalc("--batch", input);
    EXPECT_EQ(outcome.status, 0);
    std::istringstream lines(outcome.out);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        if (count % 300 == 0) {
            ASSERT_EQ(line, "-\t-") << "line " << count;
        } else if (count % 300 == 90) {
            ASSERT_EQ(line, "953464 bps\t953 kbps") << "line " << count;
        }
    }
    EXPECT_EQ(count, 50000);
}

} // namespace
