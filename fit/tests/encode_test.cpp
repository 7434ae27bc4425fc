// SPDX-License-Identifier: MIT
#include "run_support.h"

#include <quorvin/fit/process.h>
#include <quorvin/testing/rows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// quorvin-fit against the real ffmpeg and its encoders, on short synthetic clips.
namespace quorvin::fit {
namespace {

namespace fs = std::filesystem;
using testing::Exit;
using testing::Listing;
using testing::Scratch;

constexpr int kSeconds = 3;

// The clips every row uses, made once.
class Clips : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        ffmpeg_ = FindFfmpeg();
        dir_ = std::make_unique<Scratch>("clips");
        testing::MakeClip(ffmpeg_, Clip("pattern"), testing::PatternSource(kSeconds),
                          testing::SineSource(kSeconds), kSeconds);
        testing::MakeClip(ffmpeg_, Clip("noise"), testing::NoiseSource(kSeconds),
                          testing::AudioNoiseSource(kSeconds), kSeconds);
        testing::MakeClip(ffmpeg_, Clip("silent"), testing::PatternSource(kSeconds), "", kSeconds);
        testing::MakeClip(ffmpeg_, Clip("encoded"), testing::PatternSource(kSeconds),
                          testing::SineSource(kSeconds), kSeconds, true);
    }
    static void TearDownTestSuite() { dir_.reset(); }
    static fs::path Clip(const std::string& name) { return dir_->Path() / (name + ".mkv"); }

protected:
    void SetUp() override {
        work_ = std::make_unique<Scratch>("work");
        fs::create_directory(Out());
        fs::create_directory(Tmp());
    }
    void TearDown() override { work_.reset(); }
    fs::path Out() const { return work_->Path() / "out"; }
    fs::path Tmp() const { return work_->Path() / "tmp"; }

    Exit Fit(std::vector<std::string> args,
             std::map<std::string, std::optional<std::string>> env = {}) const {
        args.insert(args.begin(), QUORVIN_FIT_EXE);
        env.emplace("TMPDIR", Tmp().string());
        return testing::Run(args, env);
    }

    static fs::path ffmpeg_;
    static std::unique_ptr<Scratch> dir_;
    std::unique_ptr<Scratch> work_;
};

fs::path Clips::ffmpeg_;
std::unique_ptr<Scratch> Clips::dir_;

struct EncodeRow {
    const char* name;
    friend void PrintTo(const EncodeRow& row, std::ostream* os) { *os << row.name; }
    const char* clip;
    const char* codec;
    const char* speed;
    const char* container;
    std::uint64_t cap;
};

class RealEncoder : public Clips, public ::testing::WithParamInterface<EncodeRow> {};

