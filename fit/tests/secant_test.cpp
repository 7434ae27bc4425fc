// SPDX-License-Identifier: MIT
#include <quorvin/fit/secant.h>
#include <quorvin/testing/rows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace quorvin::fit {

std::string RowNameOf(StepKind kind) {
    switch (kind) {
    case StepKind::Accept:
        return "Accept";
    case StepKind::Retry:
        return "Retry";
    case StepKind::NoFit:
        return "NoFit";
    case StepKind::IgnoresRate:
        return "IgnoresRate";
    case StepKind::Plateau:
        return "Plateau";
    }
    return "?";
}

namespace {

constexpr std::uint64_t kCap = 10'000'000;
constexpr std::uint64_t kFixed = 600'000; // audio and container
constexpr double kSeconds = 60;
constexpr Window kWindow{9'700'000, kCap};

// A stand-in for an encoder: the file size it makes at a video bitrate. Deterministic in the
// rate, as a real encoder is on the same input.
struct FakeEncoder {
    double gain = 1;     // video bytes made per byte asked for
    double exponent = 1; // 1: linear in the rate; below 1: each extra bit buys less
    double shallow = 0;  // when set, linear with this share of the proportional slope
    double noise = 0;    // relative, from a hash of the rate, in [-noise, +noise]
    double ceiling = 0;  // content too easy to use more: the video never passes this (bytes)
    double floor = 0;    // the encoder cannot go below this (bytes)
    double constant = 0; // ignores the rate: always this size (bytes)
    unsigned seed = 0;

