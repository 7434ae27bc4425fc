// SPDX-License-Identifier: MIT
#include <quorvin/fit/fit.h>
#include <quorvin/testing/rows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace quorvin::fit {
namespace {

// A clip of 320x240 at 25 fps and no audio: what the planner needs, without a file.
MediaInfo SilentClip(int seconds) {
    MediaInfo info;
    info.duration_us = std::int64_t{seconds} * 1'000'000;
    info.duration_s = seconds;
    info.fps_num = 25;
    info.fps_den = 1;
    info.video_index = 0;
    info.streams.push_back(StreamInfo{
        .index = 0, .kind = StreamKind::Video, .codec = "h264", .width = 320, .height = 240});
    return info;
}

// The top of the window is the cap less its margin, the margin rounded up from the share typed.
struct MarginRow {
    const char* name;
    friend void PrintTo(const MarginRow& row, std::ostream* os) { *os << row.name; }
    std::uint64_t cap;
    int seconds;
    double margin_pct;
    std::uint64_t window_high;
};

class Margin : public ::testing::TestWithParam<MarginRow> {};

TEST_P(Margin, LeavesTheCapLessItsShare) {
    const MarginRow& row = GetParam();
    FitRequest request;
    request.output = "a.mp4";
    request.cap_bytes = row.cap;
    request.margin_pct = row.margin_pct;
    const FitPlan plan = Plan(request, SilentClip(row.seconds));
    EXPECT_EQ(plan.window_high, row.window_high);
    EXPECT_LE(plan.target_bytes, plan.window_high);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Margin,
    ::testing::Values(MarginRow{"None", 150'000, 10, 0, 150'000},
                      MarginRow{"WholeShareRoundsUp", 150'001, 10, 10, 135'000},
                      // 1.1 % of 100,000 is 1,100 B; worked in doubles it came to 1,101.
                      MarginRow{"DecimalThatNoDoubleHolds", 100'000, 10, 1.1, 98'900},
                      MarginRow{"SixDecimals", 150'001, 10, 33.333333, 100'000},
                      MarginRow{"BluRayFilm", 25'025'314'816, 7200, 0.7, 24'850'137'612}),
    quorvin::testing::RowName{});

// The audio rate that takes up a file's small miss: the audio's bytes moved by the miss, the rate
// in proportion and rounded down, within 15 % of the planned one and never under the floor.
struct TrimRow {
    const char* name;
    friend void PrintTo(const TrimRow& row, std::ostream* os) { *os << row.name; }
    int kbps;
    AudioCodec codec;
    std::uint64_t audio_bytes;
    std::uint64_t size_bytes;
    std::uint64_t aim_bytes;
    int to; // 0: the audio does not take it up
};

class AudioTrimRate : public ::testing::TestWithParam<TrimRow> {};

TEST_P(AudioTrimRate, TakesUpOnlyASmallMiss) {
    const TrimRow& row = GetParam();
    EXPECT_EQ(TrimmedAudioKbps(row.kbps, row.codec, row.audio_bytes, row.size_bytes, row.aim_bytes),
              row.to);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, AudioTrimRate,
    ::testing::Values(
        // 1,000 B over at 12,000 B of audio: 11,000 / 12,000 of 32 is 29.3.
        TrimRow{"OverTheCapLowers", 32, AudioCodec::Opus, 12'000, 100'500, 99'500, 29},
        TrimRow{"UnderTheWindowRaises", 48, AudioCodec::Opus, 18'000, 174'000, 175'500, 52},
        TrimRow{"JustWithinTheBound", 40, AudioCodec::Opus, 20'000, 103'000, 100'000, 34},
        TrimRow{"BeyondTheBound", 40, AudioCodec::Opus, 20'000, 103'200, 100'000, 0},
        TrimRow{"RaisedBeyondTheBound", 40, AudioCodec::Opus, 20'000, 96'000, 100'000, 0},
        // 26 to 23 is within the bound but under AAC's floor of 24.
        TrimRow{"UnderTheFloor", 26, AudioCodec::Aac, 10'000, 101'000, 100'000, 0},
        TrimRow{"TooSmallToRaiseTheRate", 32, AudioCodec::Opus, 12'000, 99'900, 100'000, 0},
        TrimRow{"MissLargerThanTheAudio", 32, AudioCodec::Opus, 12'000, 120'000, 100'000, 0},
        TrimRow{"NoAudioBytes", 32, AudioCodec::Opus, 0, 100'500, 99'500, 0},
        // 400 B of audio (a track that ends early) and a file 370 MB under the aim: the rate it
        // points to, 29,600,032 kbit/s, is far beyond the bound, and its change in per cent
        // beyond an int.
        TrimRow{"MissManyTimesTheAudio", 32, AudioCodec::Opus, 400, 600'000'000, 970'000'000, 0}),
    quorvin::testing::RowName{});

// SilentClip with `tracks` stereo 48 kHz audio tracks of `codec`, stated at `bit_rate`.
MediaInfo ClipWithAudio(int seconds, int tracks, const char* codec, std::int64_t bit_rate) {
    MediaInfo info = SilentClip(seconds);
    for (int i = 1; i <= tracks; ++i) {
        info.streams.push_back(StreamInfo{.index = i,
                                          .kind = StreamKind::Audio,
                                          .codec = codec,
                                          .sample_rate = 48'000,
                                          .channels = 2,
                                          .bit_rate = bit_rate});
    }
    return info;
}

// The failure of a plan with no room for video, or nothing when it plans.
std::optional<Failure> NoRoomOf(const FitRequest& request, const MediaInfo& probe) {
    try {
        Plan(request, probe);
    } catch (const FitError& error) {
        EXPECT_EQ(error.Fault().code, FailureCode::NoRoomForVideo) << error.what();
        return error.Fault();
    }
    return std::nullopt;
}

// "No room for video" names what would leave room, and the planner agrees: the audio rate
// plans and one kbit/s more does not, or else the cap plans at the least audio rate and one
// byte less does not. Never a lower --audio-kbps where none helps.
struct RoomRow {
    const char* name;
    friend void PrintTo(const RoomRow& row, std::ostream* os) { *os << row.name; }
    const char* output;
    std::uint64_t cap;
    AudioChoice audio;
    int audio_kbps; // 0: automatic
    int tracks;
    const char* source_codec;
    std::int64_t source_bps;
    int least_kbps; // 0: a rate is named; else the rate the cap is named at
    const char* said;
};

class NoRoom : public ::testing::TestWithParam<RoomRow> {};

TEST_P(NoRoom, NamesWhatTheRoomPlans) {
    const RoomRow& row = GetParam();
    FitRequest request;
    request.output = row.output;
    request.container = *ContainerOf(row.output);
    request.cap_bytes = row.cap;
    request.audio = row.audio;
    request.audio_kbps = row.audio_kbps;
    const MediaInfo clip = ClipWithAudio(3, row.tracks, row.source_codec, row.source_bps);
    const std::optional<Failure> failure = NoRoomOf(request, clip);
    ASSERT_TRUE(failure) << "planned where it should fail";
    const std::string text = Describe(*failure);
    EXPECT_THAT(text, ::testing::StartsWith("the cap of " + Grouped(row.cap) +
                                            " B leaves no room for video"));
    EXPECT_THAT(text, ::testing::HasSubstr(row.said));
    // What the advice is fed back as: copied audio encoded with the container's usual codec.
    FitRequest advised = request;
    if (request.audio == kCopyAudio) {
        advised.audio = UsualAudio(request.container);
    }
    if (row.least_kbps == 0) {
        ASSERT_GT(failure->room_audio_kbps, 0) << text;
        EXPECT_EQ(failure->room_cap_bytes, 0U);
        EXPECT_THAT(text, ::testing::HasSubstr(std::to_string(failure->room_audio_kbps) +
                                               " would leave " + Grouped(failure->room_video_bps) +
                                               " bit/s for the video"));
        advised.audio_kbps = failure->room_audio_kbps;
        const FitPlan plan = Plan(advised, clip);
        EXPECT_EQ(plan.video_bps, failure->room_video_bps);
        advised.audio_kbps = failure->room_audio_kbps + 1;
        EXPECT_TRUE(NoRoomOf(advised, clip)) << "one kbit/s more still leaves room";
    } else {
        EXPECT_EQ(failure->room_audio_kbps, 0);
        EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("choose")));
        EXPECT_EQ(failure->room_cap_audio_kbps, row.least_kbps < 0 ? 0 : row.least_kbps);
        ASSERT_GT(failure->room_cap_bytes, row.cap) << text;
        EXPECT_THAT(text, ::testing::HasSubstr("a cap of " + Grouped(failure->room_cap_bytes) +
                                               " B would"));
        advised.audio_kbps = failure->room_cap_audio_kbps;
        advised.cap_bytes = failure->room_cap_bytes;
        EXPECT_FALSE(NoRoomOf(advised, clip)) << "the cap named leaves no room";
        advised.cap_bytes = failure->room_cap_bytes - 1;
        EXPECT_TRUE(NoRoomOf(advised, clip)) << "a byte less still leaves room";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, NoRoom,
    ::testing::Values(
        RoomRow{"LowerRateMakesRoom", "a.mp4", 20'000, kAutoAudio, 64, 1, "aac", 0, 0,
                "; the audio alone takes most of the cap: choose a lower --audio-kbps (64 now); "},
        // 6 is the least the option takes, under AAC's floor of 24: no rate helps, and the cap
        // is named at the rate asked, since at the floor it would be named for bytes the
        // encoder never makes at 6.
        RoomRow{"LeastRateAsked", "a.mp4", 8'000, kAutoAudio, 6, 1, "aac", 0, 6,
                "; no audio rate leaves room under it, but a cap of "},
        RoomRow{"AutomaticAtItsFloor", "a.mkv", 4'500, AudioCodec::Opus, 0, 1, "opus", 0, 12,
                ", with --audio-kbps 12"},
        RoomRow{"TwoTracks", "a.mkv", 40'000, AudioCodec::Opus, 64, 2, "opus", 0, 0,
                "choose a lower --audio-kbps (64 now); "},
        RoomRow{"CopiedAudio", "a.mkv", 100'000, kCopyAudio, 0, 1, "flac", 700'000, 0,
                "; the copied audio alone takes most of the cap: choose --audio-codec aac with "
                "a low --audio-kbps; "},
        RoomRow{"CopiedAudioNoRate", "a.mkv", 8'000, kCopyAudio, 0, 1, "flac", 700'000, 24,
                ", with --audio-codec aac --audio-kbps 24"},
        RoomRow{"NoAudio", "a.mp4", 1'000, kAutoAudio, 0, 0, "", 0, -1, " B would leave room"}),
    quorvin::testing::RowName{});

// A cut of an input with no running time (a raw H.264 stream) fails for that reason, not as a
// cut past an end at 0 s.
struct UnknownLengthRow {
    const char* name;
    friend void PrintTo(const UnknownLengthRow& row, std::ostream* os) { *os << row.name; }
    std::int64_t start_us;
    std::int64_t length_us;
};

class CutOfUnknownLength : public ::testing::TestWithParam<UnknownLengthRow> {};

TEST_P(CutOfUnknownLength, FailsForTheMissingLength) {
    FitRequest request;
    request.input = "in.h264";
    request.output = "out.mp4";
    request.cap_bytes = 1'000'000;
    request.start_us = GetParam().start_us;
    request.length_us = GetParam().length_us;
    try {
        Plan(request, SilentClip(0));
        ADD_FAILURE() << "planned without a running time";
    } catch (const FitError& error) {
        EXPECT_EQ(error.Fault().code, FailureCode::NoDuration) << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, CutOfUnknownLength,
                         ::testing::Values(UnknownLengthRow{"Start", 1'000'000, 0},
                                           UnknownLengthRow{"Duration", 0, 2'000'000},
                                           UnknownLengthRow{"StartAndDuration", 1'000'000,
                                                            2'000'000}),
                         quorvin::testing::RowName{});

} // namespace
} // namespace quorvin::fit
