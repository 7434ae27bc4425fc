// SPDX-License-Identifier: MIT
#include "run_support.h"

#include <quorvin/fit/process.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <thread>

// quorvin-fit over many files: a folder, several at once, a run resumed, GNU parallel.
namespace quorvin::fit {
namespace {

namespace fs = std::filesystem;
using testing::Exit;
using testing::Listing;
using testing::Scratch;

constexpr std::uint64_t kCap = 100'000;

class Many : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<Scratch>("many-clips");
        for (const char* name : {"a", "b", "c"}) {
            testing::MakeClip(FindFfmpeg(), dir_->Path() / (std::string(name) + ".mkv"),
                              testing::PatternSource(3), testing::SineSource(3), 3);
        }
    }
    static void TearDownTestSuite() { dir_.reset(); }

protected:
    void SetUp() override {
        work_ = std::make_unique<Scratch>("many");
        fs::create_directory(In());
        fs::create_directory(Tmp());
        for (const char* name : {"a.mkv", "b.mkv", "c.mkv"}) {
            fs::copy_file(dir_->Path() / name, In() / name);
        }
        // What a folder holds beside its videos is left alone.
        std::ofstream(In() / "notes.txt") << "not a video";
        fs::create_directory(In() / "sub");
        fs::copy_file(dir_->Path() / "a.mkv", In() / "sub" / "deep.mkv");
    }
    void TearDown() override { work_.reset(); }
    fs::path In() const { return work_->Path() / "in"; }
    fs::path Out() const { return work_->Path() / "out"; }
    fs::path Tmp() const { return work_->Path() / "tmp"; }
    fs::path Lines() const { return work_->Path() / "lines.json"; }

    Exit Fit(std::vector<std::string> args) const {
        args.insert(args.begin(), QUORVIN_FIT_EXE);
        args.insert(args.end(), {"--max", std::to_string(kCap) + "B", "--speed", "veryfast"});
        return testing::Run(args, {{"TMPDIR", Tmp().string()}});
    }
    // --report-lines, by input file name.
    std::map<std::string, nlohmann::json> ReadLines() const {
        std::map<std::string, nlohmann::json> lines;
        std::ifstream file(Lines());
        for (std::string text; std::getline(file, text);) {
            const nlohmann::json line = nlohmann::json::parse(text);
            lines[fs::path(line["input"].get<std::string>()).filename().string()] = line;
        }
        return lines;
    }
    void ExpectAllUnderTheCap(const std::vector<std::string>& names) const {
        EXPECT_EQ(Listing(Out()), names);
        for (const std::string& name : names) {
            EXPECT_LE(fs::file_size(Out() / name), kCap) << name;
            EXPECT_GE(fs::file_size(Out() / name), kCap * 9 / 10) << name;
        }
        EXPECT_TRUE(Listing(Tmp()).empty()) << "temporary files left behind";
    }

    static std::unique_ptr<Scratch> dir_;
    std::unique_ptr<Scratch> work_;
};

std::unique_ptr<Scratch> Many::dir_;

TEST_F(Many, AFolderTwoAtATime) {
    const Exit exit = Fit({In().string(), "-o", Out().string() + "/", "--jobs", "2", "--name",
                           "{stem}-{cap}.{ext}", "--report-lines", Lines().string()});
    ASSERT_EQ(exit.code, 0) << exit.err;
    ExpectAllUnderTheCap({"a-100000B.mp4", "b-100000B.mp4", "c-100000B.mp4"});
    EXPECT_THAT(exit.err, ::testing::HasSubstr("3 files: 3 fitted, 0 kept, 0 failed"));
    // Each file's lines carry its name, so two encodes at once can be told apart.
    EXPECT_THAT(exit.err, ::testing::HasSubstr("\n[2/3] b.mkv: attempt 1 of 3: "));
    const auto lines = ReadLines();
    ASSERT_EQ(lines.size(), 3U);
    for (const auto& [name, line] : lines) {
        EXPECT_EQ(line["status"], "fitted") << name;
        EXPECT_EQ(line["size_bytes"].get<std::uint64_t>(),
                  fs::file_size(line["output"].get<std::string>()));
    }
}

