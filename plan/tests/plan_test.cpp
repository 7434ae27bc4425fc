// SPDX-License-Identifier: MIT
#include <quorvin/plan/plan.h>
#include <quorvin/plan/presets.h>
#include <quorvin/testing/rows.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace quorvin::plan {

std::string RowNameOf(Container container) {
    return std::string(NameOf(container));
}

void PrintTo(Container container, std::ostream* os) {
    *os << NameOf(container);
}

namespace {

PlanRequest Request(std::string_view target, std::string_view duration,
                    std::vector<AudioTrack> audio, Container container = Container::None) {
    PlanRequest request;
    request.targetBytes = ParseTarget(target);
    request.duration = ParseDuration(duration);
    request.audio = std::move(audio);
    request.container = container;
    return request;
}

// Examples a reader can check by hand.
struct GoldenRow {
    const char* name;
    PlanRequest request;
    std::uint64_t videoBytes;
    std::uint64_t videoBps;
    std::uint64_t videoKbps;
    friend void PrintTo(const GoldenRow& row, std::ostream* os) { *os << row.name; }
};

class Golden : public ::testing::TestWithParam<GoldenRow> {};

TEST_P(Golden, GivesTheFiguresWorkedByHand) {
    const Plan plan = PlanEncode(GetParam().request);
    ASSERT_TRUE(plan.fits) << plan.reason;
    EXPECT_EQ(plan.videoBytes, GetParam().videoBytes);
    EXPECT_EQ(plan.videoBps, GetParam().videoBps);
    EXPECT_EQ(plan.videoKbps, GetParam().videoKbps);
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
                      request.extraBytes = 200'000;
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

TEST(Plan, OneBytePerSecondLeftIsNoBitRate) {
    // 7 bytes over 60 s is less than 1 bit/s.
    const Plan plan = PlanEncode(Request("7B", "60", {}));
    EXPECT_FALSE(plan.fits);
    EXPECT_EQ(plan.reason, "no room for video: less than 1 bit/s is left for it");
}

struct Random {
    std::mt19937_64 engine{20261222};
    std::uint64_t Between(std::uint64_t low, std::uint64_t high) {
        return std::uniform_int_distribution<std::uint64_t>(low, high)(engine);
    }
    PlanRequest Request(Container container) {
        PlanRequest request;
        request.targetBytes = Between(1, 60'000'000'000);
        request.duration = Reduced(static_cast<std::int64_t>(Between(1, 30'000'000)), 1000);
        request.frameRate = Reduced(static_cast<std::int64_t>(Between(1, 120'000)),
                                    static_cast<std::int64_t>(Between(1, 1001)));
        request.container = container;
        for (std::uint64_t tracks = Between(0, 4); tracks > 0; --tracks) {
            AudioTrack track;
            track.bps = Between(0, 1'536'000);
            track.codec = static_cast<AudioCodec>(Between(0, 6));
            constexpr std::array<std::uint32_t, 6> kRates = {8000,  22050, 32000,
                                                             44100, 48000, 96000};
            track.sampleRate = kRates[Between(0, kRates.size() - 1)];
            request.audio.push_back(track);
        }
        request.extraBytes = Between(0, 3) == 0 ? Between(0, 1'000'000) : 0;
        request.margin = Reduced(static_cast<std::int64_t>(Between(0, 50)), 1000);
        return request;
    }
};

class Property : public ::testing::TestWithParam<Container> {};

// The planned file, with the video at the planned bit rate, never exceeds the target, and one
// more bit/s would (or the video's budget would be passed).
TEST_P(Property, PlannedFileNeverExceedsTheTarget) {
    Random random;
    int planned = 0;
    for (int i = 0; i < 5'000; ++i) {
        const PlanRequest request = random.Request(GetParam());
        const Plan plan = PlanEncode(request);
        if (!plan.fits) {
            continue;
        }
        ++planned;
        const SizeEstimate file = SolveSizeFromRate(request, plan.videoBps);
        const std::uint64_t budget = request.targetBytes - plan.marginBytes;
        ASSERT_LE(file.sizeBytes, budget) << "row " << i;
        ASSERT_LE(file.videoBytes, plan.videoBytes) << "row " << i;
        ASSERT_LE(plan.videoBytes + plan.audioBytes + plan.extraBytes + plan.overheadBytes, budget)
            << "row " << i;
        ASSERT_GT(SolveSizeFromBytes(request, plan.videoBytes + 1).sizeBytes, budget)
            << "row " << i;
    }
    EXPECT_GT(planned, 250);
}

// Going back from the plan gives the plan: the size of the planned stream is at most the target,
// and the longest running time at the planned rate is at least the planned one.
TEST_P(Property, ReverseModesRoundTrip) {
    Random random;
    for (int i = 0; i < 1'000; ++i) {
        PlanRequest request = random.Request(GetParam());
        // Whole milliseconds, so that the running time found can equal the planned one.
        request.duration = Reduced(static_cast<std::int64_t>(random.Between(1, 30'000'000)), 1000);
        const Plan plan = PlanEncode(request);
        if (!plan.fits) {
            continue;
        }
        const SizeEstimate size = SolveSizeFromBytes(request, plan.videoBytes);
        ASSERT_LE(size.sizeBytes, request.targetBytes - plan.marginBytes) << "row " << i;
        ASSERT_EQ(size.overheadBytes, plan.overheadBytes) << "row " << i;
        const DurationEstimate longest = SolveDuration(request, plan.videoBps);
        ASSERT_TRUE(longest.fits) << "row " << i;
        ASSERT_GE(longest.duration.num * request.duration.den,
                  request.duration.num * longest.duration.den)
            << "row " << i;
        ASSERT_LE(longest.size.sizeBytes, request.targetBytes - plan.marginBytes) << "row " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, Property,
                         ::testing::Values(Container::Mp4, Container::Mkv, Container::Webm,
                                           Container::Avi, Container::Ts, Container::None),
                         quorvin::testing::RowName{});

TEST(SolveDuration, FindsTheLongestWholeMillisecond) {
    // 1,000,000 B at 8000 bit/s and no container: exactly 1000 s.
    PlanRequest request = Request("1MB", "1", {}, Container::None);
    const DurationEstimate exact = SolveDuration(request, 8000);
    ASSERT_TRUE(exact.fits);
    EXPECT_EQ(exact.duration, (Rational{1000, 1}));
    EXPECT_EQ(exact.size.sizeBytes, 1'000'000u);
    // Not even a millisecond of 1 Gbit/s fits into 100 bytes.
    request.targetBytes = 100;
    EXPECT_FALSE(SolveDuration(request, 1000'000'000).fits);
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
    Rational frameRate;
    std::vector<AudioTrack> audio;
    std::uint64_t tables;
    std::uint64_t pcrs;
    std::uint64_t audioPackets;
};

class TsPackets : public ::testing::TestWithParam<TsRow> {};

TEST_P(TsPackets, AreCountedAsTheMuxerCutsThem) {
    const TsRow& row = GetParam();
    const MuxCounts counts = CountMux(Container::Ts, {Reduced(60, 1), row.frameRate, row.audio});
    EXPECT_EQ(counts.tsTablePackets, row.tables);
    EXPECT_EQ(counts.tsPcrs, row.pcrs);
    EXPECT_EQ(counts.tsAudioPackets, row.audioPackets);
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

// A 60 s stream copy at 25 fps and 6 Mbit/s by ffmpeg 5.1: 132,152 packets of 188 B for
// 23,927,407 B of video. The fitted linear model missed its overhead by 0.9 %.
TEST(Overhead, TsMatchesAMeasuredFile) {
    const std::uint64_t real = 132'152 * 188 - 23'927'407;
    const std::uint64_t planned =
        OverheadBytes(Container::Ts, {Reduced(60, 1), Reduced(25, 1), {}}, 23'927'407);
    EXPECT_NEAR(static_cast<double>(planned), static_cast<double>(real),
                static_cast<double>(real) / 200);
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
