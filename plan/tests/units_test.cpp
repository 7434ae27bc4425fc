// SPDX-License-Identifier: MIT
#include <quorvin/plan/overhead.h>
#include <quorvin/plan/presets.h>
#include <quorvin/plan/units.h>
#include <quorvin/testing/rows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace quorvin::plan {

void PrintTo(const Rational& value, std::ostream* os) {
    *os << value.num << "/" << value.den;
}

namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

struct SizeRow {
    const char* name;
    std::string text;
    std::uint64_t bytes;
    friend void PrintTo(const SizeRow& row, std::ostream* os) { *os << row.name; }
};

class Size : public ::testing::TestWithParam<SizeRow> {};

TEST_P(Size, ReadsTheBytes) {
    EXPECT_EQ(ParseSize(GetParam().text), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Size,
    ::testing::Values(
        SizeRow{"Bytes", "512B", 512}, SizeRow{"Kilo", "10kB", 10'000},
        SizeRow{"KiloUpper", "10KB", 10'000}, SizeRow{"Kibi", "10KiB", 10'240},
        SizeRow{"KibiLower", "10kiB", 10'240}, SizeRow{"Mega", "118.5MB", 118'500'000},
        SizeRow{"MegaLower", "1mB", 1'000'000}, SizeRow{"Mebi", "200MiB", 209'715'200},
        SizeRow{"SpaceBeforeUnit", "4.7 GB", 4'700'000'000}, SizeRow{"Gibi", "4GiB", 4'294'967'296},
        SizeRow{"Tera", "2TB", 2'000'000'000'000}, SizeRow{"Tebi", "1TiB", 1'099'511'627'776},
        // A fraction of a byte is dropped: the target is never exceeded.
        SizeRow{"FractionDropped", "1.1KiB", 1126}, SizeRow{"Zero", "0B", 0}),
    quorvin::testing::RowName{});

struct BadRow {
    const char* name;
    std::function<void()> parse;
    std::string message;
    friend void PrintTo(const BadRow& row, std::ostream* os) { *os << row.name; }
};

class BadText : public ::testing::TestWithParam<BadRow> {};

TEST_P(BadText, IsRefusedWithItsReason) {
    EXPECT_THAT(GetParam().parse, ThrowsMessage<InputError>(StrEq(GetParam().message)));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BadText,
    ::testing::Values(
        BadRow{"BareSize", [] { ParseSize("700"); },
               "'700' has no unit: give one of B, kB, KiB, MB, MiB, GB, GiB, TB or TiB (for "
               "example 700MiB)"},
        BadRow{"BitsForBytes", [] { ParseSize("700Mb"); },
               "'700Mb': unknown unit 'Mb', give one of B, kB, KiB, MB, MiB, GB, GiB, TB or TiB "
               "(B is a byte, b a bit)"},
        BadRow{"LowerCaseBits", [] { ParseSize("10mb"); },
               "'10mb': unknown unit 'mb', give one of B, kB, KiB, MB, MiB, GB, GiB, TB or TiB "
               "(B is a byte, b a bit)"},
        BadRow{"UnknownUnit", [] { ParseSize("10XB"); },
               "'10XB': unknown unit 'XB', give one of B, kB, KiB, MB, MiB, GB, GiB, TB or TiB"},
        BadRow{"NoNumber", [] { ParseSize("MiB"); },
               "'MiB' is not a size: give a number and a unit, B, kB, KiB, MB, MiB, GB, GiB, TB "
               "or TiB (for example 700MiB)"},
        BadRow{"TooLarge", [] { ParseSize("99999999999TiB"); },
               "'99999999999TiB' is too large a size: the largest is 18446744073709551615 B "
               "(16 EiB), written in at most 19 digits"},
        // 20 digits were once "not a size", while a larger value with a unit was "too large".
        BadRow{"SizeOfTooManyDigits", [] { ParseSize("18446744073709551616B"); },
               "'18446744073709551616B' is too large a size: the largest is "
               "18446744073709551615 B (16 EiB), written in at most 19 digits"},
        BadRow{"ByteCountOfTooManyDigits", [] { ParseByteCount("18446744073709551616"); },
               "'18446744073709551616' is too large a byte count: at most 19 digits"},
        BadRow{"BitrateTooLarge", [] { ParseBitrate("99999999999999999999k"); },
               "'99999999999999999999k' is too large a bit rate: the largest is "
               "18446744073709551615 bit/s, written in at most 19 digits"},
        BadRow{"BitrateUnit", [] { ParseBitrate("128kbit"); },
               "'128kbit' is not a bit rate: give a number with k (1000 bit/s) or M (10^6 bit/s), "
               "for example 128k or 2.5M"},
        BadRow{"FractionOfABit", [] { ParseBitrate("1.0005k"); },
               "'1.0005k' is not a whole number of bit/s"},
        BadRow{"MinutesOver59", [] { ParseDuration("1:60:00"); },
               "'1:60:00' is not a running time: give H:MM:SS, M:SS or seconds, each with "
               "decimals if you like (1:32:10, 5530, 5530.5)"},
        BadRow{"FourFields", [] { ParseDuration("1:2:3:4"); },
               "'1:2:3:4' is not a running time: give H:MM:SS, M:SS or seconds, each with "
               "decimals if you like (1:32:10, 5530, 5530.5)"},
        BadRow{"ZeroDuration", [] { ParseDuration("0:00"); },
               "a running time must be above 0, not '0:00'"},
        BadRow{"TooLong", [] { ParseDuration("3000:00:00"); },
               "'3000:00:00' is too long: a running time is at most 10000000 seconds"},
        BadRow{"HoursOfTooManyDigits", [] { ParseDuration("99999999999999999999:00:00"); },
               "'99999999999999999999:00:00' is too long: a running time is at most 10000000 "
               "seconds"},
        BadRow{"DurationDecimals", [] { ParseDuration("1.0000000001"); },
               "'1.0000000001' has too many decimals: a running time takes at most 9"},
        BadRow{"ZeroRate", [] { ParseFrameRate("0"); },
               "'0' is not a frame rate: give frames per second above 0, as a number (25, "
               "23.976) or a fraction (24000/1001)"},
        BadRow{"RateOverZero", [] { ParseFrameRate("24000/0"); },
               "'24000/0' is not a frame rate: give frames per second above 0, as a number (25, "
               "23.976) or a fraction (24000/1001)"},
        BadRow{"RateTooHigh", [] { ParseFrameRate("1000001"); },
               "'1000001' is too high a frame rate: at most 1000000 frames per second"},
        BadRow{"FractionRateTooHigh", [] { ParseFrameRate("2000001/2"); },
               "'2000001/2' is too high a frame rate: at most 1000000 frames per second"},
        BadRow{"RateFractionTooLong", [] { ParseFrameRate("24000000000/1001000000"); },
               "'24000000000/1001000000' is too long a fraction: a frame rate's numerator and "
               "denominator are at most 1000000000"},
        BadRow{"RateDecimals", [] { ParseFrameRate("23.9760001"); },
               "'23.9760001' has too many decimals: a frame rate takes at most 6"},
        BadRow{"PercentOver100", [] { ParsePercent("101"); },
               "'101' is not a percentage from 0 to 100 (for example 1.5)"},
        BadRow{"PercentDecimals", [] { ParsePercent("1.1234567"); },
               "'1.1234567' has too many decimals: a percentage takes at most 6"},
        BadRow{"FramesNotWhole",
               [] {
                   ParseFrameCount("1.5", {25, 1});
               },
               "'1.5' is not a frame count: give a whole number of frames, 1 or more"},
        BadRow{"NoFrames",
               [] {
                   ParseFrameCount("0", {25, 1});
               },
               "'0' is not a frame count: give a whole number of frames, 1 or more"},
        BadRow{"FramesBeyondTheLongestRunningTime",
               [] {
                   ParseFrameCount("250000001", {25, 1});
               },
               "'250000001' is too many frames at 25 fps: a running time is at most 10000000 "
               "seconds"},
        BadRow{"FramesOfTooManyDigits",
               [] {
                   ParseFrameCount("1000000000000000000000000000000", {24000, 1001});
               },
               "'1000000000000000000000000000000' is too many frames at 24000/1001 fps: a running "
               "time is at most 10000000 seconds"},
        BadRow{"UnknownTarget", [] { ParseCap("dvd-10"); },
               "'dvd-10' is neither a size nor a preset: give a size with its unit (700MiB) or a "
               "name from --list-presets (dvd-5)"},
        BadRow{"UnknownContainer", [] { ParseContainer("mov"); },
               "'mov' is not a container: give mp4, mkv, webm, avi, ts, m2ts or none (streams "
               "alone)"},
        BadRow{"UnknownCodec", [] { ParseAudioTrack("128:vorbis"); },
               "'vorbis' is not an audio codec: give aac, opus, mp3, ac3, eac3, flac or pcm"},
        BadRow{"SampleRateBelowTheRange", [] { ParseAudioTrack("128:aac:7999"); },
               "'7999' is not a sample rate: give whole samples per second, 8000 to 768000"},
        BadRow{"SampleRateOfOne", [] { ParseAudioBytes("9600:aac:1"); },
               "'1' is not a sample rate: give whole samples per second, 8000 to 768000"},
        BadRow{"SampleRateAboveTheRange", [] { ParseAudioTrack("128:pcm:768001"); },
               "'768001' is not a sample rate: give whole samples per second, 8000 to 768000"},
        // Once read as a bit rate, and called one in the message.
        BadRow{"SampleRateWithASuffix", [] { ParseAudioTrack("128:aac:48k"); },
               "'48k' is not a sample rate: give whole samples per second, 8000 to 768000"},
        BadRow{"TrackWithTooManyFields", [] { ParseAudioTrack("128:aac:48000:2"); },
               "'128:aac:48000:2' is not an audio track: give KBPS[:CODEC[:RATE]]"}),
    quorvin::testing::RowName{});

struct DurationRow {
    const char* name;
    std::string text;
    Rational seconds;
    friend void PrintTo(const DurationRow& row, std::ostream* os) { *os << row.name; }
};

class Duration : public ::testing::TestWithParam<DurationRow> {};

TEST_P(Duration, ReadsExactSeconds) {
    EXPECT_EQ(ParseDuration(GetParam().text), GetParam().seconds);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Duration,
    ::testing::Values(DurationRow{"HoursMinutesSeconds", "1:32:10", {5530, 1}},
                      DurationRow{"WithMilliseconds", "1:32:10.250", {22121, 4}},
                      DurationRow{"MinutesSeconds", "3:05", {185, 1}},
                      DurationRow{"MinutesBeyondAnHour", "95:00", {5700, 1}},
                      DurationRow{"Seconds", "5530", {5530, 1}},
                      DurationRow{"SecondsWithDecimals", "5530.5", {11061, 2}},
                      DurationRow{"NanoSeconds", "0.000000001", {1, 1000'000'000}}),
    quorvin::testing::RowName{});

struct RateRow {
    const char* name;
    std::string text;
    Rational fps;
    friend void PrintTo(const RateRow& row, std::ostream* os) { *os << row.name; }
};

class FrameRate : public ::testing::TestWithParam<RateRow> {};

TEST_P(FrameRate, ReadsTheExactRate) {
    EXPECT_EQ(ParseFrameRate(GetParam().text), GetParam().fps);
}

INSTANTIATE_TEST_SUITE_P(Rows, FrameRate,
                         ::testing::Values(RateRow{"Whole", "25", {25, 1}},
                                           RateRow{"Fraction", "24000/1001", {24000, 1001}},
                                           RateRow{"FractionReduced", "50/2", {25, 1}},
                                           RateRow{"FilmNtsc", "23.976", {24000, 1001}},
                                           RateRow{"FilmNtscTwoPlaces", "23.98", {24000, 1001}},
                                           RateRow{"VideoNtsc", "29.97", {30000, 1001}},
                                           RateRow{"DoubleNtsc", "59.94", {60000, 1001}},
                                           RateRow{"PlainDecimal", "12.5", {25, 2}},
                                           RateRow{"ExactDecimalNotNtsc", "23.5", {47, 2}}),
                         quorvin::testing::RowName{});

TEST(Frames, GiveTheirRunningTime) {
    EXPECT_EQ(DurationOfFrames(46500, {24000, 1001}), (Rational{31031, 16}));
    EXPECT_EQ(DecimalText(DurationOfFrames(46500, {24000, 1001})), "1939.4375");
}

// Each limit that the refusals name is itself accepted.
TEST(Limits, AreInclusive) {
    EXPECT_EQ(ParseFrameCount("250000000", {25, 1}), 250'000'000u);
    EXPECT_EQ(ParseFrameRate("1000000"), (Rational{1000'000, 1}));
    EXPECT_EQ(ParseSize("9999999999999999999B"), 9'999'999'999'999'999'999u);
    EXPECT_EQ(ParseSize("16383.999999999999TiB"), 18'014'398'509'481'982u);
    EXPECT_EQ(ParseDuration("0.000000001"), (Rational{1, 1000'000'000}));
    EXPECT_EQ(ParsePercent("0.000001"), (Rational{1, 100'000'000}));
    EXPECT_EQ(ParseAudioTrack("128:aac:8000").sample_rate, 8000u);
    EXPECT_EQ(ParseAudioTrack("128:pcm:768000").sample_rate, 768'000u);
}

TEST(Bitrate, ReadsEncoderUnits) {
    EXPECT_EQ(ParseBitrate("128"), 128'000u);
    EXPECT_EQ(ParseBitrate("128k"), 128'000u);
    EXPECT_EQ(ParseBitrate("2.5M"), 2'500'000u);
    EXPECT_EQ(ParseBitrate("96000", 1), 96'000u);
}

TEST(Presets, AreExactAndFound) {
    EXPECT_EQ(ParseCap("dvd-5"), 4'700'372'992u);
    EXPECT_EQ(ParseCap("bd-25"), 25'025'314'816u);
    EXPECT_EQ(ParseCap("cd-80"), 737'280'000u);
    EXPECT_EQ(ParseCap("fat32"), 4'294'967'295u);
    EXPECT_EQ(ParseCap("700MiB"), 734'003'200u);
    for (const MediaPreset& preset : kMediaPresets) {
        EXPECT_EQ(FindPreset(preset.name)->bytes, preset.bytes) << preset.name;
    }
}

// The page builds its choosers from these lists, so each name must be one its parser takes.
TEST(Names, AreTheOnesTheParsersTake) {
    for (const std::string_view name : ContainerNames()) {
        EXPECT_EQ(NameOf(ParseContainer(name)), name);
    }
    for (const std::string_view name : AudioCodecNames()) {
        EXPECT_EQ(NameOf(ParseAudioCodec(name)), name);
    }
    const std::vector<std::string_view> units = SizeUnitNames();
    for (std::size_t i = 0; i < units.size(); ++i) {
        EXPECT_NO_THROW(ParseSize("1" + std::string(units[i]))) << units[i];
        if (i > 0) {
            EXPECT_LT(ParseSize("1" + std::string(units[i - 1])),
                      ParseSize("1" + std::string(units[i])));
        }
    }
}

} // namespace
} // namespace quorvin::plan
