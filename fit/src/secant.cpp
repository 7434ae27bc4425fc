// SPDX-License-Identifier: MIT
#include <quorvin/fit/secant.h>

#include <algorithm>
#include <cmath>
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

// Two rates at least 5 % apart whose files differ by at most 0.5 %: the encoder does not follow
// the rate there (it ignores it, or the content is too easy to use more). The larger file of
// the first such pair.
std::optional<std::uint64_t> Unresponsive(std::span<const Attempt> seen) {
    for (std::size_t i = 0; i < seen.size(); ++i) {
        for (std::size_t j = i + 1; j < seen.size(); ++j) {
            const double r0 = Num(std::min(seen[i].bitrate_bps, seen[j].bitrate_bps));
            const double r1 = Num(std::max(seen[i].bitrate_bps, seen[j].bitrate_bps));
            const double s0 = Num(std::min(seen[i].size_bytes, seen[j].size_bytes));
            const double s1 = Num(std::max(seen[i].size_bytes, seen[j].size_bytes));
            if (r1 >= r0 * 1.05 && s1 <= s0 * 1.005) {
                return std::max(seen[i].size_bytes, seen[j].size_bytes);
            }
        }
    }
    return std::nullopt;
}

// Over the cap, a rate at most two thirds of another gave a file at least 90 % of its size: the
// encoder is at its floor for this picture, and no rate it would follow is left below.
bool AtFloor(std::span<const Attempt> seen, Window w) {
    for (const Attempt& low : seen) {
        for (const Attempt& high : seen) {
            if (low.size_bytes > w.high && Num(low.bitrate_bps) <= Num(high.bitrate_bps) * 2 / 3 &&
                Num(low.size_bytes) >= Num(high.size_bytes) * 0.9) {
                return true;
            }
        }
    }
    return false;
}

// Every file over the cap, and the line through the two of lowest rate (at least 15 % apart)
// still over the lowest aim at no rate at all: however low the rate, this picture will not fit.
bool OutOfReach(std::span<const Attempt> seen, Window w) {
    std::vector<Attempt> by_rate(seen.begin(), seen.end());
    std::sort(by_rate.begin(), by_rate.end(),
              [](const Attempt& a, const Attempt& b) { return a.bitrate_bps < b.bitrate_bps; });
    if (by_rate.size() < 2 || by_rate.front().size_bytes <= w.high) {
        return false;
    }
    const Attempt& low = by_rate[0];
    for (std::size_t i = 1; i < by_rate.size(); ++i) {
        const Attempt& high = by_rate[i];
        if (Num(high.bitrate_bps) >= Num(low.bitrate_bps) * 1.15 && high.size_bytes > w.high) {
            const double slope = (Num(high.size_bytes) - Num(low.size_bytes)) /
                                 (Num(high.bitrate_bps) - Num(low.bitrate_bps));
            return Num(low.size_bytes) - slope * Num(low.bitrate_bps) > AimOf(w, 0.1, true);
        }
    }
    return false;
}

// Every file over the cap, and the rate the one of lowest rate points to (its video in
// proportion to the rate, the steepest an encoder's slope is met here) under `floor_bps`: the
// rate that could fit leaves too few bits for each pixel of this picture.
bool UnderTheFloor(std::span<const Attempt> seen, Window w, std::uint64_t fixed_bytes,
                   std::uint64_t floor_bps) {
    if (floor_bps == 0 || BestAttempt(seen, w)) {
        return false;
    }
    const Attempt& low =
        *std::min_element(seen.begin(), seen.end(), [](const Attempt& a, const Attempt& b) {
            return a.bitrate_bps < b.bitrate_bps;
        });
    const double video = Num(low.size_bytes) - Num(fixed_bytes);
    const double aim = AimOf(w, 0.5, true) - Num(fixed_bytes);
    return video > 0 && aim > 0 && Num(low.bitrate_bps) * aim / video < Num(floor_bps);
}

// The share of this picture's pixels at which the smallest file, all being over the cap, would
// shrink to the middle of the window if its size went with the pixels at the same rate; 1 when
// that tells nothing. An encoder past its floor shrank about so: vp9 from 480p to 360p to 0.61
// of its file for 0.56 of the pixels, x264 from 1080p to 720p to 0.46 for 0.44.
double PixelsToFit(std::span<const Attempt> seen, Window w, std::uint64_t fixed_bytes) {
    const Attempt& smallest =
        *std::min_element(seen.begin(), seen.end(), [](const Attempt& a, const Attempt& b) {
            return a.size_bytes < b.size_bytes;
        });
    const double video = Num(smallest.size_bytes) - Num(fixed_bytes);
    const double aim = AimOf(w, 0.5, true) - Num(fixed_bytes);
    return video > 0 && aim > 0 ? std::min(1.0, aim / video) : 1.0;
}

