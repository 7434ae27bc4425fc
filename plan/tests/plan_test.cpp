// SPDX-License-Identifier: MIT
#include "random_plans.h"

#include <quorvin/plan/plan.h>
#include <quorvin/plan/presets.h>
#include <quorvin/testing/rows.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace quorvin::plan {

std::string RowNameOf(Container container) {
    return std::string(NameOf(container));
}

void PrintTo(Container container, std::ostream* os) {
    *os << NameOf(container);
}

std::string RowNameOf(AudioCodec codec) {
    return std::string(NameOf(codec));
}

void PrintTo(AudioCodec codec, std::ostream* os) {
    *os << NameOf(codec);
}

namespace {

PlanRequest Request(std::string_view target, std::string_view duration,
                    std::vector<AudioTrack> audio, Container container = Container::None) {
    PlanRequest request;
    request.cap_bytes = ParseCap(target);
    request.duration = ParseDuration(duration);
    request.audio = std::move(audio);
    request.container = container;
    return request;
}

// Examples a reader can check by hand.
struct GoldenRow {
    const char* name;
    PlanRequest request;
    std::uint64_t video_bytes;
    std::uint64_t video_bps;
    std::uint64_t video_kbps;
    friend void PrintTo(const GoldenRow& row, std::ostream* os) { *os << row.name; }
};

class Golden : public ::testing::TestWithParam<GoldenRow> {};

TEST_P(Golden, GivesTheFiguresWorkedByHand) {
    const Plan plan = PlanEncode(GetParam().request);
    ASSERT_TRUE(plan.fits) << plan.reason;
    EXPECT_EQ(plan.video_bytes, GetParam().video_bytes);
    EXPECT_EQ(plan.video_bps, GetParam().video_bps);
    EXPECT_EQ(plan.video_kbps, GetParam().video_kbps);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Golden,
    ::testing::Values(
        // 209,715,200 B less 128 kbit/s x 600 s / 8 = 9,600,000 B of audio.
        GoldenRow{"TwoHundredMebibytes", Request("200MiB", "600", {ParseAudioTrack("128")}),
                  200'115'200, 2'668'202, 2668},
        // 118,500,000 B x 8 / 1050 s = 902,857.14 bit/s.
        GoldenRow{"NoAudio", Request("118.5MB", "1050", {}), 118'500'000, 902'857, 902},
        // 1 % of 10,000,000 B kept free: 9,900,000 B x 8 / 60 s = 1,320,000 bit/s.
        GoldenRow{"Margin",
                  [] {
                      PlanRequest request = Request("10MB", "60", {});
                      request.margin = ParsePercent("1");
                      return request;
                  }(),
                  9'900'000, 1'320'000, 1320},
        // Two tracks of 96 and 64 kbit/s over 1:00 take 1,200,000 B; extra 200,000 B.
        GoldenRow{"TracksAndExtra",
                  [] {
                      PlanRequest request = Request(
                          "10MB", "1:00", {ParseAudioTrack("96:opus"), ParseAudioBytes("480000")});
                      request.extra_bytes = 200'000;
                      return request;
                  }(),
                  8'600'000, 1'146'666, 1146}),
    quorvin::testing::RowName{});

TEST(Plan, WithoutRoomSaysWhy) {
    const Plan plan = PlanEncode(Request("1MB", "3600", {ParseAudioTrack("320")}));
    EXPECT_FALSE(plan.fits);
    EXPECT_EQ(plan.reason, "no room for video: the audio (144000000 B), extra data (0 B) and "
                           "container overhead (0 B) take 144000000 of the 1000000 bytes "
                           "available");
}

struct NoRateRow {
    const char* name;
    const char* target;
    std::string reason;
    friend void PrintTo(const NoRateRow& row, std::ostream* os) { *os << row.name; }
};

class NoRate : public ::testing::TestWithParam<NoRateRow> {};

// A script would hand 0 kbit/s to its encoder: under 1 kbit/s is no plan.
TEST_P(NoRate, IsNoPlan) {
    const Plan plan = PlanEncode(Request(GetParam().target, "60", {}));
    EXPECT_FALSE(plan.fits);
    EXPECT_EQ(plan.reason, GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NoRate,
    ::testing::Values(
        // 7 bytes over 60 s is less than 1 bit/s.
        NoRateRow{"UnderOneBitPerSecond", "7B",
                  "no room for video: 0 bit/s is left for it, less than 1 kbit/s"},
        // 7499 bytes over 60 s: 999 bit/s.
        NoRateRow{"JustUnderOneKbps", "7499B",
                  "no room for video: 999 bit/s is left for it, less than 1 kbit/s"}),
    quorvin::testing::RowName{});

TEST(Plan, OneKbpsIsAPlan) {
    const Plan plan = PlanEncode(Request("7500B", "60", {}));
    EXPECT_TRUE(plan.fits) << plan.reason;
    EXPECT_EQ(plan.video_kbps, 1u);
}

class Property : public ::testing::TestWithParam<Container> {};

// The planned file, with the video at the planned bit rate, never exceeds the target, and one
// more bit/s would (or the video's budget would be passed).
TEST_P(Property, PlannedFileNeverExceedsTheTarget) {
    RandomPlans random;
    int planned = 0;
    for (int i = 0; i < 5'000; ++i) {
        const PlanRequest request = random.Request(GetParam());
        const Plan plan = PlanEncode(request);
        if (!plan.fits) {
            continue;
        }
        ++planned;
        const SizeEstimate file = SolveSizeFromRate(request, plan.video_bps);
        const std::uint64_t budget = request.cap_bytes - plan.margin_bytes;
        ASSERT_LE(file.size_bytes, budget) << "row " << i;
        ASSERT_LE(file.video_bytes, plan.video_bytes) << "row " << i;
        ASSERT_LE(plan.video_bytes + plan.audio_bytes + plan.extra_bytes + plan.overhead_bytes,
                  budget)
            << "row " << i;
        ASSERT_GT(SolveSizeFromBytes(request, plan.video_bytes + 1).size_bytes, budget)
            << "row " << i;
    }
    EXPECT_GT(planned, 250);
}

// Going back from the plan gives the plan: the size of the planned stream is at most the target,
// and the longest running time at the planned rate is at least the planned one.
TEST_P(Property, ReverseModesRoundTrip) {
    RandomPlans random;
    for (int i = 0; i < 1'000; ++i) {
        PlanRequest request = random.Request(GetParam(), false);
        // Whole milliseconds, so that the running time found can equal the planned one.
        request.duration = Reduced(static_cast<std::int64_t>(random.Between(1, 30'000'000)), 1000);
        const Plan plan = PlanEncode(request);
        if (!plan.fits) {
            continue;
        }
        const SizeEstimate size = SolveSizeFromBytes(request, plan.video_bytes);
        ASSERT_LE(size.size_bytes, request.cap_bytes - plan.margin_bytes) << "row " << i;
        ASSERT_EQ(size.overhead_bytes, plan.overhead_bytes) << "row " << i;
        const DurationEstimate longest = SolveDuration(request, plan.video_bps);
        ASSERT_TRUE(longest.fits) << "row " << i;
        ASSERT_GE(longest.duration.num * request.duration.den,
                  request.duration.num * longest.duration.den)
            << "row " << i;
        ASSERT_LE(longest.size.size_bytes, request.cap_bytes - plan.margin_bytes) << "row " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, Property, ::testing::ValuesIn(kAllContainers),
                         quorvin::testing::RowName{});

TEST(SolveDuration, FindsTheLongestWholeMillisecond) {
    // 1,000,000 B at 8000 bit/s and no container: exactly 1000 s.
    PlanRequest request = Request("1MB", "1", {}, Container::None);
    const DurationEstimate exact = SolveDuration(request, 8000);
    ASSERT_TRUE(exact.fits);
    EXPECT_EQ(exact.duration, (Rational{1000, 1}));
    EXPECT_EQ(exact.size.size_bytes, 1'000'000u);
    // Not even a millisecond of 1 Gbit/s fits into 100 bytes.
    request.cap_bytes = 100;
    EXPECT_FALSE(SolveDuration(request, 1000'000'000).fits);
}

// The search once stopped at 10,000,000 s and called that the longest.
TEST(SolveDuration, IsNotCappedAtTheLongestInput) {
    PlanRequest request = Request("bd-50", "1", {}, Container::None);
    const DurationEstimate longest = SolveDuration(request, 32'000);
    ASSERT_TRUE(longest.fits) << longest.reason;
    EXPECT_EQ(longest.duration, Reduced(12'512'657'408, 1000));
    // The largest target at the lowest rate runs past what milliseconds in 63 bits count.
    request.cap_bytes = UINT64_MAX;
    const DurationEstimate beyond = SolveDuration(request, kMinVideoBps);
    EXPECT_FALSE(beyond.fits);
    EXPECT_EQ(beyond.reason, "the longest running time is beyond 9223372036854775807 ms, more "
                             "than can be counted");
}

struct HugeTargetRow {
    const char* name;
    std::uint64_t cap_bytes;
    friend void PrintTo(const HugeTargetRow& row, std::ostream* os) { *os << row.name; }
};

class HugeTarget : public ::testing::TestWithParam<std::tuple<Container, HugeTargetRow>> {};

// Past some petabytes the overhead's figures leave 64 bits before the file reaches the target:
// the search once took the first length it could not count for one that does not fit, and called
// the one before it the longest.
TEST_P(HugeTarget, SolveDurationGivesTheLongestOrSaysItCannotCount) {
    const auto& [container, row] = GetParam();
    PlanRequest request = Request("1B", "1", {ParseAudioTrack("128")}, container);
    request.cap_bytes = row.cap_bytes;
    const DurationEstimate longest = SolveDuration(request, kMinVideoBps);
    if (!longest.fits) {
        EXPECT_TRUE(longest.reason.ends_with(" ms, more than can be counted")) << longest.reason;
        return;
    }
    EXPECT_LE(longest.size.size_bytes, row.cap_bytes);
    request.duration =
        Reduced(static_cast<std::int64_t>(FloorTimes(longest.duration, 1000)) + 1, 1000);
    std::uint64_t longer = 0;
    ASSERT_NO_THROW(longer = SolveSizeFromRate(request, kMinVideoBps).size_bytes)
        << "one millisecond more cannot be counted";
    EXPECT_GT(longer, row.cap_bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, HugeTarget,
    ::testing::Combine(::testing::ValuesIn(kAllContainers),
                       ::testing::Values(HugeTargetRow{"TenPetabytes", 10'000'000'000'000'000},
                                         HugeTargetRow{"TenExabytes", 9'999'999'999'999'999'999u})),
    quorvin::testing::RowName{});

TEST(SolveDuration, RefusesARateUnderOneKbps) {
    const DurationEstimate none = SolveDuration(Request("bd-50", "1", {}, Container::Mkv), 0);
    EXPECT_FALSE(none.fits);
    EXPECT_EQ(none.reason, "a video rate of 0 bit/s is no video: give 1 kbit/s or more");
}

// MPEG-TS grows with its payload: the bisection still finds the largest video that fits.
TEST(Overhead, TsGrowsWithThePayload) {
    MuxLayout layout{Reduced(600, 1), Reduced(25, 1), {ParseAudioTrack("128")}};
    EXPECT_GT(OverheadBytes(Container::Ts, layout, 200'000'000),
              OverheadBytes(Container::Ts, layout, 100'000'000));
    EXPECT_EQ(OverheadBytes(Container::Mkv, layout, 200'000'000),
              OverheadBytes(Container::Mkv, layout, 100'000'000));
    EXPECT_EQ(OverheadBytes(Container::None, layout, 200'000'000), 0u);
}

// MPEG-TS packets as counted on ffmpeg's files of 60 s (PAT, PMT and SDT packets; PCRs; the
// audio's packets, where the real file holds a PES or two more as its track runs a frame long).
struct TsRow {
    std::string name;
    Rational frame_rate;
    std::vector<AudioTrack> audio;
    std::uint64_t tables;
    std::uint64_t pcrs;
    std::uint64_t audio_packets;
};

class TsPackets : public ::testing::TestWithParam<TsRow> {};

TEST_P(TsPackets, AreCountedAsTheMuxerCutsThem) {
    const TsRow& row = GetParam();
    const MuxCounts counts = CountMux(Container::Ts, {Reduced(60, 1), row.frame_rate, row.audio});
    EXPECT_EQ(counts.ts_table_packets, row.tables);
    EXPECT_EQ(counts.ts_pcrs, row.pcrs);
    EXPECT_EQ(counts.ts_audio_packets, row.audio_packets);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TsPackets,
    ::testing::Values(
        // Tables every 3 frames (125 ms) and 12 frames; a PCR every 2 frames.
        TsRow{"At24Fps", {24, 1}, {}, 2 * 481 + 121, 720, 0},
        // 100 ms is a whole 6 frames: tables and PCR on every sixth.
        TsRow{"At60Fps", {60, 1}, {}, 2 * 601 + 121, 600, 0},
        // Three 768-byte AC-3 frames a PES of 13 packets; seven 384-byte MP3 frames in 15. The
        // tables by the video's frames alone (the real file: 2 x 506 + 116, some sent with audio).
        TsRow{"WithAc3AndMp3",
              {25, 1},
              {ParseAudioTrack("192:ac3"), ParseAudioTrack("128:mp3")},
              2 * 501 + 117,
              750,
              625 * 13 + 357 * 15 + 3}),
    quorvin::testing::RowName{});

// A track of 0 bit/s has frames of no bytes, which MPEG-TS once divided by: every mode then
// refused the plan as too large to count.
class SilentTrack : public ::testing::TestWithParam<std::tuple<Container, AudioCodec>> {};

TEST_P(SilentTrack, IsPlannedInEveryMode) {
    const auto [container, codec] = GetParam();
    AudioTrack track;
    track.codec = codec;
    const PlanRequest request = Request("700MiB", "60", {track}, container);
    const Plan plan = PlanEncode(request);
    ASSERT_TRUE(plan.fits) << plan.reason;
    EXPECT_LE(SolveSizeFromBytes(request, plan.video_bytes).size_bytes, request.cap_bytes);
    const DurationEstimate longest = SolveDuration(request, plan.video_bps);
    ASSERT_TRUE(longest.fits) << longest.reason;
    EXPECT_GE(longest.duration.num, 60 * longest.duration.den);
}

INSTANTIATE_TEST_SUITE_P(Rows, SilentTrack,
                         ::testing::Combine(::testing::Values(Container::Ts, Container::M2ts),
                                            ::testing::Values(AudioCodec::Aac, AudioCodec::Opus,
                                                              AudioCodec::Mp3, AudioCodec::Ac3,
                                                              AudioCodec::Eac3, AudioCodec::Flac,
                                                              AudioCodec::Pcm)),
                         quorvin::testing::RowName{});

// A 60 s stream copy at 25 fps and 6 Mbit/s by ffmpeg 5.1: 132,152 packets of 188 B for
// 23,927,407 B of video. The fitted linear model missed its overhead by 0.9 %; the count errs on
// the large side, by under 1 % of the overhead.
TEST(Overhead, TsMatchesAMeasuredFile) {
    const std::uint64_t real = 132'152 * 188 - 23'927'407;
    const std::uint64_t planned =
        OverheadBytes(Container::Ts, {Reduced(60, 1), Reduced(25, 1), {}}, 23'927'407);
    EXPECT_GE(planned, real);
    EXPECT_LE(planned - real, real / 100);
}

// M2TS: each 188-byte packet behind a 4-byte timestamp, and the file filled up to an aligned
// unit of 32 packets (6144 B).
TEST(Overhead, M2tsIsTsInLargerPacketsAndWholeUnits) {
    const MuxLayout layout{Reduced(60, 1), Reduced(25, 1), {ParseAudioTrack("640:ac3")}};
    for (const std::uint64_t payload : {1'000'000u, 23'927'407u, 50'000'001u}) {
        const std::uint64_t ts = OverheadBytes(Container::Ts, layout, payload);
        const std::uint64_t m2ts = OverheadBytes(Container::M2ts, layout, payload);
        // The packets, but for the few kB that the linear terms add to the TS file.
        const std::uint64_t packets = (payload + ts) / 188;
        EXPECT_GE(m2ts - ts + 200, 4 * packets) << payload;
        EXPECT_LE(m2ts - ts, 4 * packets + 32 * 192 + 200) << payload;
    }
}

// MP4's chunk counts, worked out, against the replay of the interleave: a row for each way the
// streams' intervals can stand (one stream the shortest, two alike, runs too long to see by the
// word, audio alone), at a running time inside the replayed window and at two that are scaled.
struct ChunkRow {
    const char* name;
    Rational frame_rate;
    std::vector<std::string_view> tracks;
    friend void PrintTo(const ChunkRow& row, std::ostream* os) { *os << row.name; }
};

class Mp4Chunks : public ::testing::TestWithParam<ChunkRow> {};

TEST_P(Mp4Chunks, AreThoseOfTheReplay) {
    MuxLayout layout{{}, GetParam().frame_rate, {}};
    for (const std::string_view track : GetParam().tracks) {
        layout.audio.push_back(ParseAudioTrack(track));
    }
    for (const Rational duration : {Rational{3, 1}, Rational{47'001, 1000}, Rational{7200, 1}}) {
        layout.duration = duration;
        const MuxCounts counted = CountMux(Container::Mp4, layout);
        const MuxCounts replayed = CountMuxByReplay(Container::Mp4, layout);
        EXPECT_EQ(counted.chunks, replayed.chunks) << duration.num << "/" << duration.den;
        EXPECT_EQ(counted.chunk_runs, replayed.chunk_runs) << duration.num << "/" << duration.den;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Mp4Chunks,
    ::testing::Values(ChunkRow{"VideoAlone", {25, 1}, {}},
                      ChunkRow{"AacShortest", {24000, 1001}, {"448:ac3", "128:aac"}},
                      ChunkRow{"VideoShortest", {120, 1}, {"128:aac", "448:ac3"}},
                      ChunkRow{"TwoAlike", {25, 1}, {"128:aac", "96:aac"}},
                      ChunkRow{"AlikeButNotShortest", {60, 1}, {"128:aac", "96:aac"}},
                      ChunkRow{"FourTracks",
                               {30000, 1001},
                               {"128:aac:44100", "96:mp3:44100", "448:ac3", "128:opus"}},
                      ChunkRow{"LongRuns", {1, 2}, {"128:aac"}},
                      ChunkRow{"AudioAlone", {0, 1}, {"128:aac", "96:mp3:44100", "1000:flac"}}),
    quorvin::testing::RowName{});

TEST(Mp4Chunks, AreCountedByHand) {
    // 3 s of 1 fps video and AAC at 48 kHz: a frame, 47 AAC frames, and so on three times.
    const MuxCounts counts =
        CountMux(Container::Mp4, {{3, 1}, {1, 1}, {ParseAudioTrack("128:aac")}});
    EXPECT_EQ(counts.chunks, 6u);
    EXPECT_EQ(counts.chunk_runs, 2u); // video's runs of 1, audio's of 47
}

TEST(Frames, AreCountedUp) {
    EXPECT_EQ(VideoFramesOf({24000, 1001}, {60, 1}), 1439u); // 1438.56
    EXPECT_EQ(VideoFramesOf({25, 1}, {60, 1}), 1500u);
    EXPECT_EQ(AudioFramesOf(ParseAudioTrack("128:aac"), {60, 1}), 2813u); // 2812.5
    EXPECT_EQ(AudioFramesOf(ParseAudioTrack("96:opus"), {60, 1}), 3000u);
    EXPECT_EQ(AudioFramesOf(ParseAudioTrack("128:mp3:44100"), {60, 1}), 2297u); // 2296.875
}

} // namespace
} // namespace quorvin::plan
