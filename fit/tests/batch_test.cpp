// SPDX-License-Identifier: MIT
#include <quorvin/fit/batch.h>
#include <quorvin/fit/error.h>
#include <quorvin/testing/rows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <unistd.h>

namespace quorvin::fit {
namespace {

namespace fs = std::filesystem;

struct NameRow {
    const char* name;
    friend void PrintTo(const NameRow& row, std::ostream* os) { *os << row.name; }
    const char* pattern;
    const char* input;
    const char* cap;
    std::string made; // or a part of the error
    bool refused = false;
};

class Name : public ::testing::TestWithParam<NameRow> {};

TEST_P(Name, MadeFromThePattern) {
    const NameRow& row = GetParam();
    try {
        const std::string made = NameFor(row.pattern, row.input, row.cap, "mp4");
        EXPECT_FALSE(row.refused) << made;
        EXPECT_EQ(made, row.made);
    } catch (const FitError& error) {
        EXPECT_TRUE(row.refused) << error.what();
        EXPECT_EQ(error.Code(), kExitUsage);
        EXPECT_THAT(error.what(), ::testing::HasSubstr(row.made));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Name,
    ::testing::Values(
        NameRow{"Default", "{stem}.{ext}", "films/holiday.mov", "10MB", "holiday.mp4"},
        NameRow{"WithTheCap", "{stem}-{cap}.{ext}", "holiday.mov", "discord-10mb",
                "holiday-discord-10mb.mp4"},
        NameRow{"DotsInTheStem", "{stem}.mkv", "my.film.2024.mov", "1MB", "my.film.2024.mkv"},
        NameRow{"Braces", "{{x}}-{stem}.{ext}", "a.mov", "1MB", "{x}-a.mp4"},
        NameRow{"UnknownPlaceholder", "{name}.mp4", "a.mov", "1MB", "not {name}", true},
        NameRow{"Unclosed", "{stem.mp4", "a.mov", "1MB", "a '{' with no '}'", true},
        NameRow{"LoneClosingBrace", "{stem}}.mp4", "a.mov", "1MB", "write '}}'", true},
        NameRow{"LeavesTheFolder", "../{stem}.mp4", "a.mov", "1MB", "no plain file name", true},
        NameRow{"Hidden", ".{stem}.mp4", "a.mov", "1MB", "no plain file name", true},
        NameRow{"CapWithASlash", "{cap}.mp4", "a.mov", "a/b", "no plain file name", true}),
    quorvin::testing::RowName{});

// A folder stands for its videos, in name order; a file or a missing name stands as given.
TEST(Inputs, AFolderIsItsVideos) {
    std::string pattern = (fs::temp_directory_path() / "quorvin-inputs-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    for (const char* name : {"b.mkv", "a.MP4", "notes.txt", ".hidden.mkv", "c.webm"}) {
        std::ofstream(dir / name) << "x";
    }
    fs::create_directory(dir / "sub.mkv");
    const std::vector<fs::path> files = ExpandInputs({dir, "/nonexistent.mov", dir / "notes.txt"});
    EXPECT_EQ(files, (std::vector<fs::path>{dir / "a.MP4", dir / "b.mkv", dir / "c.webm",
                                            "/nonexistent.mov", dir / "notes.txt"}));
    fs::remove_all(dir);
}

struct ThreadRow {
    const char* name;
    friend void PrintTo(const ThreadRow& row, std::ostream* os) { *os << row.name; }
    int jobs;
    unsigned cores;
    int threads;
};

class Threads : public ::testing::TestWithParam<ThreadRow> {};

TEST_P(Threads, ShareTheCores) {
    EXPECT_EQ(ThreadsPerJob(GetParam().jobs, GetParam().cores), GetParam().threads);
}

INSTANTIATE_TEST_SUITE_P(Rows, Threads,
                         ::testing::Values(ThreadRow{"OneFileChoosesItself", 1, 16, 0},
                                           ThreadRow{"TwoShareSixteen", 2, 16, 8},
                                           ThreadRow{"FourShareFifteen", 4, 15, 3},
                                           ThreadRow{"MoreJobsThanCores", 64, 15, 1},
                                           ThreadRow{"CoresUnknown", 4, 0, 1}),
                         quorvin::testing::RowName{});

} // namespace
} // namespace quorvin::fit
