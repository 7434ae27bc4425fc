#include <quorvin/calc/bitrate.h>
#include <quorvin/calc/native_reference.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

namespace quorvin {
namespace {

using testing::kNativeExtended;
using testing::NativeVideoFigures;

std::string Describe(const CalcInputs& in) {
    return "length " + std::to_string(in.LengthMin) + ", audio " + std::to_string(in.AudioKbps) +
           ", size " + std::to_string(in.SizeMB) + ", mode " + std::to_string(in.PassMode);
}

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
        ASSERT_EQ(ComputeVideoFigures(in), expected) << Describe(in);
        positive += expected.has_rate ? 1 : 0;
    }
    // A sample of mostly "-" would prove little.
    EXPECT_GT(positive, kSamples / 5);
}

// Inputs where a shortcut gives another text: plain double arithmetic, or dividing by 1000
// instead of multiplying by the extended 0.001. Found by search; each must show the extended
// figures.
struct HuntedRow {
    const char* name;
    CalcInputs inputs;
    const char* computed;
    const char* suggested;
};

class Hunted : public ::testing::TestWithParam<HuntedRow> {};

TEST_P(Hunted, ShowTheExtendedFigures) {
    const HuntedRow& row = GetParam();
    EXPECT_EQ(ComputeVideoBitrate(row.inputs, " bps", " kbps"),
              (BitrateTexts{row.computed, row.suggested}))
        << Describe(row.inputs);
    if (kNativeExtended) {
        EXPECT_EQ(ComputeVideoFigures(row.inputs), NativeVideoFigures(row.inputs));
    }
}

#include "hunted_inputs.inc"

} // namespace
} // namespace quorvin