// The bracket's ends: the highest rate under the window and the lowest rate over the cap.
struct Bracket {
    std::optional<std::size_t> under;
    std::optional<std::size_t> over;
};

Bracket BracketOf(std::span<const Attempt> seen, Window w) {
    Bracket b;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        if (seen[i].size_bytes < w.low &&
            (!b.under || seen[i].bitrate_bps > seen[*b.under].bitrate_bps)) {
            b.under = i;
        } else if (seen[i].size_bytes > w.high &&
                   (!b.over || seen[i].bitrate_bps < seen[*b.over].bitrate_bps)) {
            b.over = i;
        }
    }
    return b;
}

// Regula falsi between the bracket's ends. Illinois' variant: when the last two attempts fell on
// the same side, the other end has stood still, so its distance from the aim counts half and
// the next rate moves toward it; kept inside the bracket's inner 90 %.
double FalsePosition(std::span<const Attempt> seen, const Attempt& under, const Attempt& over,
                     double aim, Window w) {
    double f_under = Num(under.size_bytes) - aim; // < 0
    double f_over = Num(over.size_bytes) - aim;   // > 0
    if (seen.size() >= 2) {
        const auto side = [w](const Attempt& a) { return a.size_bytes > w.high ? 1 : -1; };
        const Attempt& last = seen[seen.size() - 1];
        if (side(last) == side(seen[seen.size() - 2])) {
            (side(last) > 0 ? f_under : f_over) /= 2;
        }
    }
    const double t = std::clamp(-f_under / (f_over - f_under), 0.05, 0.95);
    return Num(under.bitrate_bps) + t * (Num(over.bitrate_bps) - Num(under.bitrate_bps));
}

// The planned first rate (for the middle of the window) moved to aim at `share` of it, the video
// part of the file in proportion.
std::uint64_t Reaimed(std::uint64_t first_bps, Window w, std::uint64_t fixed_bytes, double share) {
    const double planned = AimOf(w, 0.5, true) - Num(fixed_bytes);
    const double aim = AimOf(w, share, true) - Num(fixed_bytes);
    if (planned <= 0 || aim <= 0) {
        return first_bps;
    }
    return static_cast<std::uint64_t>(std::max(1.0, std::floor(Num(first_bps) * aim / planned)));
}

} // namespace

std::optional<std::size_t> BestAttempt(std::span<const Attempt> seen, Window window) {
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        if (seen[i].size_bytes <= window.high &&
            (!best || seen[i].size_bytes > seen[*best].size_bytes)) {
            best = i;
        }
    }
    return best;
}

double AimOf(Window window, double share, bool none_under) {
    constexpr double kHeadroom = 0.015;
    const double low = Num(window.low);
    const double high = Num(window.high);
    const double safe = high * (1 - kHeadroom);
    const double aim = window.low == 0 ? safe : std::min(low + (high - low) * share, safe);
    return none_under ? aim : std::max(aim, low);
}

