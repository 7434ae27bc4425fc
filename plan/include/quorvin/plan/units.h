// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The units of a plan, read from text. Every parser takes the whole text (no blanks around it)
// and throws InputError, whose message names what was wrong and what is accepted.
namespace quorvin::plan {

// A text that is not a valid size, rate, duration or name.
class InputError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// An exact non-negative fraction, kept in lowest terms with den > 0. Durations are seconds,
// frame rates frames per second.
struct Rational {
    std::int64_t num = 0;
    std::int64_t den = 1;

    friend bool operator==(const Rational&, const Rational&) = default;
};

// "a, b or c": the choices an error message offers, in the order of their table.
std::string ChoiceText(const std::vector<std::string_view>& choices);

// Lowest terms; throws InputError if den is 0 or either part is negative.
Rational Reduced(std::int64_t num, std::int64_t den);

// floor(value * factor) and ceil(value * factor), exact (no overflow for any 64-bit inputs whose
// result fits 64 bits; throws std::overflow_error otherwise).
std::uint64_t FloorTimes(const Rational& value, std::uint64_t factor);
std::uint64_t CeilTimes(const Rational& value, std::uint64_t factor);

// A byte count with an explicit unit: "700MiB", "4.7 GB", "118.5MB", "512 B". Units: B, kB/KB
// (1000), KiB, MB, MiB, GB, GiB, TB, TiB (1000^n or 1024^n); the prefix letter is read in either
// case, the "i" and "B" as written. A bare number is refused with a message listing the units.
// A fraction of a byte left by a decimal is dropped, so a cap is never exceeded.
std::uint64_t ParseSize(std::string_view text);
// The units ParseSize takes, as written, smallest first.
std::vector<std::string_view> SizeUnitNames();

// An exact byte count: a bare whole number of bytes ("123456789"), or a size with a unit as
// ParseSize reads it. For the sizes of streams already encoded, which are counted in bytes.
std::uint64_t ParseByteCount(std::string_view text);

// A bit rate in bit/s. The suffix "k" (or "K") means 1000 bit/s and "M" 10^6 bit/s, as encoders
// read them; a bare number is counted in units of bare_unit bit/s (1000 where the option says
// KBPS). Decimals are allowed when they give a whole number of bit/s: "2.5M", "96k", "128".
std::uint64_t ParseBitrate(std::string_view text, std::uint64_t bare_unit = 1000);

// A running time in seconds: "H:MM:SS[.fff]", "M:SS[.fff]", or plain seconds "5530", "5530.5".
// Minutes and seconds after the first field are below 60.
Rational ParseDuration(std::string_view text);

// A frame rate: "25", "24000/1001", "12.5", and the rounded NTSC figures ("23.976", "29.97",
// "59.94", "23.98", ...) mean the exact rationals N*1000/1001 they stand for.
Rational ParseFrameRate(std::string_view text);

// A frame count for --frames: whole frames, 1 or more, whose running time at the frame rate is
// within a running time's limit. Throws InputError naming the limit.
std::uint64_t ParseFrameCount(std::string_view text, const Rational& frame_rate);

// The running time of a number of frames at a frame rate.
Rational DurationOfFrames(std::uint64_t frames, const Rational& frame_rate);

// A share of the target in percent, "0" to "100" with decimals ("1.5"), as a fraction of 1.
Rational ParsePercent(std::string_view text);

// Exact decimal text of a rational: whole digits, then up to `places` decimals, trailing zeros
// dropped ("1939.4375", "600", "0.333" for 1/3 at 3 places, rounded down).
std::string DecimalText(const Rational& value, int places = 6);

} // namespace quorvin::plan
