// SPDX-License-Identifier: MIT
#include "run_support.h"

#include <quorvin/fit/fit.h>
#include <quorvin/fit/process.h>
#include <quorvin/testing/rows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <thread>

// The library as a window drives it: requests, observers and cancel tokens, in this process.
namespace quorvin::fit {
namespace {

namespace fs = std::filesystem;
using testing::Listing;
using testing::Scratch;

constexpr int kSeconds = 3;

class Job : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<Scratch>("jobs");
        testing::MakeClip(FindFfmpeg(), Clip(), testing::PatternSource(kSeconds),
                          testing::SineSource(kSeconds), kSeconds);
    }
    static void TearDownTestSuite() { dir_.reset(); }
    static fs::path Clip() { return dir_->Path() / "pattern.mkv"; }

protected:
    void SetUp() override {
        work_ = std::make_unique<Scratch>("job");
        fs::create_directory(Out());
        fs::create_directory(Tmp());
        // Where the jobs' private folders go, so that a leftover shows; set before any job.
        ::setenv("TMPDIR", Tmp().c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("TMPDIR");
        work_.reset();
    }
    fs::path Out() const { return work_->Path() / "out"; }
    fs::path Tmp() const { return work_->Path() / "tmp"; }
    FitRequest Request(const std::string& name, std::uint64_t cap = 150'000) const {
        FitRequest request;
        request.input = Clip();
        request.output = Out() / name;
        request.container = *ContainerOf(request.output);
        request.cap_bytes = cap;
        request.speed = "veryfast";
        return request;
    }

    static std::unique_ptr<Scratch> dir_;
    std::unique_ptr<Scratch> work_;
};

std::unique_ptr<Scratch> Job::dir_;

// Keeps every event as a word, and the progress of each stage.
class Recorder : public Observer {
public:
    void OnStage(const Stage& stage) override {
        std::string word = PhaseName(stage.phase);
        if (stage.phase == Phase::Pass2) {
            word += " " + std::to_string(stage.attempt) + "/" + std::to_string(stage.max_attempts);
        }
        Add(word);
        fractions.emplace_back();
        if (on_stage) {
            on_stage(stage);
        }
    }
    void OnPlan(const FitPlan&) override { Add("plan"); }
    void OnProgress(const ProgressReport& progress) override {
        if (words.empty() || words.back() != "progress") {
            Add("progress");
        }
        fractions.back().push_back(progress.fraction);
        if (progress.stage.phase == Phase::Pass1 && progress.seconds_left >= 0) {
            pass1_foresees_pass2 =
                pass1_foresees_pass2 || progress.job_seconds_left > progress.seconds_left;
        }
    }
    void OnAttempt(const AttemptRecord& attempt) override {
        Add("attempt " + std::to_string(attempt.number));
    }
    void OnCommitting(const FitOutcome&) override { Add("committing"); }