// A run stopped half-way is run again: the files already under the cap are kept as they are,
// the missing one is made; --force makes them all again.
TEST_F(Many, AResumedRunKeepsItsDoneFiles) {
    const std::vector<std::string> args = {In().string(), "-o", Out().string() + "/",
                                           "--report-lines", Lines().string()};
    ASSERT_EQ(Fit(args).code, 0);
    fs::remove(Out() / "b.mp4");
    struct stat before {};
    ASSERT_EQ(::stat((Out() / "a.mp4").c_str(), &before), 0);

    const Exit resumed = Fit(args);
    ASSERT_EQ(resumed.code, 0) << resumed.err;
    ExpectAllUnderTheCap({"a.mp4", "b.mp4", "c.mp4"});
    EXPECT_THAT(resumed.err, ::testing::HasSubstr("3 files: 1 fitted, 2 kept, 0 failed"));
    struct stat after {};
    ASSERT_EQ(::stat((Out() / "a.mp4").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "a kept file was made again";
    auto lines = ReadLines();
    EXPECT_EQ(lines["a.mkv"]["status"], "kept");
    EXPECT_EQ(lines["b.mkv"]["status"], "fitted");
    EXPECT_EQ(lines["c.mkv"]["status"], "kept");

    std::vector<std::string> forced = args;
    forced.push_back("--force");
    ASSERT_EQ(Fit(forced).code, 0);
    for (const auto& [name, line] : ReadLines()) {
        EXPECT_EQ(line["status"], "fitted") << name;
    }
}

// A folder fitted into itself: a file that already fits is still an input, never taken for
// its own finished file.
TEST_F(Many, AFolderIntoItselfKeepsNoInputAsDone) {
    ASSERT_EQ(Fit({In().string(), "-o", Out().string() + "/"}).code, 0);
    const auto before = fs::file_size(Out() / "a.mp4");
    const Exit exit =
        Fit({Out().string(), "-o", Out().string() + "/", "--report-lines", Lines().string()});
    EXPECT_EQ(exit.code, 1) << exit.err;
    EXPECT_THAT(exit.err, ::testing::HasSubstr("is the input file"));
    EXPECT_EQ(fs::file_size(Out() / "a.mp4"), before);
    EXPECT_EQ(ReadLines().at("a.mp4")["status"], "failed");
}

// With --force, a.mkv's file would replace a-s.mkv, another INPUT, before that one is read:
// refused before any encode, and a-s.mkv left as it is.
TEST_F(Many, ForceNeverReplacesAnotherInput) {
    fs::create_directory(Out());
    const fs::path other = Out() / "a-s.mkv";
    fs::copy_file(In() / "b.mkv", other);
    const Exit exit = Fit({(In() / "a.mkv").string(), other.string(), "-o", Out().string() + "/",
                           "--container", "mkv", "--name", "{stem}-s.{ext}", "--force"});
    EXPECT_EQ(exit.code, 2) << exit.err;
    EXPECT_THAT(exit.err, ::testing::HasSubstr(other.string() + " is an INPUT"));
    EXPECT_EQ(Listing(Out()), std::vector<std::string>{"a-s.mkv"});
    EXPECT_EQ(testing::Run({"/usr/bin/cmp", (In() / "b.mkv").string(), other.string()}).code, 0)
        << "an INPUT was replaced";
}

// One file that cannot be made fails the run, and the others are made all the same.
TEST_F(Many, OneBadFileFailsTheRunNotTheOthers) {
    std::ofstream(In() / "broken.mkv") << "no video in here";
    const Exit exit = Fit({In().string(), "-o", Out().string() + "/", "--jobs", "2",
                           "--report-lines", Lines().string()});
    EXPECT_EQ(exit.code, 1) << exit.err;
    ExpectAllUnderTheCap({"a.mp4", "b.mp4", "c.mp4"});
    EXPECT_THAT(exit.err, ::testing::HasSubstr("4 files: 3 fitted, 0 kept, 1 failed"));
    const auto lines = ReadLines();
    EXPECT_EQ(lines.at("broken.mkv")["status"], "failed");
    EXPECT_EQ(lines.at("broken.mkv")["error_code"], "media-unreadable");
}

// Ctrl-C stops every file being encoded at once, and leaves nothing of them.
TEST_F(Many, AStopEndsEveryJob) {
    const fs::path marks = work_->Path() / "pass2.pids";
    const fs::path fake = work_->Path() / "ffmpeg";
    std::ofstream(fake) << "#!/bin/sh\ncase \"$*\" in *'-pass 2'*)\n  echo $$ >> '"
                        << marks.string() << "'\n  exec sleep 60;;\nesac\nexec '"
                        << FindFfmpeg().string() << "' \"$@\"\n";
    fs::permissions(fake, fs::perms::owner_all);
    const int pid = testing::Start({QUORVIN_FIT_EXE, In().string(), "-o", Out().string() + "/",
                                    "--jobs", "2", "--max", "100kB", "--speed", "veryfast"},
                                   {{"QUORVIN_FFMPEG", fake.string()}, {"TMPDIR", Tmp().string()}},
                                   work_->Path() / "err");
    std::vector<int> sleepers;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (sleepers.size() < 2) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "two passes 2 never ran at once";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        sleepers.clear();
        std::ifstream read(marks);
        for (int one = 0; read >> one;) {
            sleepers.push_back(one);
        }
    }
    ::kill(pid, SIGINT);
    EXPECT_EQ(testing::WaitExit(pid), 128 + SIGINT);
    for (const int sleeper : sleepers) {
        EXPECT_NE(::kill(sleeper, 0), 0) << "an ffmpeg still runs";
    }
    EXPECT_TRUE(Listing(Out()).empty()) << "files left in DIR";
    EXPECT_TRUE(Listing(Tmp()).empty()) << "temporary files left behind";
}

// The recipe of docs/fit.md for many machines, run here with GNU parallel's -j on this one.
TEST_F(Many, GnuParallelRecipe) {
    if (testing::Run({"/bin/sh", "-c", "command -v parallel"}).code != 0) {
        GTEST_SKIP() << "GNU parallel is not installed (Debian: parallel)";
    }
    fs::create_directory(Out());
    const Exit exit = testing::Run(
        {"/usr/bin/env", "parallel", "--will-cite", "--halt", "never", "-j", "2", QUORVIN_FIT_EXE,
         "{}", "-o", Out().string() + "/{/.}.mp4", "--max", std::to_string(kCap) + "B", "--speed",
         "veryfast", ":::", (In() / "a.mkv").string(), (In() / "b.mkv").string(),
         (In() / "c.mkv").string()},
        {{"TMPDIR", Tmp().string()}});
    ASSERT_EQ(exit.code, 0) << exit.err;
    ExpectAllUnderTheCap({"a.mp4", "b.mp4", "c.mp4"});
}

} // namespace
} // namespace quorvin::fit
