// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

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
    Plateau,     // keep attempt `chosen`: a higher rate no longer grows the file (the content is
                 // too simple to fill the window)
};

struct Step {
    StepKind kind;
    std::uint64_t bitrate_bps = 0;
    std::size_t chosen = 0;
};

// The attempt to keep: the largest file at or under the cap (`window.high`), the earliest of
// equal sizes; none while every file is over the cap.
std::optional<std::size_t> BestAttempt(std::span<const Attempt> seen, Window window);

// What to do after the attempts `seen` (in order, at least one). `fixed_bytes` is the part of
// the file that does not depend on the video bitrate (audio, container, extras), used for the
// first re-plan when one point gives no slope. Aims where AimOf says; once attempts lie on both
// sides of the window, closes in by regula falsi (Illinois' variant) inside that bracket. With
// the running time `seconds` (0: unknown), a file whose video is under half the bytes its rate
// asked for is the content's own size: it is kept at once (Plateau).
Step NextStep(std::span<const Attempt> seen, Window window, std::uint64_t fixed_bytes,
              std::size_t max_attempts, double seconds = 0);

// What the search asks of the one who runs the encodes.
struct SearchHooks {
    // Pass 2 at a video bitrate; the size of the file it made.
    std::function<std::uint64_t(std::uint64_t bps)> encode;
    // After each attempt: the one to keep so far (BestAttempt over every attempt), so that the
    // files of the others may go.
    std::function<void(std::optional<std::size_t> kept)> keep = nullptr;
    // Before another attempt: the last one and the rate of the next.
    std::function<void(const Attempt& last, std::uint64_t next_bps)> retry = nullptr;
    // When the encoder does not come down to the rate and no file is under the cap: a smaller
    // picture (and its pass 1), the first down the ladder with at most `most_pixels` of the
    // current one's pixels, else the last; false when there is none. Unset: there is none.
    std::function<bool(double most_pixels)> smaller = nullptr;
    // The lowest video rate the current picture is worth (its bits-per-pixel floor); 0 or
    // unset: none. When the rate a file over the cap points to is under it, the smaller picture
    // is tried at once.
    std::function<std::uint64_t()> floor_bps = nullptr;
};

struct SearchEnd {
    StepKind kind = StepKind::NoFit;   // never Retry
    std::vector<Attempt> seen;         // every attempt, in order, at every picture tried
    std::optional<std::size_t> chosen; // the attempt kept (Accept, Plateau)
    std::size_t picture_from = 0;      // the first attempt at the last picture tried
};

// Pass 2 at `first_bps` (the rate planned for AimOf(window, 0.5, true)), then as NextStep says,
// at most `max_attempts` encodes in all; a new picture starts the steps afresh, at the rate
// `first_bps` would be for AimOf(window, 0.1, true). The new picture has at most the share of
// the pixels that would bring the smallest file over the cap to the middle of the window, were
// its size to shrink with the pixels alone (as it about does once the encoder no longer follows
// the rate). When every attempt made the same file
// whatever the rate and none is under the cap, the end is IgnoresRate rather than NoFit.
SearchEnd Search(std::uint64_t first_bps, Window window, std::uint64_t fixed_bytes,
                 std::size_t max_attempts, double seconds, const SearchHooks& hooks);

} // namespace quorvin::fit
