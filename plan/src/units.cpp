// SPDX-License-Identifier: MIT
#include "fields.h"
#include "wide.h"

#include <quorvin/plan/units.h>

#include <array>
#include <numeric>
#include <optional>

namespace quorvin::plan {
namespace {

using detail::CompareProducts;
using detail::MulDivCeil;
using detail::MulDivFloor;

// Any number of 19 digits fits 64 bits, so every product below can be formed exactly.
constexpr std::size_t kMaxDigits = 19;
constexpr std::uint64_t kMaxSeconds = 10'000'000; // 115 days

std::string Quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

// "123", "1.5": the value is digits / scale, scale a power of ten.
struct Decimal {
    std::uint64_t digits = 0;
    std::uint64_t scale = 1;
};

std::optional<Decimal> ReadDecimal(std::string_view text) {
    Decimal value;
    std::size_t count = 0;
    bool point = false;
    bool digit_after_point = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.' && !point && i > 0) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9' || ++count > kMaxDigits) {
            return std::nullopt;
        }
        value.digits = value.digits * 10 + static_cast<std::uint64_t>(c - '0');
        if (point) {
            value.scale *= 10;
            digit_after_point = true;
        }
    }
    if (count == 0 || (point && !digit_after_point)) {
        return std::nullopt;
    }
    return value;
}

// Whether the text is a number as ReadDecimal reads it but for having more than kMaxDigits digits.
bool TooManyDigits(std::string_view text) {
    std::size_t digits = 0;
    std::size_t points = 0;
    for (const char c : text) {
        if (c == '.') {
            ++points;
        } else if (c >= '0' && c <= '9') {
            ++digits;
        } else {
            return false;
        }
    }
    return digits > kMaxDigits && points <= 1 && text.front() != '.' && text.back() != '.';
}

std::size_t Decimals(std::string_view text) {
    const std::size_t point = text.find('.');
    return point == std::string_view::npos ? 0 : text.size() - point - 1;
}

std::size_t NumberLength(std::string_view text) {
    std::size_t end = 0;
    while (end < text.size() && ((text[end] >= '0' && text[end] <= '9') || text[end] == '.')) {
        ++end;
    }
    return end;
}

struct SizeUnit {
    std::string_view name;
    std::uint64_t bytes;
};

