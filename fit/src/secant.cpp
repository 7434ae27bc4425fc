// SPDX-License-Identifier: MIT
#include <quorvin/fit/secant.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace quorvin::fit {
namespace {

double Num(std::uint64_t v) {
    return static_cast<double>(v);
}

bool InWindow(std::uint64_t size, Window w) {
    return size >= w.low && size <= w.high;
}

std::optional<std::size_t> BestUnder(std::span<const Attempt> seen, Window w) {
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        if (seen[i].size_bytes <= w.high &&
            (!best || seen[i].size_bytes > seen[*best].size_bytes)) {
            best = i;
        }
    }
    return best;
}

// Two rates at least 5 % apart whose files differ by at most 0.5 %: the encoder does not follow
// the rate there (it ignores it, or the content is too easy to use more).
bool Unresponsive(std::span<const Attempt> seen) {
    for (std::size_t i = 0; i < seen.size(); ++i) {
        for (std::size_t j = i + 1; j < seen.size(); ++j) {
            const double r0 = Num(std::min(seen[i].bitrate_bps, seen[j].bitrate_bps));
            const double r1 = Num(std::max(seen[i].bitrate_bps, seen[j].bitrate_bps));
            const double s0 = Num(std::min(seen[i].size_bytes, seen[j].size_bytes));
            const double s1 = Num(std::max(seen[i].size_bytes, seen[j].size_bytes));
            if (r1 >= r0 * 1.05 && s1 <= s0 * 1.005) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

double AimOf(Window window, double share, bool none_under) {
    constexpr double kHeadroom = 0.015;
    const double low = Num(window.low);
    const double high = Num(window.high);
    const double safe = high * (1 - kHeadroom);
    const double aim = window.low == 0 ? safe : std::min(low + (high - low) * share, safe);
    return none_under ? aim : std::max(aim, low);
}

Step NextStep(std::span<const Attempt> seen, Window window, std::uint64_t fixed_bytes,
              std::size_t max_attempts) {
    const Attempt& last = seen.back();
    if (InWindow(last.size_bytes, window)) {
        return {StepKind::Accept, 0, seen.size() - 1};
    }
    const std::optional<std::size_t> best = BestUnder(seen, window);
    if (Unresponsive(seen)) {
        // A file already under the cap is kept; only without one is the encoder at fault.
        if (best) {
            return {StepKind::Accept, 0, *best};
        }
        return {StepKind::IgnoresRate};
    }
    if (seen.size() >= max_attempts) {
        if (best) {
            return {StepKind::Accept, 0, *best};
        }
        return {StepKind::NoFit};
    }

    // The middle of the window; the last attempt aims lower, since a miss over the cap is lost.
    const double share = seen.size() + 1 >= max_attempts ? 0.35 : 0.5;
    const double aim = AimOf(window, share, !best);
    // The points nearest the aim carry the best local slope.
    std::vector<Attempt> near(seen.begin(), seen.end());
    std::stable_sort(near.begin(), near.end(), [aim](const Attempt& a, const Attempt& b) {
        return std::abs(Num(a.size_bytes) - aim) < std::abs(Num(b.size_bytes) - aim);
    });
    const Attempt& anchor = near.front();
    const double rate = Num(anchor.bitrate_bps);
    // With one point, the video part of the file grows in proportion to its rate.
    const double video = Num(anchor.size_bytes) - Num(fixed_bytes);
    const double proportional = (video > 0 ? video : Num(anchor.size_bytes)) / rate;
    double slope = proportional;
    for (std::size_t i = 1; i < near.size(); ++i) {
        // Between two near rates the encoder's noise makes any slope: those points are used
        // only once they are 3 % apart, and the slope is kept within reason.
        if (std::abs(Num(near[i].bitrate_bps) - rate) >= rate * 0.03) {
            slope = std::clamp((Num(near[i].size_bytes) - Num(anchor.size_bytes)) /
                                   (Num(near[i].bitrate_bps) - rate),
                               proportional / 2, proportional * 2);
            break;
        }
    }
    double next = rate + (aim - Num(anchor.size_bytes)) / slope;
    next = std::clamp(next, rate / 4, rate * 4);

    // Never leave the bracket that the attempts so far have set: below every rate that was over
    // the cap, above every rate that was under the window.
    double over = std::numeric_limits<double>::infinity();
    double under = 0;
    for (const Attempt& a : seen) {
        if (a.size_bytes > window.high) {
            over = std::min(over, Num(a.bitrate_bps));
        } else if (a.size_bytes < window.low) {
            under = std::max(under, Num(a.bitrate_bps));
        }
    }
    if (next >= over || next <= under) {
        next = std::isinf(over) ? std::max(next, under * 1.25)
                                : (under > 0 ? (under + over) / 2 : std::min(next, over * 0.8));
    }
    auto step = static_cast<std::uint64_t>(std::max(1.0, std::floor(next)));
    for (const Attempt& a : seen) {
        if (a.bitrate_bps == step) {
            step = last.size_bytes > window.high ? step - 1 : step + 1;
        }
    }
    return {StepKind::Retry, step, 0};
}

} // namespace quorvin::fit
