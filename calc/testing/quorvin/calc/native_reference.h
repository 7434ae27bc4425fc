// SPDX-License-Identifier: MIT
#pragma once

#include <quorvin/calc/bitrate.h>

#include <cstdint>
#include <limits>

namespace quorvin::testing {

// True where long double is the x87 extended format that the figures are defined by.
inline constexpr bool kNativeExtended = std::numeric_limits<long double>::digits == 64;

// The calculation's steps written naively in long double: the reference for the exact path where
// long double is the extended format, and the baseline its cost is measured against.
inline VideoBitrate NativeVideoFigures(const CalcInputs& in) {
    const std::int64_t seconds = std::int64_t{in.LengthMin} * 60;
    if (seconds == 0) {
        return {};
    }
    const long double bits = static_cast<long double>(std::int64_t{in.SizeMB} * 8'388'608);
    const long double total = bits / static_cast<long double>(seconds);
    const long double divisor = 1.0L + static_cast<long double>(PassFactor(in.PassMode));
    const long double audio = static_cast<long double>(std::int64_t{in.AudioKbps} * 1000);
    const auto rate = static_cast<double>(total / divisor - audio);
    if (!(rate > 0.0)) {
        return {};
    }
    return {true, static_cast<std::int64_t>(rate),
            static_cast<std::int64_t>(static_cast<long double>(rate) * 0.001L)};
}

} // namespace quorvin::testing