Step NextStep(std::span<const Attempt> seen, Window window, std::uint64_t fixed_bytes,
              std::size_t max_attempts, double seconds) {
    const Attempt& last = seen.back();
    const std::optional<std::size_t> best = BestAttempt(seen, window);
    if (InWindow(last.size_bytes, window)) {
        // Any earlier file under the cap was under the window, or the search had stopped.
        return {StepKind::Accept, 0, *best};
    }
    if (seconds > 0 && last.size_bytes < window.low && best) {
        // Two-pass encoders keep to their rate unless the content needs less: then more rate
        // only costs another encode for the same file.
        const double asked = Num(last.bitrate_bps) * seconds / 8;
        const double made = Num(last.size_bytes) - Num(fixed_bytes);
        if (made < asked / 2) {
            return {StepKind::Plateau, 0, *best};
        }
    }
    if (const std::optional<std::uint64_t> flat = Unresponsive(seen)) {
        // A file already under the cap is kept; only without one is the encoder at fault.
        if (best) {
            return {*flat < window.low ? StepKind::Plateau : StepKind::Accept, 0, *best};
        }
        return {StepKind::IgnoresRate};
    }
    if (!best && AtFloor(seen, window)) {
        return {StepKind::IgnoresRate};
    }
    if (seen.size() >= max_attempts) {
        if (best) {
            return {StepKind::Accept, 0, *best};
        }
        return {StepKind::NoFit};
    }

    // The middle of the window; the last attempt aims lower, since a miss over the cap is lost,
    // and lowest after misses only over it, when it leans on the farthest guess of the slope.
    const bool last_try = seen.size() + 1 >= max_attempts;
    const double share = !last_try ? 0.5 : best ? 0.35 : 0.1;
    const double aim = AimOf(window, share, !best);
    const Bracket bracket = BracketOf(seen, window);
    double next = 0;
    if (bracket.under && bracket.over &&
        seen[*bracket.under].bitrate_bps < seen[*bracket.over].bitrate_bps) {
        next = FalsePosition(seen, seen[*bracket.under], seen[*bracket.over], aim, window);
    } else {
        // All on one side: the points nearest the aim carry the best local slope.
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
            // only once they are 3 % apart. Points 15 % apart or more measure a shallow encoder
            // (a file that shrinks far less than its rate) well enough to trust down to an
            // eighth of the proportional slope.
            const double apart = std::abs(Num(near[i].bitrate_bps) - rate);
            if (apart >= rate * 0.03) {
                const double least = apart >= rate * 0.15 ? proportional / 8 : proportional / 2;
                slope = std::clamp((Num(near[i].size_bytes) - Num(anchor.size_bytes)) /
                                       (Num(near[i].bitrate_bps) - rate),
                                   least, proportional * 2);
                break;
            }
        }
        next = std::clamp(rate + (aim - Num(anchor.size_bytes)) / slope, rate / 4, rate * 4);
        if (bracket.over && next >= Num(seen[*bracket.over].bitrate_bps)) {
            next = Num(seen[*bracket.over].bitrate_bps) * 0.8;
        }
        if (bracket.under && next <= Num(seen[*bracket.under].bitrate_bps)) {
            next = Num(seen[*bracket.under].bitrate_bps) * 1.25;
        }
    }
    auto step = static_cast<std::uint64_t>(std::max(1.0, std::floor(next)));
    for (const Attempt& a : seen) {
        if (a.bitrate_bps == step) {
            step = last.size_bytes > window.high ? step - 1 : step + 1;
        }
    }
    return {StepKind::Retry, step, 0};
}

SearchEnd Search(std::uint64_t first_bps, Window window, std::uint64_t fixed_bytes,
                 std::size_t max_attempts, double seconds, const SearchHooks& hooks) {
    SearchEnd end;
    std::uint64_t bps = first_bps;
    while (true) {
        end.seen.push_back({bps, hooks.encode(bps)});
        const std::optional<std::size_t> kept = BestAttempt(end.seen, window);
        if (hooks.keep) {
            hooks.keep(kept);
        }
        const std::span<const Attempt> here = std::span(end.seen).subspan(end.picture_from);
        const Step step =
            NextStep(here, window, fixed_bytes, max_attempts - end.picture_from, seconds);
        // An encoder that does not come down to the rate, or not far enough for any rate to
        // reach the window, or only at a rate under this picture's floor: a smaller picture
        // while there is one and an attempt left for it.
        const bool stuck =
            step.kind == StepKind::IgnoresRate ||
            (step.kind == StepKind::Retry &&
             (OutOfReach(here, window) ||
              UnderTheFloor(here, window, fixed_bytes, hooks.floor_bps ? hooks.floor_bps() : 0)));
        if (stuck && !kept && end.seen.size() < max_attempts && hooks.smaller &&
            hooks.smaller(PixelsToFit(here, window, fixed_bytes))) {
            end.picture_from = end.seen.size();
            // The encoder has just made more than it was asked for this content, and nothing
            // is under the cap yet: the new picture's first attempt aims low.
            bps = Reaimed(first_bps, window, fixed_bytes, 0.1);
            continue;
        }
        if (step.kind == StepKind::Retry) {
            if (hooks.retry) {
                hooks.retry(end.seen.back(), step.bitrate_bps);
            }
            bps = step.bitrate_bps;
            continue;
        }
        end.kind = step.kind;
        if (step.kind == StepKind::Accept || step.kind == StepKind::Plateau) {
            // Every file at an earlier picture was over the cap.
            end.chosen = end.picture_from + step.chosen;
        } else if (end.seen.size() >= 2 && step.kind == StepKind::NoFit) {
            const auto [small, large] = std::minmax_element(
                end.seen.begin(), end.seen.end(),
                [](const Attempt& a, const Attempt& b) { return a.size_bytes < b.size_bytes; });
            if (Num(large->size_bytes) <= Num(small->size_bytes) * 1.005) {
                end.kind = StepKind::IgnoresRate;
            }
        }
        return end;
    }
}

} // namespace quorvin::fit
