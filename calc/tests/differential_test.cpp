// SPDX-License-Identifier: MIT
#include <quorvin/calc/bitrate.h>
#include <quorvin/calc/extended.h>
#include <quorvin/calc/film.h>
#include <quorvin/calc/native_reference.h>
#include <quorvin/calc/printers.h>
#include <quorvin/testing/rows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>

namespace quorvin {
namespace {

using testing::Film;
using testing::kNativeExtended;
using testing::NativeVideoFigures;

// Inputs drawn from the whole signed domain, from the sizes people type, and from every
// magnitude in between, so that both small and huge rates are met.
class InputSource {
public:
    explicit InputSource(std::uint64_t seed) : rng_(seed) {}

    CalcInputs Next() {
        CalcInputs in;
        in.LengthMin = Draw();
        in.AudioKbps = Draw();
        in.SizeMB = Draw();
        // Every word with the 4 bit, the 8 bit, both or neither, with any other bits.
        in.PassMode = static_cast<std::int32_t>(static_cast<std::uint32_t>(rng_()));
        return in;
    }

private:
    std::int32_t Draw() {
        const auto bits = static_cast<std::uint32_t>(rng_());
        switch (rng_() % 3) {
        case 0:
            return static_cast<std::int32_t>(bits);
        case 1:
            return static_cast<std::int32_t>(bits % 3000);
        default: {
            const auto width = static_cast<unsigned>(rng_() % 32);
            const auto magnitude = static_cast<std::int32_t>(bits >> (31 - width) >> 1);
            return rng_() % 4 == 0 ? -magnitude : magnitude;
        }
        }
    }

    std::mt19937_64 rng_;
};

TEST(Differential, MatchesNativeExtendedOnRandomInputs) {
    if (!kNativeExtended) {
        GTEST_SKIP() << "long double is not the 80-bit extended format on this platform";
    }
    InputSource source(0x51DEC0DE);
    constexpr int kSamples = 2'000'000;
    int positive = 0;
    for (int i = 0; i < kSamples; ++i) {
        const CalcInputs in = source.Next();
        const VideoBitrate expected = NativeVideoFigures(in);
        ASSERT_EQ(ComputeVideoFigures(in), expected) << ::testing::PrintToString(in);
        positive += expected.has_rate ? 1 : 0;
    }
    // A sample of mostly "-" would prove little.
    EXPECT_GT(positive, kSamples / 5);
}

// The two shortcuts that look right and are not: the same steps in plain double arithmetic, and
// the suggested figure from a division by 1000 instead of the product with the extended 0.001.
VideoBitrate InDoubles(const CalcInputs& in) {
    const std::int64_t seconds = std::int64_t{in.LengthMin} * 60;
    const double total =
        static_cast<double>(std::int64_t{in.SizeMB} * 8'388'608) / static_cast<double>(seconds);
    const double rate = total / (1.0 + PassFactor(in.PassMode)) -
                        static_cast<double>(std::int64_t{in.AudioKbps} * 1000);
    return {rate > 0.0, static_cast<std::int64_t>(rate), static_cast<std::int64_t>(rate * 0.001)};
}

VideoBitrate DividedBy1000(const CalcInputs& in) {
    const double rate = ComputeVideoRate(in);
    return {rate > 0.0, static_cast<std::int64_t>(rate),
            (Extended::FromDouble(rate) / Extended::FromInt(1000)).TruncToInt()};
}

enum Caught { Doubles = 1, Division = 2 };

struct HuntedRow {
    const char* name;
    testing::FilmSpec film;
    const char* computed;
    const char* suggested;
    int caught; // which shortcuts give another figure here
    friend void PrintTo(const HuntedRow& row, std::ostream* os) { *os << row.name; }
};

class Hunted : public ::testing::TestWithParam<HuntedRow> {};

TEST_P(Hunted, ShowTheExtendedFigures) {
    const HuntedRow& row = GetParam();
    const CalcInputs in = Film(row.film);
    const VideoBitrate exact = ComputeVideoFigures(in);
    EXPECT_EQ(ComputeVideoBitrate(in, " bps", " kbps"), (BitrateTexts{row.computed, row.suggested}))
        << ::testing::PrintToString(in);
    EXPECT_EQ(InDoubles(in) != exact, (row.caught & Doubles) != 0);
    EXPECT_EQ(DividedBy1000(in) != exact, (row.caught & Division) != 0);
    if (kNativeExtended) {
        EXPECT_EQ(exact, NativeVideoFigures(in));
    }
}

// clang-format off
const HuntedRow kHunted[] = {
    // A whole number of kbit/s: the extended 0.001 lies just below 0.001 and truncates to
    // one less.
    {"SinglePassBluRayDisc",
     {.LengthMin = 64, .AudioKbps = 224, .SizeMB = 14505, .PassMode = ModeSinglePass},
     "32544000 bps", "32543 kbps", Doubles | Division},
    {"DoublePassWholeKbit",
     {.LengthMin = 8, .AudioKbps = 288, .SizeMB = 241320, .PassMode = ModeDoublePass},
     "4194016000 bps", "4194015 kbps", Doubles | Division},
    {"SinglePassWholeKbit",
     {.LengthMin = 4, .AudioKbps = 32, .SizeMB = 377130, .PassMode = ModeSinglePass},
     "13631456000 bps", "13631455 kbps", Doubles | Division},
    {"OneMinuteWholeKbit",
     {.LengthMin = 1, .AudioKbps = 8, .SizeMB = 348120, .PassMode = ModeSinglePass},
     "50331640000 bps", "50331639 kbps", Doubles | Division},
    // Doubles round the rate to one bit/s below or above.
    {"DoublesLoseABit",
     {.LengthMin = 9, .AudioKbps = 0, .SizeMB = 54297, .PassMode = ModeDoublePass},
     "838860800 bps", "838860 kbps", Doubles},
    {"DoublesLoseABitLarge",
     {.LengthMin = 1, .AudioKbps = 0, .SizeMB = 151590675, .PassMode = ModeDoublePass},
     "21077983574182 bps", "21077983574 kbps", Doubles},
    {"DoublesGainABit",
     {.LengthMin = 1, .AudioKbps = 387848577, .SizeMB = 309864191, .PassMode = ModeSinglePass},
     "44412724183015 bps", "44412724183 kbps", Doubles},
    {"DoublesGainABitSmallAudio",
     {.LengthMin = 8, .AudioKbps = 1, .SizeMB = 1045263985, .PassMode = ModeSinglePass},
     "18890705416706 bps", "18890705416 kbps", Doubles},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Rows, Hunted, ::testing::ValuesIn(kHunted), testing::RowName());

} // namespace
} // namespace quorvin