    std::vector<std::string> words;
    std::vector<std::vector<double>> fractions; // per stage, in order
    bool pass1_foresees_pass2 = false;
    std::function<void(const Stage&)> on_stage;

private:
    void Add(const std::string& word) { words.push_back(word); }
};

// The events a short real encode gives, in the documented order.
TEST_F(Job, EventsComeInOrder) {
    Recorder events;
    const CancelToken never;
    const FitOutcome outcome = Fit(Request("events.mp4"), events, never);
    ASSERT_FALSE(outcome.failure) << Describe(*outcome.failure);
    ASSERT_TRUE(outcome.chosen);

    std::vector<std::string> expected = {"probe", "audio",  "progress",
                                         "plan",  "pass 1", "progress"};
    for (const AttemptRecord& attempt : outcome.attempts) {
        const std::string n = std::to_string(attempt.number);
        expected.insert(expected.end(), {"pass 2 " + n + "/3", "progress", "attempt " + n});
    }
    expected.insert(expected.end(), {"verify", "commit", "committing"});
    EXPECT_EQ(events.words, expected);
    // Each encode's fraction only grows, and ends whole.
    for (const std::vector<double>& stage : events.fractions) {
        EXPECT_TRUE(std::is_sorted(stage.begin(), stage.end()));
        if (!stage.empty()) {
            EXPECT_EQ(stage.back(), 1.0);
        }
    }
    EXPECT_TRUE(events.pass1_foresees_pass2) << "the job's time left ignored pass 2";
    EXPECT_LE(fs::file_size(Out() / "events.mp4"), 150'000U);
}

// Two jobs at once in one process, each with its own observer and token: cancelling one leaves
// the other to finish under its cap, and the cancelled one leaves nothing.
TEST_F(Job, TwoJobsOnTwoThreadsCancelOne) {
    CancelToken first_token;
    const CancelToken second_token;
    Recorder first_events;
    Recorder second_events;
    std::atomic<bool> first_in_pass1{false};
    first_events.on_stage = [&](const Stage& stage) {
        if (stage.phase == Phase::Pass1) {
            first_in_pass1 = true;
        }
    };
    FitOutcome first;
    FitOutcome second;
    std::thread one([&] { first = Fit(Request("first.mp4"), first_events, first_token); });
    std::thread two([&] { second = Fit(Request("second.mkv"), second_events, second_token); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!first_in_pass1 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    first_token.Cancel();
    one.join();
    two.join();

    ASSERT_TRUE(first.failure);
    EXPECT_EQ(first.failure->code, FailureCode::Cancelled);
    EXPECT_EQ(ExitCodeOf(*first.failure), 1);
    EXPECT_FALSE(first.chosen);
    ASSERT_FALSE(second.failure) << Describe(*second.failure);
    EXPECT_LE(fs::file_size(Out() / "second.mkv"), 150'000U);
    EXPECT_EQ(Listing(Out()), std::vector<std::string>{"second.mkv"});
    EXPECT_TRUE(Listing(Tmp()).empty()) << "temporary files left behind";
}

struct PlanRow {
    const char* name;
    friend void PrintTo(const PlanRow& row, std::ostream* os) { *os << row.name; }
    const char* output;
    std::uint64_t cap;
    AudioChoice audio;
    VideoCodec video;
    std::optional<FailureCode> failure;
    StreamFate audio_fate;
};

class Planned : public Job, public ::testing::WithParamInterface<PlanRow> {};

// Probe and Plan alone, before any encode: the figures, each stream's fate, or the failure
// with its figures.
TEST_P(Planned, BeforeAnyEncode) {
    const PlanRow& row = GetParam();
    FitRequest request = Request(row.output, row.cap);
    request.audio = row.audio;
    request.video = row.video;
    const MediaInfo probe = Probe(Clip());
    try {
        const FitPlan plan = Plan(request, probe);
        ASSERT_FALSE(row.failure) << "planned where it should fail";
        EXPECT_EQ(plan.width, 320);
        EXPECT_EQ(plan.height, 240);
        EXPECT_FALSE(plan.audio_measured);
        EXPECT_LE(plan.window_high, row.cap);
        EXPECT_LT(plan.window_low, plan.window_high);
        EXPECT_EQ(plan.audio_bytes + plan.overhead_bytes + plan.video_bytes, plan.target_bytes);
        ASSERT_EQ(plan.streams.size(), 2U);
        EXPECT_EQ(plan.streams[0].fate, StreamFate::Converted);
        EXPECT_EQ(plan.streams[0].why, StreamWhy::TheFilm);
        EXPECT_EQ(plan.streams[1].fate, row.audio_fate);
        EXPECT_GT(plan.video_bps, 0U);
    } catch (const FitError& error) {
        ASSERT_TRUE(row.failure) << error.what();
        EXPECT_EQ(error.Fault().code, *row.failure);
        if (*row.failure == FailureCode::NoRoomForVideo) {
            EXPECT_EQ(error.Fault().cap_bytes, row.cap);
            EXPECT_GT(error.Fault().audio_bytes, 0U);
        }
    }
    EXPECT_TRUE(Listing(Out()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Planned,
    ::testing::Values(PlanRow{"AudioEncoded", "a.mp4", 150'000, kAutoAudio, VideoCodec::X264,
                              std::nullopt, StreamFate::Converted},
                      PlanRow{"AudioCopiedIntoMkv", "a.mkv", 150'000, kCopyAudio, VideoCodec::X264,
                              std::nullopt, StreamFate::Kept},
                      PlanRow{"NoRoomForVideo", "a.mp4", 12'000, kAutoAudio, VideoCodec::X264,
                              FailureCode::NoRoomForVideo, StreamFate::Dropped},
                      PlanRow{"FlacCopiedIntoMp4", "a.mp4", 150'000, kCopyAudio, VideoCodec::X264,
                              FailureCode::AudioNotHeld, StreamFate::Dropped},
                      PlanRow{"X264IntoWebm", "a.webm", 150'000, kAutoAudio, VideoCodec::X264,
                              FailureCode::VideoNotHeld, StreamFate::Dropped},
                      PlanRow{"AacIntoWebm", "a.webm", 150'000, AudioCodec::Aac, VideoCodec::Vp9,
                              FailureCode::AudioCodecNotHeld, StreamFate::Dropped}),
    quorvin::testing::RowName{});

struct EarlyRow {
    const char* name;
    friend void PrintTo(const EarlyRow& row, std::ostream* os) { *os << row.name; }
    std::function<void(FitRequest&, CancelToken&, const fs::path& out)> arrange;
    FailureCode code;
    int exit_code;
};

class EarlyFailure : public Job, public ::testing::WithParamInterface<EarlyRow> {};

// Failures come back in the outcome as codes, never thrown; nothing is left.
TEST_P(EarlyFailure, ComesBackAsACode) {
    const EarlyRow& row = GetParam();
    FitRequest request = Request("early.mp4");
    CancelToken cancel;
    row.arrange(request, cancel, Out());
    Observer quiet;
    const FitOutcome outcome = Fit(request, quiet, cancel);
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->code, row.code) << Describe(*outcome.failure);
    EXPECT_EQ(ExitCodeOf(*outcome.failure), row.exit_code);
    EXPECT_FALSE(outcome.chosen);
    EXPECT_TRUE(Listing(Tmp()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, EarlyFailure,
    ::testing::Values(
        EarlyRow{"MissingInput",
                 [](FitRequest& r, CancelToken&, const fs::path&) { r.input = "/nonexistent.mkv"; },
                 FailureCode::InputUnreadable, 1},
        EarlyRow{
            "OutputExists",
            [](FitRequest& r, CancelToken&, const fs::path&) { std::ofstream(r.output) << "keep"; },
            FailureCode::OutputExists, 2},
        EarlyRow{
            "NoSuchFfmpeg",
            [](FitRequest& r, CancelToken&, const fs::path& out) { r.ffmpeg = out / "no-ffmpeg"; },
            FailureCode::FfmpegMissing, 1},
        EarlyRow{"CancelledBeforeItBegan",
                 [](FitRequest&, CancelToken& cancel, const fs::path&) { cancel.Cancel(15); },
                 FailureCode::Cancelled, 128 + 15}),
    quorvin::testing::RowName{});

} // namespace
} // namespace quorvin::fit