TEST_P(RealEncoder, FileIsUnderTheCapAndFillsIt) {
    const EncodeRow& row = GetParam();
    const fs::path output = Out() / (std::string("clip.") + row.container);
    const fs::path report = work_->Path() / "report.json";
    const Exit exit =
        Fit({Clip(row.clip).string(), "-o", output.string(), "--max", std::to_string(row.cap) + "B",
             "--video-codec", row.codec, "--speed", row.speed, "--report", report.string()});
    ASSERT_EQ(exit.code, 0) << exit.err;
    // Standard error is no terminal here: plain lines, the plan before the first encode, no
    // bar, and the summary last.
    EXPECT_EQ(exit.err.find('\r'), std::string::npos) << exit.err;
    EXPECT_LT(exit.err.find("\nplan: "), exit.err.find("\npass 1\n")) << exit.err;
    EXPECT_THAT(exit.err, ::testing::HasSubstr("\nattempt 1 of 3: "));
    const std::size_t last = exit.err.rfind('\n', exit.err.size() - 2);
    EXPECT_THAT(exit.err.substr(last + 1),
                ::testing::StartsWith("quorvin-fit: " + output.string() + ": "));
    const std::uint64_t size = fs::file_size(output);
    EXPECT_LE(size, row.cap);
    EXPECT_GE(static_cast<double>(size), 0.90 * static_cast<double>(row.cap));
    EXPECT_EQ(Listing(Out()), std::vector<std::string>{output.filename().string()});
    EXPECT_TRUE(Listing(Tmp()).empty()) << "temporary files left behind";

    const nlohmann::json r = nlohmann::json::parse(std::ifstream(report));
    EXPECT_TRUE(r["fitted"].get<bool>());
    EXPECT_LE(r["attempts"].size(), 3U);
    EXPECT_EQ(r["size_bytes"].get<std::uint64_t>(), size);
    EXPECT_GT(r["audio_bytes"].get<std::uint64_t>(), 0U);
    // An AAC track's priming makes an encoded clip's running time a little longer.
    EXPECT_NEAR(r["probe"]["duration_s"].get<double>(), kSeconds, 0.05);
    EXPECT_EQ(r["probe"]["streams"].size(), 2U);
    // What a user needs to repeat or question the run: versions, options, time, why it
    // stopped, each stream's fate.
    EXPECT_FALSE(r["quorvin_fit_version"].get<std::string>().empty());
    EXPECT_THAT(r["ffmpeg_version"].get<std::string>(), ::testing::MatchesRegex("[0-9].*"));
    EXPECT_EQ(r["options"]["video_codec"], row.codec);
    EXPECT_EQ(r["options"]["speed"], row.speed);
    EXPECT_EQ(r["options"]["attempts"], 3);
    EXPECT_TRUE(r["options"]["audio_kbps"].is_null()) << "chosen to suit the cap";
    double encodes = r["pass1_seconds"].get<double>();
    for (const nlohmann::json& attempt : r["attempts"]) {
        encodes += attempt["seconds"].get<double>();
    }
    EXPECT_GE(r["total_seconds"].get<double>(), encodes);
    EXPECT_THAT(r["stopped"].get<std::string>(), ::testing::AnyOf("in-window", "best-under-cap"));
    ASSERT_EQ(r["streams"].size(), 2U);
    EXPECT_EQ(r["streams"][0]["fate"], "converted");
    EXPECT_EQ(r["streams"][0]["why"], "the-film");
    EXPECT_EQ(r["streams"][1]["type"], "audio");
    EXPECT_EQ(r["streams"][1]["fate"], "converted");
    // The figures the note reports: first attempt against the cap, attempts, final fill.
    std::string fills;
    for (const nlohmann::json& attempt : r["attempts"]) {
        char one[16];
        std::snprintf(one, sizeof one, "%s%.4f", fills.empty() ? "" : ",",
                      attempt["fill"].get<double>());
        fills += one;
    }
    std::printf("FIGURE %s first=%.4f attempts=%zu fill=%.4f each=%s\n", row.name,
                r["attempts"][0]["fill"].get<double>(), r["attempts"].size(),
                r["fill"].get<double>(), fills.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RealEncoder,
    ::testing::Values(EncodeRow{"X264Mp4Small", "pattern", "x264", "veryfast", "mp4", 80'000},
                      EncodeRow{"X264Mp4Large", "noise", "x264", "veryfast", "mp4", 200'000},
                      EncodeRow{"X264MkvSmall", "noise", "x264", "veryfast", "mkv", 80'000},
                      EncodeRow{"X264MkvLarge", "pattern", "x264", "veryfast", "mkv", 200'000},
                      // Pass 1 once saw one frame fewer than pass 2, which then failed.
                      EncodeRow{"X264FromEncodedToMp4", "encoded", "x264", "veryfast", "mp4",
                                100'000},
                      EncodeRow{"X265Mp4Small", "pattern", "x265", "ultrafast", "mp4", 80'000},
                      EncodeRow{"X265Mp4Large", "noise", "x265", "ultrafast", "mp4", 200'000},
                      EncodeRow{"X265MkvSmall", "noise", "x265", "ultrafast", "mkv", 80'000},
                      EncodeRow{"X265MkvLarge", "pattern", "x265", "ultrafast", "mkv", 200'000},
                      // Noise is past what vp9 can squeeze into these caps at any rate.
                      EncodeRow{"Vp9WebmSmall", "pattern", "vp9", "6", "webm", 60'000},
                      EncodeRow{"Vp9WebmLarge", "pattern", "vp9", "6", "webm", 120'000},
                      EncodeRow{"Vp9MkvSmall", "pattern", "vp9", "6", "mkv", 60'000},
                      EncodeRow{"Vp9MkvLarge", "pattern", "vp9", "6", "mkv", 120'000},
                      EncodeRow{"Av1WebmSmall", "pattern", "av1", "8", "webm", 60'000}),
    quorvin::testing::RowName{});

// A file of pass 2 just over the cap gets its audio again at a lower rate instead of a second
// pass 2, when the audio's rate is quorvin-fit's to choose and the miss is small.
struct TrimRow {
    const char* name;
    friend void PrintTo(const TrimRow& row, std::ostream* os) { *os << row.name; }
    const char* clip;
    const char* codec;
    const char* speed;
    const char* container;
    std::uint64_t cap;
    std::vector<std::string> options;
    std::size_t encodes;
    bool trimmed;
};

class AudioTrim : public Clips, public ::testing::WithParamInterface<TrimRow> {};

TEST_P(AudioTrim, TakesUpOnlyASmallMissOfItsOwnRate) {
    const TrimRow& row = GetParam();
    const fs::path output = Out() / (std::string("clip.") + row.container);
    const fs::path report = work_->Path() / "report.json";
    std::vector<std::string> args = {Clip(row.clip).string(),
                                     "-o",
                                     output.string(),
                                     "--max",
                                     std::to_string(row.cap) + "B",
                                     "--video-codec",
                                     row.codec,
                                     "--speed",
                                     row.speed,
                                     "--report",
                                     report.string()};
    args.insert(args.end(), row.options.begin(), row.options.end());
    const Exit exit = Fit(args);
    ASSERT_EQ(exit.code, 0) << exit.err;
    const std::uint64_t size = fs::file_size(output);
    EXPECT_LE(size, row.cap);
    EXPECT_TRUE(Listing(Tmp()).empty()) << "temporary files left behind";
    const nlohmann::json r = nlohmann::json::parse(std::ifstream(report));
    ASSERT_EQ(r["attempts"].size(), row.encodes) << exit.err;
    EXPECT_EQ(r["size_bytes"].get<std::uint64_t>(), size);
    const nlohmann::json& first = r["attempts"][0];
    EXPECT_EQ(first.contains("audio_trim"), row.trimmed) << first.dump();
    if (!row.trimmed) {
        EXPECT_THAT(exit.err, ::testing::Not(::testing::HasSubstr("to land in the window")));
        return;
    }
    const nlohmann::json& trim = first["audio_trim"];
    const int from = trim["audio_kbps"]["from"].get<int>();
    const int to = trim["audio_kbps"]["to"].get<int>();
    EXPECT_TRUE(trim["kept"].get<bool>());
    EXPECT_GT(trim["before_bytes"].get<std::uint64_t>(), row.cap) << "pass 2's own file was over";
    EXPECT_EQ(trim["size_bytes"].get<std::uint64_t>(), size);
    EXPECT_LT(to, from);
    EXPECT_GE(to * 100, from * 85);
    EXPECT_EQ(r["audio_kbps"].get<int>(), to);
    EXPECT_EQ(r["stopped"], "in-window");
    EXPECT_GE(static_cast<double>(size), 0.97 * static_cast<double>(row.cap));
    EXPECT_THAT(exit.err,
                ::testing::HasSubstr("; audio lowered from " + std::to_string(from) + " to " +
                                     std::to_string(to) + " kbit/s to land in the window\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, AudioTrim,
    // vp9 makes 100.3 % of this cap at the planned rate, and the audio 32 kbit/s.
    ::testing::Values(
        TrimRow{"SmallMiss", "pattern", "vp9", "6", "mkv", 100'000, {}, 1, true},
        TrimRow{"AudioRateGiven",
                "pattern",
                "vp9",
                "6",
                "mkv",
                100'000,
                {"--audio-kbps", "32"},
                2,
                false},
        // x264 makes 101.7 % here: 20 % less audio would land it, beyond the bound.
        TrimRow{
            "MissTooLargeForTheAudio", "noise", "x264", "veryfast", "mkv", 200'000, {}, 2, false}),
    quorvin::testing::RowName{});

// Writes an executable script into `dir` that stands in for ffmpeg.
fs::path FakeFfmpeg(const fs::path& dir, const std::string& body) {
    const fs::path path = dir / "ffmpeg";
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

struct FailureRow {
    const char* name;
    friend void PrintTo(const FailureRow& row, std::ostream* os) { *os << row.name; }
    // Arranges the run in the work folder: the input, the cap, the environment.
    std::function<void(const fs::path& work, std::vector<std::string>& args,
                       std::map<std::string, std::optional<std::string>>& env)>
        arrange;
    int code;
    std::string message;
};

class Failure : public Clips, public ::testing::WithParamInterface<FailureRow> {};

TEST_P(Failure, SaysWhyAndLeavesNothing) {
    const FailureRow& row = GetParam();
    std::vector<std::string> args = {Clip("pattern").string(),
                                     "-o",
                                     (Out() / "out.mp4").string(),
                                     "--max",
                                     "200kB",
                                     "--speed",
                                     "veryfast"};
    std::map<std::string, std::optional<std::string>> env;
    row.arrange(work_->Path(), args, env);
    const Exit exit = Fit(args, env);
    EXPECT_EQ(exit.code, row.code) << exit.err;
    EXPECT_THAT(exit.err, ::testing::HasSubstr(row.message));
    EXPECT_TRUE(Listing(Out()).empty()) << "files left at OUTPUT's place";
    EXPECT_TRUE(Listing(Tmp()).empty()) << "temporary files left behind";
}

// A run that made no file says so in its report too, with every attempt it tried.
TEST_F(Clips, ReportOfAFailedRun) {
    std::ofstream(work_->Path() / "big") << std::string(300'000, 'x');
    const fs::path fake = FakeFfmpeg(work_->Path(), "case \"$*\" in *'-pass 2'*)\n"
                                                    "  for last; do :; done\n"
                                                    "  exec cp '" +
                                                        (work_->Path() / "big").string() +
                                                        "' \"${last#file:}\";;\n"
                                                        "esac\n"
                                                        "exec '" +
                                                        FindFfmpeg().string() + "' \"$@\"\n");
    const fs::path report = work_->Path() / "report.json";
    const Exit exit = Fit({Clip("pattern").string(), "-o", (Out() / "out.mp4").string(), "--max",
                           "200kB", "--report", report.string()},
                          {{"QUORVIN_FFMPEG", fake.string()}});
    EXPECT_EQ(exit.code, 1);
    const nlohmann::json r = nlohmann::json::parse(std::ifstream(report));
    EXPECT_FALSE(r["fitted"].get<bool>());
    // Two attempts at the source's 320x240 show the rate is not followed; the third is at the
    // ladder's next step down.
    ASSERT_EQ(r["attempts"].size(), 3U);
    EXPECT_EQ(r["attempts"][1]["size_bytes"].get<std::uint64_t>(), 300'000U);
    EXPECT_EQ(r["attempts"][1]["height"], 240);
    EXPECT_EQ(r["attempts"][2]["height"], 144);
    EXPECT_EQ(r["attempts"][2]["width"], 192);
    EXPECT_EQ(r["picture"]["why"], "not-followed");
    EXPECT_THAT(r["error"].get<std::string>(),
                ::testing::HasSubstr("does not come down to the bitrate"));
    EXPECT_THAT(r["error"].get<std::string>(), ::testing::HasSubstr("a cap of 300,000 B"));
    EXPECT_FALSE(r.contains("size_bytes"));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Failure,
    ::testing::Values(
        FailureRow{"CapTooSmall", [](const fs::path&, auto& args, auto&) { args[4] = "6kB"; }, 1,
                   "leaves no room for video"},
        FailureRow{
            "InputMissing",
            [](const fs::path& work, auto& args, auto&) { args[0] = (work / "gone.mkv").string(); },
            1, "cannot read"},
        FailureRow{"NoVideo",
                   [](const fs::path& work, auto& args, auto&) {
                       const fs::path audio = work / "audio.mka";
                       testing::MakeClip(FindFfmpeg(), audio, testing::SineSource(2), "", 2);
                       // The sine made as the only stream: no video at all.
                       args[0] = audio.string();
                   },
                   1, "has no video stream"},
        FailureRow{"FfmpegNamedButMissing",
                   [](const fs::path& work, auto&, auto& env) {
                       env["QUORVIN_FFMPEG"] = (work / "no-ffmpeg").string();
                   },
                   1, "QUORVIN_FFMPEG names"},
        FailureRow{"FfmpegNotOnPath",
                   [](const fs::path& work, auto&, auto& env) {
                       env["QUORVIN_FFMPEG"] = std::nullopt;
                       env["PATH"] = work.string();
                   },
                   1, "ffmpeg was not found on PATH"},
        FailureRow{"EncoderMissing",
                   [](const fs::path& work, auto& args, auto& env) {
                       args.insert(args.end(), {"--video-codec", "x265"});
                       env["QUORVIN_FFMPEG"] = FakeFfmpeg(work, "echo ' V....D libx264   H.264'\n"
                                                                "echo ' A..... aac       AAC'\n")
                                                   .string();
                   },
                   1, "has no libx265 encoder"},
        // Whatever rate pass 2 is given, the same large file comes out.
        FailureRow{"EncoderIgnoresRate",
                   [](const fs::path& work, auto&, auto& env) {
                       const std::string real = FindFfmpeg().string();
                       std::ofstream(work / "big") << std::string(300'000, 'x');
                       env["QUORVIN_FFMPEG"] = FakeFfmpeg(work, "case \"$*\" in *'-pass 2'*)\n"
                                                                "  for last; do :; done\n"
                                                                "  exec cp '" +
                                                                    (work / "big").string() +
                                                                    "' \"${last#file:}\";;\n"
                                                                    "esac\n"
                                                                    "exec '" +
                                                                    real + "' \"$@\"\n")
                                                   .string();
                   },
                   1, "the encoder does not come down to the bitrate"},
        FailureRow{"CopiedAudioTheContainerCannotHold",
                   [](const fs::path&, auto& args, auto&) {
                       args.insert(args.end(), {"--audio-codec", "copy"});
                   },
                   2, "mp4 cannot hold the input's flac audio: choose --audio-codec aac"},
        FailureRow{"SameFileThroughLink",
                   [](const fs::path&, auto& args, auto&) {
                       // Through the clip folder's own "..": the same file by another name.
                       const fs::path input = args[0];
                       args[2] = (input.parent_path() / ".." / input.parent_path().filename() /
                                  input.filename())
                                     .string();
                       args.push_back("--force");
                   },
                   2, "is the input file"}),
    quorvin::testing::RowName{});

TEST_F(Clips, ExistingOutputNeedsForce) {
    const fs::path output = Out() / "out.mkv";
    std::ofstream(output) << "keep me";
    const std::vector<std::string> args = {
        Clip("silent").string(), "-o", output.string(), "--max", "100kB", "--speed", "veryfast"};
    const Exit refused = Fit(args);
    EXPECT_EQ(refused.code, 2);
    EXPECT_THAT(refused.err, ::testing::HasSubstr("use --force"));
    EXPECT_EQ(fs::file_size(output), 7U);

    std::vector<std::string> forced = args;
    forced.push_back("--force");
    const Exit replaced = Fit(forced);
    ASSERT_EQ(replaced.code, 0) << replaced.err;
    EXPECT_GT(fs::file_size(output), 90'000U);
    EXPECT_LE(fs::file_size(output), 100'000U);
}

// The audio copied as it is: its bytes are the input's own, counted, and the video gets the rest.
TEST_F(Clips, CopiedAudioIsCountedAsItIs) {
    const fs::path output = Out() / "copy.mkv";
    const fs::path report = work_->Path() / "report.json";
    const Exit exit =
        Fit({Clip("pattern").string(), "-o", output.string(), "--max", "250kB", "--audio-codec",
             "copy", "--speed", "veryfast", "--report", report.string()});
    ASSERT_EQ(exit.code, 0) << exit.err;
    EXPECT_LE(fs::file_size(output), 250'000U);
    EXPECT_GE(fs::file_size(output), 225'000U);
    const nlohmann::json r = nlohmann::json::parse(std::ifstream(report));
    EXPECT_EQ(r["audio_kbps"].get<int>(), 0);
    // The sine in FLAC: about 40 kB, three times what the lossy rate for this cap would make.
    EXPECT_GT(r["audio_bytes"].get<std::uint64_t>(), 35'000U);
}

// --margin keeps its share of the cap free: the window moves down with it.
TEST_F(Clips, MarginKeepsItsShareFree) {
    const fs::path output = Out() / "margin.mp4";
    const Exit exit = Fit({Clip("noise").string(), "-o", output.string(), "--max", "200kB",
                           "--margin", "10", "--speed", "veryfast"});
    ASSERT_EQ(exit.code, 0) << exit.err;
    // How full is the encode table's business; here, that the ceiling moved and not much more.
    EXPECT_LE(fs::file_size(output), 180'000U);
    EXPECT_GE(fs::file_size(output), 144'000U);
}

// ffmpeg reads "pipe:0.mkv" as its standard input unless told it is a file.
TEST_F(Clips, NamesThatLookLikeProtocolsAreFiles) {
    fs::copy_file(Clip("silent"), Out() / "pipe:0.mkv");
    const int pid = testing::Start({QUORVIN_FIT_EXE, "pipe:0.mkv", "-o", "concat:out.mkv", "--max",
                                    "100kB", "--speed", "veryfast"},
                                   {{"TMPDIR", Tmp().string()}}, work_->Path() / "err", Out());
    EXPECT_EQ(testing::WaitExit(pid), 0);
    EXPECT_LE(fs::file_size(Out() / "concat:out.mkv"), 100'000U);
    EXPECT_GE(fs::file_size(Out() / "concat:out.mkv"), 90'000U);
}

class Interrupt : public Clips, public ::testing::WithParamInterface<int> {};

// A stop during pass 2 ends ffmpeg and removes every temporary file.
TEST_P(Interrupt, LeavesNothingBehind) {
    const int signal = GetParam();
    const fs::path mark = work_->Path() / "pass2.pid";
    const fs::path fake = FakeFfmpeg(work_->Path(), "case \"$*\" in *'-pass 2'*)\n"
                                                    "  echo $$ > '" +
                                                        mark.string() +
                                                        "'\n"
                                                        "  exec sleep 60;;\n"
                                                        "esac\n"
                                                        "exec '" +
                                                        FindFfmpeg().string() + "' \"$@\"\n");
    const int pid = testing::Start(
        {QUORVIN_FIT_EXE, Clip("pattern").string(), "-o", (Out() / "out.mp4").string(), "--max",
         "200kB", "--speed", "veryfast"},
        {{"QUORVIN_FFMPEG", fake.string()}, {"TMPDIR", Tmp().string()}}, work_->Path() / "err");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::error_code absent;
    while (fs::file_size(mark, absent) == 0 || absent) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "pass 2 never started";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::ifstream read_mark(mark);
    int sleeper = 0;
    read_mark >> sleeper;
    ASSERT_GT(sleeper, 0);
    EXPECT_FALSE(Listing(Out()).empty()) << "the temporary output should exist by now";
    ::kill(pid, signal);
    EXPECT_EQ(testing::WaitExit(pid), 128 + signal);
    EXPECT_NE(::kill(sleeper, 0), 0) << "ffmpeg still runs";
    EXPECT_TRUE(Listing(Out()).empty());
    EXPECT_TRUE(Listing(Tmp()).empty());
}

std::string SignalName(const ::testing::TestParamInfo<int>& info) {
    return info.param == SIGINT ? "SIGINT" : "SIGTERM";
}

INSTANTIATE_TEST_SUITE_P(Rows, Interrupt, ::testing::Values(SIGINT, SIGTERM), SignalName);

struct TerminalRow {
    const char* name;
    friend void PrintTo(const TerminalRow& row, std::ostream* os) { *os << row.name; }
    unsigned short columns;
    const char* term;
    bool bar;
};

class OnATerminal : public Clips, public ::testing::WithParamInterface<TerminalRow> {};

// The program with its standard error on a real pseudo-terminal of the row's width: its bar
// never reaches the last column, where the terminal would wrap every redraw; TERM=dumb gets
// plain lines.
TEST_P(OnATerminal, ProgressFitsTheWidth) {
    const TerminalRow& row = GetParam();
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string terminal = ::ptsname(master);
    winsize size{};
    size.ws_col = row.columns;
    size.ws_row = 24;
    ASSERT_EQ(::ioctl(master, TIOCSWINSZ, &size), 0);
    const int pid =
        testing::Start({QUORVIN_FIT_EXE, Clip("pattern").string(), "-o",
                        (Out() / "out.mp4").string(), "--max", "100kB", "--speed", "veryfast"},
                       {{"TMPDIR", Tmp().string()}, {"TERM", row.term}}, terminal);
    std::string shown;
    int status = 0;
    bool ended = false;
    char buffer[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd ready{master, POLLIN, 0};
        if (::poll(&ready, 1, 50) > 0) {
            const ssize_t got = ::read(master, buffer, sizeof buffer);
            if (got > 0) {
                shown.append(buffer, static_cast<std::size_t>(got));
                continue;
            }
            if (ended) {
                break; // every writer is gone
            }
        } else if (ended) {
            break;
        }
        ended = ended || ::waitpid(pid, &status, WNOHANG) == pid;
    }
    ::close(master);
    ASSERT_TRUE(ended) << "quorvin-fit did not end";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
    std::size_t bars = 0;
    std::string piece;
    for (const char c : shown + "\n") {
        if (c != '\r' && c != '\n') {
            piece += c;
            continue;
        }
        if (const auto erase = piece.find("\033[K"); erase != std::string::npos) {
            piece.erase(erase, 3);
        }
        if (piece.starts_with("pass ") && piece.find('%') != std::string::npos) {
            ++bars;
            EXPECT_LT(piece.size(), row.columns) << piece;
        }
        piece.clear();
    }
    if (row.bar) {
        EXPECT_GT(bars, 2U) << shown;
        EXPECT_NE(shown.find("\033[K"), std::string::npos);
    } else {
        EXPECT_EQ(shown.find('\033'), std::string::npos) << shown;
        EXPECT_NE(shown.find("\npass 1\r\n"), std::string::npos) << shown;
    }
    EXPECT_NE(shown.find("attempt 1 of 3: "), std::string::npos) << shown;
}

INSTANTIATE_TEST_SUITE_P(Rows, OnATerminal,
                         ::testing::Values(TerminalRow{"Columns50", 50, "xterm", true},
                                           TerminalRow{"Columns200", 200, "xterm", true},
                                           TerminalRow{"DumbTerminal", 120, "dumb", false}),
                         quorvin::testing::RowName{});

} // namespace
} // namespace quorvin::fit
