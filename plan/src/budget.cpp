// SPDX-License-Identifier: MIT
#include "wide.h"

#include <quorvin/plan/budget.h>

namespace quorvin::plan {

Budget BudgetOf(std::uint64_t targetBytes, const Rational& margin) {
    Budget budget;
    budget.marginBytes = detail::MulDivCeil(targetBytes, static_cast<std::uint64_t>(margin.num),
                                            static_cast<std::uint64_t>(margin.den));
    budget.bytes = targetBytes > budget.marginBytes ? targetBytes - budget.marginBytes : 0;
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
