// SPDX-License-Identifier: MIT
#include "wide.h"

#include <quorvin/plan/budget.h>

namespace quorvin::plan {

Budget BudgetOf(std::uint64_t cap_bytes, const Rational& margin) {
    Budget budget;
    budget.margin_bytes = detail::MulDivCeil(cap_bytes, static_cast<std::uint64_t>(margin.num),
                                             static_cast<std::uint64_t>(margin.den));
    budget.bytes = cap_bytes > budget.margin_bytes ? cap_bytes - budget.margin_bytes : 0;
    return budget;
}

std::uint64_t StreamBytes(std::uint64_t bps, const Rational& duration) {
    return detail::MulDivCeil(static_cast<std::uint64_t>(duration.num), bps,
                              static_cast<std::uint64_t>(duration.den) * 8);
}

std::uint64_t AudioBytesOf(const std::vector<AudioTrack>& tracks, const Rational& duration) {
    std::uint64_t bytes = 0;
    for (const AudioTrack& track : tracks) {
        bytes = detail::CheckedAdd(bytes, AudioBytesOf(track, duration));
    }
    return bytes;
}

} // namespace quorvin::plan
