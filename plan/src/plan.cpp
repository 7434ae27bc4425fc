// SPDX-License-Identifier: MIT
#include "wide.h"

#include <quorvin/plan/budget.h>
#include <quorvin/plan/plan.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace quorvin::plan {
namespace {

using detail::CheckedAdd;
using detail::MulDivFloor;

MuxLayout LayoutOf(const PlanRequest& request, const Rational& duration) {
    return {duration, request.frame_rate, request.audio};
}

// The whole file for a video stream of video_bytes; counts are those of the running time.
SizeEstimate FileOf(const PlanRequest& request, const Rational& duration, const MuxCounts& counts,
                    std::uint64_t video_bytes) {
    SizeEstimate size;
    size.video_bytes = video_bytes;
    size.audio_bytes = AudioBytesOf(request.audio, duration);
    size.extra_bytes = request.extra_bytes;
    const std::uint64_t payload =
        CheckedAdd(CheckedAdd(size.video_bytes, size.audio_bytes), size.extra_bytes);
    size.overhead_bytes = OverheadBytes(request.container, counts, duration, payload);
    size.size_bytes = CheckedAdd(payload, size.overhead_bytes);
    return size;
}

bool Positive(const Rational& value) {
    return value.num > 0 && value.den > 0;
}

} // namespace

namespace {

enum class Search { WorkedOut, Bisection };

// The largest video in [0, most] whose file fits the budget, from the worked-out payload, if the
// two sizes around it prove it is.
template <typename SizeOf>
std::optional<std::uint64_t> WorkedOut(const PlanRequest& request, const MuxCounts& counts,
                                       std::uint64_t budget, std::uint64_t most, SizeOf size_of) {
    const std::optional<std::uint64_t> payload =
        LargestPayload(request.container, counts, request.duration, budget);
    const std::uint64_t others =
        CheckedAdd(AudioBytesOf(request.audio, request.duration), request.extra_bytes);
    if (!payload || *payload < others) {
        return std::nullopt;
    }
    const std::uint64_t video = std::min(*payload - others, most);
    if (size_of(video).size_bytes > budget ||
        (video < most && size_of(video + 1).size_bytes <= budget)) {
        return std::nullopt;
    }
    return video;
}

Plan Encode(const PlanRequest& request, Search search) {
    Plan plan;
    plan.cap_bytes = request.cap_bytes;
    plan.duration = request.duration;
    if (!Positive(request.duration)) {
        plan.reason = "the running time must be above 0";
        return plan;
    }
    if (!Positive(request.frame_rate)) {
        plan.reason = "the frame rate must be above 0";
        return plan;
    }
    try {
        const Budget available = BudgetOf(request.cap_bytes, request.margin);
        plan.margin_bytes = available.margin_bytes;
        const std::uint64_t budget = available.bytes;
        const MuxCounts counts = CountMux(request.container, LayoutOf(request, request.duration));
        const SizeEstimate empty = FileOf(request, request.duration, counts, 0);
        plan.audio_bytes = empty.audio_bytes;
        plan.extra_bytes = empty.extra_bytes;
        plan.video_frames = counts.video_frames;
        plan.audio_frames = counts.audio_frames;
        if (empty.size_bytes >= budget) {
            plan.overhead_bytes = empty.overhead_bytes;
            plan.reason = "no room for video: the audio (" + std::to_string(empty.audio_bytes) +
                          " B), extra data (" + std::to_string(empty.extra_bytes) +
                          " B) and container overhead (" + std::to_string(empty.overhead_bytes) +
                          " B) take " + std::to_string(empty.size_bytes) + " of the " +
                          std::to_string(budget) + " bytes available";
            return plan;
        }
        // The file size is non-decreasing in the video's bytes: the largest video that fits.
        // The payload alone never exceeds the budget; the overhead may shrink as it grows
        // (MPEG-TS frames under two packets fill them better).
        const std::uint64_t most = budget - empty.audio_bytes - empty.extra_bytes;
        const auto size_of = [&](std::uint64_t video) {
            return FileOf(request, request.duration, counts, video);
        };
        std::optional<std::uint64_t> fits;
        if (search == Search::WorkedOut) {
            fits = WorkedOut(request, counts, budget, most, size_of);
        }
        if (!fits) {
            // The overhead grows with the payload (MPEG-TS packets): by bisection.
            std::uint64_t low = 0;
            std::uint64_t too_big = most + 1;
            while (too_big - low > 1) {
                const std::uint64_t mid = low + (too_big - low) / 2;
                if (size_of(mid).size_bytes <= budget) {
                    low = mid;
                } else {
                    too_big = mid;
                }
            }
            fits = low;
        }
        plan.video_bytes = *fits;
        plan.overhead_bytes = size_of(*fits).overhead_bytes;
        const std::uint64_t fits_bytes = *fits;
        plan.video_bps =
            MulDivFloor(fits_bytes, 8 * static_cast<std::uint64_t>(request.duration.den),
                        static_cast<std::uint64_t>(request.duration.num));
        plan.video_kbps = plan.video_bps / 1000;
    } catch (const std::overflow_error&) {
        plan = Plan{};
        plan.cap_bytes = request.cap_bytes;
        plan.duration = request.duration;
        plan.reason = "the figures are too large to plan";
        return plan;
    }
    // An encoder handed 0 kbit/s would take it for a default or fail: no plan at all.
    if (plan.video_kbps == 0) {
        plan.reason = "no room for video: " + std::to_string(plan.video_bps) +
                      " bit/s is left for it, less than 1 kbit/s";
        return plan;
    }
    plan.fits = true;
    return plan;
}

} // namespace

