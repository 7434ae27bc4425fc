// SPDX-License-Identifier: MIT
#include <quorvin/fit/error.h>
#include <quorvin/fit/files.h>
#include <quorvin/testing/rows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <unistd.h>

namespace quorvin::fit {
namespace {

namespace fs = std::filesystem;

// A scratch folder with one input file in it.
class Scratch : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quorvin-fit-files-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        std::ofstream(dir_ / "in.mkv") << "input";
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

struct PathRow {
    const char* name;
    friend void PrintTo(const PathRow& row, std::ostream* os) { *os << row.name; }
    std::function<void(const fs::path& dir)> arrange;
    const char* input;
    const char* output;
    bool force;
    std::string message; // empty: accepted
};

class OutputSafety : public Scratch, public ::testing::WithParamInterface<PathRow> {};

TEST_P(OutputSafety, RefusesWhatWouldLoseData) {
    const PathRow& row = GetParam();
    if (row.arrange) {
        row.arrange(dir_);
    }
    const auto check = [&] { CheckPaths(dir_ / row.input, dir_ / row.output, row.force); };
    if (row.message.empty()) {
        EXPECT_NO_THROW(check());
    } else {
        try {
            check();
            FAIL() << "accepted";
        } catch (const FitError& error) {
            EXPECT_THAT(error.what(), ::testing::HasSubstr(row.message));
        }
    }
    EXPECT_TRUE(fs::exists(dir_ / "in.mkv")) << "the input is gone";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, OutputSafety,
    ::testing::Values(
        PathRow{"NewOutput", nullptr, "in.mkv", "out.mp4", false, ""},
        PathRow{"SamePath", nullptr, "in.mkv", "in.mkv", true, "is the input file"},
        PathRow{"SameThroughDotDot", [](const fs::path& d) { fs::create_directory(d / "sub"); },
                "in.mkv", "sub/../in.mkv", true, "is the input file"},
        PathRow{"SymlinkToInput",
                [](const fs::path& d) { fs::create_symlink(d / "in.mkv", d / "out.mp4"); },
                "in.mkv", "out.mp4", true, "is the input file"},
        PathRow{"HardLinkToInput",
                [](const fs::path& d) { fs::create_hard_link(d / "in.mkv", d / "out.mp4"); },
                "in.mkv", "out.mp4", true, "is the input file"},
        PathRow{"ExistsWithoutForce",
                [](const fs::path& d) { std::ofstream(d / "out.mp4") << "old"; }, "in.mkv",
                "out.mp4", false, "exists; use --force to replace it"},
        PathRow{"ExistsWithForce", [](const fs::path& d) { std::ofstream(d / "out.mp4") << "old"; },
                "in.mkv", "out.mp4", true, ""},
        PathRow{"DanglingLinkWithoutForce",
                [](const fs::path& d) { fs::create_symlink(d / "nowhere", d / "out.mp4"); },
                "in.mkv", "out.mp4", false, "exists; use --force"},
        PathRow{"OutputIsAFolder", [](const fs::path& d) { fs::create_directory(d / "out.mp4"); },
                "in.mkv", "out.mp4", true, "is not a regular file"},
        PathRow{"MissingInput", nullptr, "gone.mkv", "out.mp4", false, "cannot read"},
        PathRow{"InputIsAFolder", [](const fs::path& d) { fs::create_directory(d / "dir.mkv"); },
                "dir.mkv", "out.mp4", false, "is not a regular file"},
        PathRow{"MissingFolder", nullptr, "in.mkv", "nowhere/out.mp4", false, "does not exist"}),
    quorvin::testing::RowName{});

using TempFiles = Scratch;

TEST_F(TempFiles, UncommittedTempBesideIsRemoved) {
    fs::path folder;
    {
        const OutputDir beside(dir_ / "out.mp4");
        folder = beside.Path();
        EXPECT_EQ(folder.parent_path(), dir_);
        EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
        const TempBeside temp(beside, "a.mp4");
        std::ofstream(temp.Path()) << "new";
        EXPECT_TRUE(fs::exists(folder / "a.mp4"));
    }
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(fs::exists(dir_ / "out.mp4"));
}

TEST_F(TempFiles, CommitWithoutForceKeepsAFileThatAppeared) {
    const OutputDir beside(dir_ / "out.mp4");
    TempBeside temp(beside, "a.mp4");
    std::ofstream(temp.Path()) << "new";
    std::ofstream(dir_ / "out.mp4") << "theirs";
    EXPECT_THROW(temp.CommitTo(dir_ / "out.mp4", false), FitError);
    std::ifstream kept(dir_ / "out.mp4");
    std::string text;
    kept >> text;
    EXPECT_EQ(text, "theirs");
}

TEST_F(TempFiles, CommitWithForceReplacesALinkNotItsTarget) {
    std::ofstream(dir_ / "other.mp4") << "other";
    fs::create_symlink(dir_ / "other.mp4", dir_ / "out.mp4");
    const OutputDir beside(dir_ / "out.mp4");
    TempBeside temp(beside, "a.mp4");
    std::ofstream(temp.Path()) << "new";
    temp.CommitTo(dir_ / "out.mp4", true);
    EXPECT_FALSE(fs::is_symlink(dir_ / "out.mp4"));
    std::ifstream other(dir_ / "other.mp4");
    std::string text;
    other >> text;
    EXPECT_EQ(text, "other");
    EXPECT_NE(fs::status(dir_ / "out.mp4").permissions() & fs::perms::group_read, fs::perms::none)
        << "left private like a temporary file";
}

// The folder a killed run left goes; a live run's, and folders that only look alike, stay.
TEST_F(TempFiles, LeftoversOfADeadRunAlone) {
    fs::path dead;
    {
        const PrivateDir gone(dir_, ".quorvin-fit-");
        dead = gone.Path();
        // What a killed run leaves: its folder, whose lock went with it, and what it held.
        fs::copy(dead, dir_ / "copy", fs::copy_options::recursive);
    }
    fs::rename(dir_ / "copy", dead);
    std::ofstream(dead / "attempt-1.mp4") << "half";
    const PrivateDir live(dir_, ".quorvin-fit-");
    std::ofstream(live.Path() / "attempt-1.mp4") << "live";
    fs::create_directory(dir_ / ".quorvin-fit-mine-too");
    std::ofstream(dir_ / ".quorvin-fit-mine-too/.live") << "";
    fs::create_directory(dir_ / ".quorvin-fit-AbC123");

    PrivateDir::RemoveLeftovers(dir_, ".quorvin-fit-");
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_TRUE(fs::exists(live.Path() / "attempt-1.mp4"));
    EXPECT_TRUE(fs::exists(dir_ / ".quorvin-fit-mine-too/.live"));
    EXPECT_TRUE(fs::exists(dir_ / ".quorvin-fit-AbC123")) << "no mark: maybe a run being born";
}

TEST_F(TempFiles, TempDirGoesWithAllItHolds) {
    fs::path made;
    {
        const TempDir temp;
        made = temp.Path();
        std::ofstream(made / "pass-0.log") << "stats";
    }
    EXPECT_FALSE(fs::exists(made));
}

} // namespace
} // namespace quorvin::fit
