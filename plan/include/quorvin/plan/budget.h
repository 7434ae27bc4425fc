// SPDX-License-Identifier: MIT
#pragma once

#include <quorvin/plan/overhead.h>
#include <quorvin/plan/units.h>

#include <cstdint>
#include <vector>

// What a file may hold and what its streams take of it, each worked out in one place so that the
// planner, its reverse modes and the programs give the same bytes.
namespace quorvin::plan {

struct Budget {
    std::uint64_t margin_bytes = 0; // the share of the cap kept free, rounded up
    std::uint64_t bytes = 0;        // the cap less the margin; 0 when the margin takes it all
};

// The cap less its margin (a share from 0 to 1), exact. Throws std::overflow_error where the
// margin's product leaves 64 bits, as only a margin above 1 can.
Budget BudgetOf(std::uint64_t cap_bytes, const Rational& margin);

// The bytes of a stream at a bit rate over a running time, rounded up.
std::uint64_t StreamBytes(std::uint64_t bps, const Rational& duration);

// The bytes of all the audio tracks over a running time, each track's rounded up. Throws
// std::overflow_error when the sum leaves 64 bits.
std::uint64_t AudioBytesOf(const std::vector<AudioTrack>& tracks, const Rational& duration);

} // namespace quorvin::plan