constexpr std::array<SizeUnit, 9> kSizeUnits = {{
    {"B", 1},
    {"kB", 1000},
    {"KiB", 1024},
    {"MB", 1000'000},
    {"MiB", 1024 * 1024},
    {"GB", 1000'000'000},
    {"GiB", 1024ull * 1024 * 1024},
    {"TB", 1000'000'000'000},
    {"TiB", 1024ull * 1024 * 1024 * 1024},
}};

std::string UnitChoices() {
    std::vector<std::string_view> names;
    for (const SizeUnit& unit : kSizeUnits) {
        names.push_back(unit.name);
    }
    return ChoiceText(names);
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::optional<std::uint64_t> UnitBytes(std::string_view unit) {
    for (const SizeUnit& known : kSizeUnits) {
        if (unit.size() == known.name.size() && Lower(unit[0]) == Lower(known.name[0]) &&
            unit.substr(1) == known.name.substr(1)) {
            return known.bytes;
        }
    }
    return std::nullopt;
}

std::string TooLargeSize(std::string_view text) {
    return Quoted(text) + " is too large a size: the largest is 18446744073709551615 B (16 EiB), "
                          "written in at most 19 digits";
}

std::string TooLargeRate(std::string_view text) {
    return Quoted(text) + " is too large a bit rate: the largest is 18446744073709551615 bit/s, "
                          "written in at most 19 digits";
}

std::string RateText(const Rational& rate) {
    return rate.den == 1 ? std::to_string(rate.num)
                         : std::to_string(rate.num) + "/" + std::to_string(rate.den);
}

std::uint64_t Pow10(int places) {
    std::uint64_t value = 1;
    for (int i = 0; i < places; ++i) {
        value *= 10;
    }
    return value;
}

} // namespace

std::string ChoiceText(const std::vector<std::string_view>& choices) {
    std::string text;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        if (i > 0) {
            text += i + 1 == choices.size() ? " or " : ", ";
        }
        text += choices[i];
    }
    return text;
}

Rational Reduced(std::int64_t num, std::int64_t den) {
    if (den <= 0 || num < 0) {
        throw InputError("a fraction needs a positive denominator and a numerator of 0 or more");
    }
    const std::int64_t divisor = std::gcd(num, den);
    return {num / divisor, den / divisor};
}

std::uint64_t FloorTimes(const Rational& value, std::uint64_t factor) {
    return MulDivFloor(static_cast<std::uint64_t>(value.num), factor,
                       static_cast<std::uint64_t>(value.den));
}

std::uint64_t CeilTimes(const Rational& value, std::uint64_t factor) {
    return MulDivCeil(static_cast<std::uint64_t>(value.num), factor,
                      static_cast<std::uint64_t>(value.den));
}

std::vector<std::string_view> SizeUnitNames() {
    std::vector<std::string_view> names;
    for (const SizeUnit& unit : kSizeUnits) {
        names.push_back(unit.name);
    }
    return names;
}

std::uint64_t ParseSize(std::string_view text) {
    const std::size_t number_end = NumberLength(text);
    std::size_t unit_start = number_end;
    while (unit_start < text.size() && text[unit_start] == ' ') {
        ++unit_start;
    }
    const std::optional<Decimal> number = ReadDecimal(text.substr(0, number_end));
    const std::string_view unit = text.substr(unit_start);
    if (!number && TooManyDigits(text.substr(0, number_end)) && UnitBytes(unit)) {
        throw InputError(TooLargeSize(text));
    }
    if (!number) {
        throw InputError(Quoted(text) + " is not a size: give a number and a unit, " +
                         UnitChoices() + " (for example 700MiB)");
    }
    if (unit.empty()) {
        throw InputError(Quoted(text) + " has no unit: give one of " + UnitChoices() +
                         " (for example " + std::string(text) + "MiB)");
    }
    const std::optional<std::uint64_t> bytes = UnitBytes(unit);
    if (!bytes) {
        // A lower-case b is a bit: sizes are in bytes.
        const bool bits =
            unit.back() == 'b' && UnitBytes(std::string(unit.substr(0, unit.size() - 1)) + "B");
        throw InputError(Quoted(text) + ": unknown unit " + Quoted(unit) + ", give one of " +
                         UnitChoices() + (bits ? " (B is a byte, b a bit)" : ""));
    }
    try {
        return MulDivFloor(number->digits, *bytes, number->scale);
    } catch (const std::overflow_error&) {
        throw InputError(TooLargeSize(text));
    }
}

std::uint64_t ParseByteCount(std::string_view text) {
    if (!text.empty() && NumberLength(text) == text.size() &&
        text.find('.') == std::string_view::npos) {
        const std::optional<Decimal> number = ReadDecimal(text);
        if (number) {
            return number->digits;
        }
        throw InputError(Quoted(text) + " is too large a byte count: at most 19 digits");
    }
    return ParseSize(text);
}

std::uint64_t ParseBitrate(std::string_view text, std::uint64_t bare_unit) {
    const std::size_t number_end = NumberLength(text);
    const std::optional<Decimal> number = ReadDecimal(text.substr(0, number_end));
    const std::string_view suffix = text.substr(number_end);
    std::optional<std::uint64_t> unit;
    if (suffix.empty()) {
        unit = bare_unit;
    } else if (suffix == "k" || suffix == "K") {
        unit = 1000;
    } else if (suffix == "M") {
        unit = 1000'000;
    }
    if (!number && unit && TooManyDigits(text.substr(0, number_end))) {
        throw InputError(TooLargeRate(text));
    }
    if (!number || !unit) {
        throw InputError(Quoted(text) +
                         " is not a bit rate: give a number with k (1000 bit/s) or M (10^6 bit/s), "
                         "for example 128k or 2.5M");
    }
    std::uint64_t bps = 0;
    try {
        bps = MulDivFloor(number->digits, *unit, number->scale);
        if (MulDivCeil(number->digits, *unit, number->scale) != bps) {
            throw InputError(Quoted(text) + " is not a whole number of bit/s");
        }
    } catch (const std::overflow_error&) {
        throw InputError(TooLargeRate(text));
    }
    return bps;
}

Rational ParseDuration(std::string_view text) {
    // Messages are made only when thrown: a batch parses every line, and most lines are good.
    const auto message = [&] {
        return InputError(Quoted(text) +
                          " is not a running time: give H:MM:SS, M:SS or seconds, each with "
                          "decimals if you like (1:32:10, 5530, 5530.5)");
    };
    const auto too_long = [&] {
        return InputError(Quoted(text) + " is too long: a running time is at most " +
                          std::to_string(kMaxSeconds) + " seconds");
    };
    const std::optional<ColonFields> split = SplitColons(text);
    if (!split) {
        throw message();
    }
    const auto& [fields, count] = *split;
    // Whole hours and minutes; the last field may carry decimals.
    std::uint64_t whole = 0;
    for (std::size_t i = 0; i + 1 < count; ++i) {
        const std::optional<Decimal> field = ReadDecimal(fields[i]);
        if (i == 0 && ((field && field->digits > kMaxSeconds) || TooManyDigits(fields[i]))) {
            throw too_long();
        }
        if (!field || field->scale != 1 || (i > 0 && field->digits >= 60)) {
            throw message();
        }
        whole = whole * 60 + field->digits;
    }
    const std::string_view last = fields[count - 1];
    const std::optional<Decimal> seconds = ReadDecimal(last);
    if (count == 1 && !seconds && TooManyDigits(last) && Decimals(last) <= 9) {
        throw too_long();
    }
    if ((seconds || TooManyDigits(last)) && Decimals(last) > 9) {
        throw InputError(Quoted(text) + " has too many decimals: a running time takes at most 9");
    }
    if (!seconds || (count > 1 && seconds->digits >= 60 * seconds->scale)) {
        throw message();
    }
    if (whole > kMaxSeconds || seconds->digits / seconds->scale > kMaxSeconds) {
        throw too_long();
    }
    const std::uint64_t total = whole * 60 * seconds->scale + seconds->digits;
    if (total / seconds->scale > kMaxSeconds) {
        throw too_long();
    }
    if (total == 0) {
        throw InputError("a running time must be above 0, not " + Quoted(text));
    }
    return Reduced(static_cast<std::int64_t>(total), static_cast<std::int64_t>(seconds->scale));
}

Rational ParseFrameRate(std::string_view text) {
    const auto message = [&] {
        return InputError(Quoted(text) +
                          " is not a frame rate: give frames per second above 0, as a number "
                          "(25, 23.976) or a fraction (24000/1001)");
    };
    constexpr std::uint64_t kMaxRate = 1000'000;
    constexpr std::uint64_t kMaxTerm = kMaxRate * 1000;
    const auto too_high = [&] {
        return InputError(Quoted(text) + " is too high a frame rate: at most " +
                          std::to_string(kMaxRate) + " frames per second");
    };
    if (const std::size_t slash = text.find('/'); slash != std::string_view::npos) {
        const std::optional<Decimal> num = ReadDecimal(text.substr(0, slash));
        const std::optional<Decimal> den = ReadDecimal(text.substr(slash + 1));
        if (!num || !den || num->scale != 1 || den->scale != 1 || num->digits == 0 ||
            den->digits == 0) {
            if (TooManyDigits(text.substr(0, slash)) || TooManyDigits(text.substr(slash + 1))) {
                throw InputError(Quoted(text) +
                                 " is too long a fraction: a frame rate's "
                                 "numerator and denominator are at most " +
                                 std::to_string(kMaxTerm));
            }
            throw message();
        }
        if (num->digits / den->digits > kMaxRate ||
            (num->digits / den->digits == kMaxRate && num->digits % den->digits != 0)) {
            throw too_high();
        }
        if (num->digits > kMaxTerm || den->digits > kMaxTerm) {
            throw InputError(Quoted(text) +
                             " is too long a fraction: a frame rate's numerator "
                             "and denominator are at most " +
                             std::to_string(kMaxTerm));
        }
        return Reduced(static_cast<std::int64_t>(num->digits),
                       static_cast<std::int64_t>(den->digits));
    }
    const std::optional<Decimal> rate = ReadDecimal(text);
    if ((rate || TooManyDigits(text)) && Decimals(text) > 6) {
        throw InputError(Quoted(text) + " has too many decimals: a frame rate takes at most 6");
    }
    if (!rate && TooManyDigits(text)) {
        throw too_high();
    }
    if (!rate || rate->digits == 0) {
        throw message();
    }
    if (rate->digits > kMaxRate * rate->scale) {
        throw too_high();
    }
    if (rate->digits % rate->scale != 0) {
        // Rounded NTSC rates stand for N*1000/1001: the N whose rate, rounded half up to as many
        // places as written, gives the text.
        const std::uint64_t n = (rate->digits * 1001 + rate->scale * 500) / (rate->scale * 1000);
        const std::uint64_t rounded = (n * 1000 * rate->scale * 2 + 1001) / (2 * 1001);
        if (n > 0 && rounded == rate->digits) {
            return Reduced(static_cast<std::int64_t>(n * 1000), 1001);
        }
    }
    return Reduced(static_cast<std::int64_t>(rate->digits), static_cast<std::int64_t>(rate->scale));
}

Rational DurationOfFrames(std::uint64_t frames, const Rational& frame_rate) {
    if (frame_rate.num <= 0) {
        throw InputError("a frame count needs a frame rate above 0");
    }
    if (frames == 0) {
        throw InputError("a running time must be above 0 frames");
    }
    const auto rate_num = static_cast<std::uint64_t>(frame_rate.num);
    const auto rate_den = static_cast<std::uint64_t>(frame_rate.den);
    if (frames / rate_num > kMaxSeconds / rate_den) {
        throw InputError("too many frames: a running time is at most " +
                         std::to_string(kMaxSeconds) + " seconds");
    }
    return Reduced(static_cast<std::int64_t>(frames * rate_den), frame_rate.num);
}

Rational ParsePercent(std::string_view text) {
    const std::optional<Decimal> share = ReadDecimal(text);
    if ((share || TooManyDigits(text)) && Decimals(text) > 6) {
        throw InputError(Quoted(text) + " has too many decimals: a percentage takes at most 6");
    }
    if (!share || share->digits > 100 * share->scale) {
        throw InputError(Quoted(text) + " is not a percentage from 0 to 100 (for example 1.5)");
    }
    return Reduced(static_cast<std::int64_t>(share->digits),
                   static_cast<std::int64_t>(share->scale * 100));
}

std::uint64_t ParseFrameCount(std::string_view text, const Rational& frame_rate) {
    const std::optional<Decimal> frames = ReadDecimal(text);
    const bool digits_only =
        !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
    if (digits_only && !frames) {
        throw InputError(Quoted(text) + " is too many frames at " + RateText(frame_rate) +
                         " fps: a running time is at most " + std::to_string(kMaxSeconds) +
                         " seconds");
    }
    if (!digits_only || frames->digits == 0) {
        throw InputError(Quoted(text) + " is not a frame count: give a whole number of frames, "
                                        "1 or more");
    }
    const auto rate_num = static_cast<std::uint64_t>(frame_rate.num);
    const auto rate_den = static_cast<std::uint64_t>(frame_rate.den);
    if (CompareProducts(frames->digits, rate_den, kMaxSeconds, rate_num) > 0) {
        throw InputError(Quoted(text) + " is too many frames at " + RateText(frame_rate) +
                         " fps: a running time is at most " + std::to_string(kMaxSeconds) +
                         " seconds");
    }
    return frames->digits;
}

std::string DecimalText(const Rational& value, int places) {
    const auto num = static_cast<std::uint64_t>(value.num);
    const auto den = static_cast<std::uint64_t>(value.den);
    std::string text = std::to_string(num / den);
    std::uint64_t fraction = MulDivFloor(num % den, Pow10(places), den);
    if (fraction == 0) {
        return text;
    }
    std::string digits = std::to_string(fraction);
    digits.insert(0, static_cast<std::size_t>(places) - digits.size(), '0');
    while (digits.back() == '0') {
        digits.pop_back();
    }
    return text + "." + digits;
}

} // namespace quorvin::plan
