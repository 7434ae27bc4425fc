// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace quorvin::fit {

// One pass-2 encode: the video bitrate asked for and the size of the finished file.
struct Attempt {
    std::uint64_t bitrate_bps;
    std::uint64_t size_bytes;
};

// The sizes a finished file may have: at most `high` (the cap), at least `low` (the cap less the
// tolerance) unless the content cannot fill it.
struct Window {
    std::uint64_t low;
    std::uint64_t high;
};

enum class StepKind {
    Accept,      // keep attempt `chosen`: it is in the window, or the best under the cap
    Retry,       // encode pass 2 again at `bitrate_bps`
    NoFit,       // attempts are used up and none is under the cap
    IgnoresRate, // the size does not follow the bitrate and the file is over the cap
    Plateau,     // keep attempt `chosen`: a higher rate no longer grows the file (the content is
                 // too simple to fill the window)
};

struct Step {
    StepKind kind;
    std::uint64_t bitrate_bps = 0;
    std::size_t chosen = 0;
};

// What to do after the attempts `seen` (in order, at least one). `fixed_bytes` is the part of
// the file that does not depend on the video bitrate (audio, container, extras), used for the
// first re-plan when one point gives no slope. Aims at the middle of the window; once attempts
// lie on both sides of it, closes in by regula falsi (Illinois' variant) inside that bracket.
// With the running time `seconds` (0: unknown), a file whose video is under half the bytes its
// rate asked for is the content's own size: it is kept at once (Plateau).
Step NextStep(std::span<const Attempt> seen, Window window, std::uint64_t fixed_bytes,
              std::size_t max_attempts, double seconds = 0);

} // namespace quorvin::fit