Plan PlanEncode(const PlanRequest& request) {
    return Encode(request, Search::WorkedOut);
}

Plan PlanEncodeByBisection(const PlanRequest& request) {
    return Encode(request, Search::Bisection);
}

SizeEstimate SolveSizeFromRate(const PlanRequest& request, std::uint64_t video_bps) {
    return SolveSizeFromBytes(request, StreamBytes(video_bps, request.duration));
}

SizeEstimate SolveSizeFromBytes(const PlanRequest& request, std::uint64_t video_bytes) {
    return FileOf(request, request.duration,
                  CountMux(request.container, LayoutOf(request, request.duration)), video_bytes);
}

DurationEstimate SolveDuration(const PlanRequest& request, std::uint64_t video_bps) {
    DurationEstimate estimate;
    if (video_bps < kMinVideoBps) {
        // Below it the file grows by little more than its overhead: no answer a user wants, and
        // at 0 none at all without a container.
        estimate.reason = "a video rate of " + std::to_string(video_bps) +
                          " bit/s is no video: give 1 kbit/s or more";
        return estimate;
    }
    const std::uint64_t budget = BudgetOf(request.cap_bytes, request.margin).bytes;
    auto file_at = [&](std::uint64_t ms) {
        const Rational duration = Reduced(static_cast<std::int64_t>(ms), 1000);
        return FileOf(request, duration, CountMux(request.container, LayoutOf(request, duration)),
                      StreamBytes(video_bps, duration));
    };
    constexpr auto kLongest = static_cast<std::uint64_t>(INT64_MAX);
    // Whether the file at a running time fits; nothing where it cannot be told: the milliseconds
    // leave 63 bits, or the overhead's figures leave 64 bits while the streams alone still fit.
    auto fits_at = [&](std::uint64_t ms) -> std::optional<bool> {
        if (ms > kLongest) {
            return std::nullopt;
        }
        const Rational duration = Reduced(static_cast<std::int64_t>(ms), 1000);
        try {
            const std::uint64_t streams = CheckedAdd(
                CheckedAdd(StreamBytes(video_bps, duration), AudioBytesOf(request.audio, duration)),
                request.extra_bytes);
            if (streams > budget) {
                return false;
            }
        } catch (const std::overflow_error&) {
            return false; // streams too large to count do not fit
        }
        try {
            return file_at(ms).size_bytes <= budget;
        } catch (const std::overflow_error&) {
            return std::nullopt;
        }
    };
    const auto fits_surely = [&](std::uint64_t ms) { return fits_at(ms).value_or(false); };
    if (!fits_surely(1)) {
        estimate.reason = "no running time fits: the target is smaller than the file of one "
                          "millisecond";
        return estimate;
    }
    // The file grows with the running time: the first length that does not fit, by doubling (the
    // video's bytes alone pass any 64-bit cap long before the milliseconds leave 63 bits),
    // then the longest that fits, by bisection.
    std::uint64_t fits = 1;
    std::uint64_t too_long = 2;
    while (fits_surely(too_long)) {
        fits = too_long;
        too_long *= 2;
    }
    while (too_long - fits > 1) {
        const std::uint64_t mid = fits + (too_long - fits) / 2;
        if (fits_surely(mid)) {
            fits = mid;
        } else {
            too_long = mid;
        }
    }
    // A length past the longest found that cannot be counted may still fit: no longest is known.
    if (!fits_at(too_long).has_value()) {
        estimate.reason = "the longest running time is beyond " + std::to_string(fits) +
                          " ms, more than can be counted";
        return estimate;
    }
    estimate.fits = true;
    estimate.duration = Reduced(static_cast<std::int64_t>(fits), 1000);
    estimate.size = file_at(fits);
    return estimate;
}

} // namespace quorvin::plan
