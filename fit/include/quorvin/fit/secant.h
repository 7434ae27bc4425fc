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
// tolerance) unless the content cannot fill it. A `low` of 0 takes any size up to the cap.
struct Window {
    std::uint64_t low;
    std::uint64_t high;
};

// The size an attempt aims at: `share` of the way up the window, never nearer the cap than
// 1.5 % (what the encoders miss by on short clips); a window open to any size is aimed at 1.5 %
// under the cap. A window narrower than that is aimed under while no file is under the cap
// (`none_under`), so that one is, and at its foot after.
double AimOf(Window window, double share, bool none_under);

enum class StepKind {
    Accept,      // keep attempt `chosen`: it is in the window, or the best under the cap
    Retry,       // encode pass 2 again at `bitrate_bps`
    NoFit,       // attempts are used up and none is under the cap
    IgnoresRate, // the size does not follow the bitrate and the file is over the cap
};

struct Step {
    StepKind kind;
    std::uint64_t bitrate_bps = 0;
    std::size_t chosen = 0;
};

// What to do after the attempts `seen` (in order, at least one). `fixed_bytes` is the part of
// the file that does not depend on the video bitrate (audio, container, extras), used for the
// first re-plan when one point gives no slope. Aims where AimOf says.
Step NextStep(std::span<const Attempt> seen, Window window, std::uint64_t fixed_bytes,
              std::size_t max_attempts);

} // namespace quorvin::fit