    std::uint64_t operator()(std::uint64_t bps) const {
        if (constant > 0) {
            return static_cast<std::uint64_t>(constant);
        }
        const double asked = static_cast<double>(bps) * kSeconds / 8;
        const double reference = static_cast<double>(kCap - kFixed);
        double video = shallow > 0 ? gain * reference * (1 + shallow * (asked / reference - 1))
                                   : gain * reference * std::pow(asked / reference, exponent);
        std::uint64_t h = (bps ^ (static_cast<std::uint64_t>(seed) << 32)) * 0x9E3779B97F4A7C15ULL;
        h ^= h >> 29;
        const double unit = static_cast<double>(h % 2001) / 1000 - 1; // -1 .. 1
        video *= 1 + noise * unit;
        if (ceiling > 0) {
            video = std::min(video, ceiling);
        }
        video = std::max(video, floor);
        return kFixed + static_cast<std::uint64_t>(video);
    }
};

// The search quorvin-fit runs, against a fake encoder: first at the planned rate for the middle
// of the window, then as the steps say. `smaller`, when set, stands for the next picture down
// (0.56 of the pixels, as 360p of 480p) and `smallest` for the one below it (a quarter): it is
// taken when the search asks for fewer pixels than the next has. The first picture's
// bits-per-pixel floor is `floor_share` of the first rate (0: none).
SearchEnd Drive(FakeEncoder encoder, std::size_t max_attempts, Window window = kWindow,
                const FakeEncoder* smaller = nullptr, double floor_share = 0,
                const FakeEncoder* smallest = nullptr) {
    const double aim = AimOf(window, 0.5, true);
    const auto first = static_cast<std::uint64_t>((aim - kFixed) * 8 / kSeconds);
    std::size_t encodes = 0;
    std::optional<std::size_t> kept;
    bool stepped = false;
    SearchHooks hooks;
    hooks.encode = [&](std::uint64_t bps) {
        ++encodes;
        return encoder(bps);
    };
    hooks.keep = [&](std::optional<std::size_t> now) { kept = now; };
    if (smaller) {
        hooks.smaller = [&](double most_pixels) {
            if (stepped) {
                return false;
            }
            stepped = true;
            encoder = smallest && most_pixels < 0.56 ? *smallest : *smaller;
            return true;
        };
    }
    hooks.floor_bps = [&] {
        return stepped ? 0 : static_cast<std::uint64_t>(static_cast<double>(first) * floor_share);
    };
    SearchEnd end = Search(first, window, kFixed, max_attempts, kSeconds, hooks);
    EXPECT_NE(end.kind, StepKind::Retry);
    EXPECT_EQ(end.seen.size(), encodes);
    EXPECT_LE(encodes, max_attempts) << "an encode past the last attempt";
    // The file the caller was told to keep is the one chosen.
    EXPECT_EQ(kept, end.chosen);
    return end;
}

struct EncoderRow {
    const char* name;
    friend void PrintTo(const EncoderRow& row, std::ostream* os) { *os << row.name; }
    FakeEncoder encoder;
    std::size_t max_attempts;
    StepKind end;
    double fills; // share of runs (over the noise seeds) that end in the window
    std::size_t most_attempts;
    std::optional<FakeEncoder> smaller{};  // the encoder at the next picture down, if any
    double floor_share = 0;                // the first picture's floor, a share of the first rate
    std::optional<FakeEncoder> smallest{}; // the encoder two pictures down, if any
};

class SecantAgainstFakeEncoder : public ::testing::TestWithParam<EncoderRow> {};

TEST_P(SecantAgainstFakeEncoder, EndsUnderTheCapWithinTheAttempts) {
    const EncoderRow& row = GetParam();
    const unsigned seeds = row.encoder.noise > 0 ? 40U : 1U;
    unsigned filled = 0;
    for (unsigned seed = 0; seed < seeds; ++seed) {
        FakeEncoder encoder = row.encoder;
        encoder.seed = seed;
        const SearchEnd run =
            Drive(encoder, row.max_attempts, kWindow, row.smaller ? &*row.smaller : nullptr,
                  row.floor_share, row.smallest ? &*row.smallest : nullptr);
        ASSERT_EQ(run.kind, row.end) << "seed " << seed;
        EXPECT_LE(run.seen.size(), row.most_attempts) << "seed " << seed;
        if (run.kind == StepKind::Accept || run.kind == StepKind::Plateau) {
            ASSERT_TRUE(run.chosen);
            const std::uint64_t kept = run.seen[*run.chosen].size_bytes;
            EXPECT_LE(kept, kWindow.high) << "seed " << seed;
            for (const Attempt& a : run.seen) {
                if (a.size_bytes <= kWindow.high) {
                    EXPECT_LE(a.size_bytes, kept) << "a larger file under the cap was dropped";
                }
            }
            filled += kept >= kWindow.low ? 1 : 0;
        } else {
            EXPECT_FALSE(run.chosen);
        }
    }
    EXPECT_GE(filled, static_cast<unsigned>(row.fills * seeds));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SecantAgainstFakeEncoder,
    ::testing::Values(
        EncoderRow{"Exact", {}, 3, StepKind::Accept, 1.0, 1},
        EncoderRow{"Overshoots4Percent", {.gain = 1.04}, 3, StepKind::Accept, 1.0, 2},
        EncoderRow{"Undershoots10Percent", {.gain = 0.90}, 3, StepKind::Accept, 1.0, 2},
        // Each extra bit buys less, and the first file is far under: the proportional step
        // falls short, the secant catches up.
        EncoderRow{"Concave", {.gain = 0.80, .exponent = 0.6}, 3, StepKind::Accept, 1.0, 3},
        EncoderRow{"Convex", {.gain = 1.10, .exponent = 1.4}, 3, StepKind::Accept, 1.0, 3},
        EncoderRow{"NoiseOnePercent", {.noise = 0.01}, 3, StepKind::Accept, 0.95, 3},
        EncoderRow{"NoiseOnePercentOvershoots",
                   {.gain = 1.03, .noise = 0.01},
                   3,
                   StepKind::Accept,
                   0.9,
                   3},
        // Noise wider than the window: every file kept is under the cap, not always in it.
        EncoderRow{"NoiseFourPercent", {.noise = 0.04}, 3, StepKind::Accept, 0.0, 3},
        // The file shrinks 0.4 bytes for each byte of rate less (vp9 on a hard clip at 720p):
        // the proportional step falls short twice, the measured slope lands the third.
        EncoderRow{"ShallowSlope", {.gain = 1.43, .shallow = 0.4}, 3, StepKind::Accept, 1.0, 3},
        // With noise the far guess of the third attempt may land under the window, never over
        // the cap (at 1 % noise, a sixth of the runs end over it: three attempts are too few).
        EncoderRow{"ShallowSlopeNoisy",
                   {.gain = 1.43, .shallow = 0.4, .noise = 0.005},
                   3,
                   StepKind::Accept,
                   0.5,
                   3},
        // Content too easy to fill the cap: stop once more rate buys nothing, at once when
        // the video made is under half what its rate asked for.
        EncoderRow{"PlateauUnderTheCap", {.ceiling = 5'000'000}, 3, StepKind::Plateau, 0.0, 2},
        EncoderRow{"FarUnderStopsAtOnce", {.ceiling = 4'000'000}, 3, StepKind::Plateau, 0.0, 1},
        EncoderRow{
            "IgnoresRateOverTheCap", {.constant = 15'000'000}, 3, StepKind::IgnoresRate, 0.0, 2},
        EncoderRow{"IgnoresRateUnderTheCap", {.constant = 4'000'000}, 3, StepKind::Plateau, 0.0, 1},
        // A third of the rate, nearly the same file: this picture is past the encoder's floor.
        EncoderRow{"StuckAtItsFloor",
                   {.gain = 1.5, .floor = 13'000'000},
                   5,
                   StepKind::IgnoresRate,
                   0.0,
                   3},
        // It does follow the rate, but cannot go low enough.
        EncoderRow{"FloorOverTheCap",
                   {.gain = 3, .exponent = 0.2, .floor = 12'000'000},
                   3,
                   StepKind::NoFit,
                   0.0,
                   3},
        // Past its floor at this picture, within reach at the next one down: the search
        // starts again there and keeps a file of the smaller picture.
        EncoderRow{"SmallerPictureAfterItsFloor",
                   {.gain = 1.5, .floor = 13'000'000},
                   5,
                   StepKind::Accept,
                   1.0,
                   5,
                   FakeEncoder{.gain = 0.9, .floor = 1}},
        // The same with one attempt left for the smaller picture: it aims low, as any last
        // attempt with nothing under the cap does, so an encoder 2 % over still fits.
        EncoderRow{"SmallerPictureOnTheLastAttempt",
                   {.floor = 13'000'000},
                   3,
                   StepKind::Accept,
                   1.0,
                   3,
                   FakeEncoder{.gain = 1.02}},
        // Twice the cap, and a lower rate shrinks the file so little that the line through the
        // two would be over the window at no rate at all: the next picture down gets the last
        // attempt rather than a rate the encoder would not follow.
        EncoderRow{"OutOfReachGoesSmaller",
                   {.gain = 2, .shallow = 0.3},
                   3,
                   StepKind::Accept,
                   1.0,
                   3,
                   FakeEncoder{}},
        // 2.2 times the cap, and the rate that could fit is under this picture's floor: the
        // next picture down gets the second attempt, aimed low (x264 on `life` at 1080p made
        // 220 % and 250 % of the cap, and 100.6 % at 720p at the rate planned).
        EncoderRow{"UnderItsFloorGoesSmallerAtOnce",
                   {.gain = 2.2, .shallow = 0.3},
                   3,
                   StepKind::Accept,
                   1.0,
                   2,
                   FakeEncoder{.gain = 1.02},
                   0.6},
        // 30 % over, and the rate that could fit is still above the floor: this picture
        // stays (the next one down would never fit).
        EncoderRow{"OverAboveItsFloorStays",
                   {.gain = 1.3},
                   3,
                   StepKind::Accept,
                   1.0,
                   2,
                   FakeEncoder{.constant = 15'000'000},
                   0.6},
        // 2.36 times the cap, and still 1.45 times at the next picture down, where a lower
        // rate shrinks it little (vp9 on `life` at 480p made 236 %, then 145 % and 138 % at
        // 360p, and no file): the file needs under half the pixels, so the second attempt goes
        // two pictures down rather than one.
        EncoderRow{"FarOverSkipsAPicture",
                   {.gain = 2.36, .shallow = 0.3},
                   3,
                   StepKind::Accept,
                   1.0,
                   2,
                   FakeEncoder{.gain = 1.45, .shallow = 0.3},
                   0.6,
                   FakeEncoder{.gain = 1.02}},
        // 1.6 times the cap, under the floor: the next picture down (0.56 of the pixels) is
        // enough for the file, and the one below it would never fit.
        EncoderRow{"FarOverTakesTheNextPictureWhenItIsEnough",
                   {.gain = 1.6, .shallow = 0.3},
                   3,
                   StepKind::Accept,
                   1.0,
                   2,
                   FakeEncoder{.gain = 1.02},
                   0.7,
                   FakeEncoder{.constant = 15'000'000}},
        // Under the floor with no picture below: the search goes on at this one.
        EncoderRow{
            "UnderItsFloorOnTheLastRung", {.gain = 2.2}, 3, StepKind::Accept, 1.0, 2, {}, 0.6},
        // Two rates, one file under the window: the content needs no more. Kept, never
        // called an encoder that ignores the rate.
        EncoderRow{"SameFileUnderTheWindow", {.ceiling = 8'500'000}, 3, StepKind::Plateau, 0.0, 2},
        EncoderRow{"OneAttemptOver", {.gain = 1.05}, 1, StepKind::NoFit, 0.0, 1},
        EncoderRow{"OneAttemptUnder", {.gain = 0.90}, 1, StepKind::Accept, 0.0, 1}),
    quorvin::testing::RowName{});

struct ToleranceRow {
    const char* name;
    friend void PrintTo(const ToleranceRow& row, std::ostream* os) { *os << row.name; }
    double tolerance_pct;
    FakeEncoder encoder;
};

class Tolerance : public ::testing::TestWithParam<ToleranceRow> {};

// Any tolerance ends under the cap: --tolerance 0 once aimed every attempt at the cap itself,
// and an encoder that misses by a little was over it every time.
TEST_P(Tolerance, EndsUnderTheCap) {
    const ToleranceRow& row = GetParam();
    const Window window{
        row.tolerance_pct == 0
            ? 0
            : static_cast<std::uint64_t>(static_cast<double>(kCap) * (1 - row.tolerance_pct / 100)),
        kCap};
    for (unsigned seed = 0; seed < 40; ++seed) {
        FakeEncoder encoder = row.encoder;
        encoder.seed = seed;
        const SearchEnd run = Drive(encoder, 3, window);
        ASSERT_EQ(run.kind, StepKind::Accept) << "seed " << seed;
        EXPECT_LE(run.seen[*run.chosen].size_bytes, kCap) << "seed " << seed;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, Tolerance,
                         ::testing::Values(ToleranceRow{"Zero", 0, {.gain = 1.01, .noise = 0.01}},
                                           ToleranceRow{
                                               "PointOne", 0.1, {.gain = 1.01, .noise = 0.01}},
                                           ToleranceRow{"One", 1, {.gain = 1.01, .noise = 0.01}},
                                           ToleranceRow{"Three", 3, {.gain = 1.01, .noise = 0.01}},
                                           ToleranceRow{"Ten", 10, {.gain = 1.01, .noise = 0.01}}),
                         quorvin::testing::RowName{});

struct StepRow {
    const char* name;
    friend void PrintTo(const StepRow& row, std::ostream* os) { *os << row.name; }
    std::vector<Attempt> seen;
    StepKind kind;
    std::uint64_t above; // a retry's rate is strictly between these
    std::uint64_t below;
};

class SecantStep : public ::testing::TestWithParam<StepRow> {};

TEST_P(SecantStep, StaysInsideWhatTheAttemptsShowed) {
    const StepRow& row = GetParam();
    const Step step = NextStep(row.seen, kWindow, kFixed, 5);
    ASSERT_EQ(step.kind, row.kind);
    if (step.kind == StepKind::Retry) {
        EXPECT_GT(step.bitrate_bps, row.above);
        EXPECT_LT(step.bitrate_bps, row.below);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SecantStep,
    ::testing::Values(
        StepRow{"InWindowAccepts", {{1'200'000, 9'800'000}}, StepKind::Accept, 0, 0},
        StepRow{"AtTheCapAccepts", {{1'200'000, kCap}}, StepKind::Accept, 0, 0},
        StepRow{"OneByteOverRetriesLower",
                {{1'200'000, kCap + 1}},
                StepKind::Retry,
                1'100'000,
                1'200'000},
        StepRow{"FarUnderAtMostFourTimes", {{100'000, 700'000}}, StepKind::Retry, 100'000, 400'001},
        // A secant through two points that would leave the bracket is pulled back inside it.
        StepRow{"BracketHolds",
                {{1'000'000, 9'000'000}, {1'300'000, 10'400'000}, {1'250'000, 10'300'000}},
                StepKind::Retry,
                1'000'000,
                1'250'000},
        // Once attempts lie on both sides, regula falsi between the bracket's ends.
        StepRow{"FalsePositionInsideTheBracket",
                {{1'000'000, 9'000'000}, {1'300'000, 10'400'000}},
                StepKind::Retry,
                1'170'000,
                1'190'000},
        // Two misses over in a row: the end under the window counts half (Illinois), so the
        // next rate moves toward it rather than creeping down from above.
        StepRow{"IllinoisAfterTwoOnOneSide",
                {{1'000'000, 9'000'000}, {1'300'000, 10'400'000}, {1'250'000, 10'300'000}},
                StepKind::Retry,
                1'100'000,
                1'140'000},
        // Stuck over the cap once, but an earlier file is under it: that one is kept.
        StepRow{"StuckAfterAFileUnder",
                {{1'200'000, 10'500'000}, {1'000'000, 9'000'000}, {1'100'000, 10'480'000}},
                StepKind::Accept,
                0,
                0},
        // The rate fell and the size fell too little: a slope that says "lower still".
        StepRow{"NeverRepeatsARate",
                {{1'200'000, 10'200'000}, {1'199'999, 10'100'000}},
                StepKind::Retry,
                0,
                1'199'999}),
    quorvin::testing::RowName{});

} // namespace
} // namespace quorvin::fit
