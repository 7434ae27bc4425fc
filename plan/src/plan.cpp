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
    return {duration, request.frameRate, request.audio};
}

// The whole file for a video stream of videoBytes; counts are those of the running time.
SizeEstimate FileOf(const PlanRequest& request, const Rational& duration, const MuxCounts& counts,
                    std::uint64_t videoBytes) {
    SizeEstimate size;
    size.videoBytes = videoBytes;
    size.audioBytes = AudioBytesOf(request.audio, duration);
    size.extraBytes = request.extraBytes;
    const std::uint64_t payload =
        CheckedAdd(CheckedAdd(size.videoBytes, size.audioBytes), size.extraBytes);
    size.overheadBytes = OverheadBytes(request.container, counts, duration, payload);
    size.sizeBytes = CheckedAdd(payload, size.overheadBytes);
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
                                       std::uint64_t budget, std::uint64_t most, SizeOf sizeOf) {
    const std::optional<std::uint64_t> payload =
        LargestPayload(request.container, counts, request.duration, budget);
    const std::uint64_t others =
        CheckedAdd(AudioBytesOf(request.audio, request.duration), request.extraBytes);
    if (!payload || *payload < others) {
        return std::nullopt;
    }
    const std::uint64_t video = std::min(*payload - others, most);
    if (sizeOf(video).sizeBytes > budget ||
        (video < most && sizeOf(video + 1).sizeBytes <= budget)) {
        return std::nullopt;
    }
    return video;
}

Plan Encode(const PlanRequest& request, Search search) {
    Plan plan;
    plan.targetBytes = request.targetBytes;
    plan.duration = request.duration;
    if (!Positive(request.duration)) {
        plan.reason = "the running time must be above 0";
        return plan;
    }
    if (!Positive(request.frameRate)) {
        plan.reason = "the frame rate must be above 0";
        return plan;
    }
    try {
        const Budget available = BudgetOf(request.targetBytes, request.margin);
        plan.marginBytes = available.marginBytes;
        const std::uint64_t budget = available.bytes;
        const MuxCounts counts = CountMux(request.container, LayoutOf(request, request.duration));
        const SizeEstimate empty = FileOf(request, request.duration, counts, 0);
        plan.audioBytes = empty.audioBytes;
        plan.extraBytes = empty.extraBytes;
        plan.videoFrames = counts.videoFrames;
        plan.audioFrames = counts.audioFrames;
        if (empty.sizeBytes >= budget) {
            plan.overheadBytes = empty.overheadBytes;
            plan.reason = "no room for video: the audio (" + std::to_string(empty.audioBytes) +
                          " B), extra data (" + std::to_string(empty.extraBytes) +
                          " B) and container overhead (" + std::to_string(empty.overheadBytes) +
                          " B) take " + std::to_string(empty.sizeBytes) + " of the " +
                          std::to_string(budget) + " bytes available";
            return plan;
        }
        // The file size is non-decreasing in the video's bytes: the largest video that fits.
        // The payload alone never exceeds the budget; the overhead may shrink as it grows
        // (MPEG-TS frames under two packets fill them better).
        const std::uint64_t most = budget - empty.audioBytes - empty.extraBytes;
        const auto sizeOf = [&](std::uint64_t video) {
            return FileOf(request, request.duration, counts, video);
        };
        std::optional<std::uint64_t> fits;
        if (search == Search::WorkedOut) {
            fits = WorkedOut(request, counts, budget, most, sizeOf);
        }
        if (!fits) {
            // The overhead grows with the payload (MPEG-TS packets): by bisection.
            std::uint64_t low = 0;
            std::uint64_t tooBig = most + 1;
            while (tooBig - low > 1) {
                const std::uint64_t mid = low + (tooBig - low) / 2;
                if (sizeOf(mid).sizeBytes <= budget) {
                    low = mid;
                } else {
                    tooBig = mid;
                }
            }
            fits = low;
        }
        plan.videoBytes = *fits;
        plan.overheadBytes = sizeOf(*fits).overheadBytes;
        const std::uint64_t fitsBytes = *fits;
        plan.videoBps = MulDivFloor(fitsBytes, 8 * static_cast<std::uint64_t>(request.duration.den),
                                    static_cast<std::uint64_t>(request.duration.num));
        plan.videoKbps = plan.videoBps / 1000;
    } catch (const std::overflow_error&) {
        plan = Plan{};
        plan.targetBytes = request.targetBytes;
        plan.duration = request.duration;
        plan.reason = "the figures are too large to plan";
        return plan;
    }
    // An encoder handed 0 kbit/s would take it for a default or fail: no plan at all.
    if (plan.videoKbps == 0) {
        plan.reason = "no room for video: " + std::to_string(plan.videoBps) +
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

SizeEstimate SolveSizeFromRate(const PlanRequest& request, std::uint64_t videoBps) {
    return SolveSizeFromBytes(request, StreamBytes(videoBps, request.duration));
}

SizeEstimate SolveSizeFromBytes(const PlanRequest& request, std::uint64_t videoBytes) {
    return FileOf(request, request.duration,
                  CountMux(request.container, LayoutOf(request, request.duration)), videoBytes);
}

DurationEstimate SolveDuration(const PlanRequest& request, std::uint64_t videoBps) {
    DurationEstimate estimate;
    if (videoBps < kMinVideoBps) {
        // Below it the file grows by little more than its overhead: no answer a user wants, and
        // at 0 none at all without a container.
        estimate.reason = "a video rate of " + std::to_string(videoBps) +
                          " bit/s is no video: give 1 kbit/s or more";
        return estimate;
    }
    const std::uint64_t budget = BudgetOf(request.targetBytes, request.margin).bytes;
    auto fileAt = [&](std::uint64_t ms) {
        const Rational duration = Reduced(static_cast<std::int64_t>(ms), 1000);
        return FileOf(request, duration, CountMux(request.container, LayoutOf(request, duration)),
                      StreamBytes(videoBps, duration));
    };
    constexpr auto kLongest = static_cast<std::uint64_t>(INT64_MAX);
    auto fitsAt = [&](std::uint64_t ms) {
        if (ms > kLongest) {
            return false;
        }
        try {
            return fileAt(ms).sizeBytes <= budget;
        } catch (const std::overflow_error&) {
            return false; // a file too large to count does not fit
        }
    };
    if (!fitsAt(1)) {
        estimate.reason = "no running time fits: the target is smaller than the file of one "
                          "millisecond";
        return estimate;
    }
    // The file grows with the running time: the first length that does not fit, by doubling (the
    // video's bytes alone pass any 64-bit target long before the milliseconds leave 63 bits),
    // then the longest that fits, by bisection.
    std::uint64_t fits = 1;
    std::uint64_t tooLong = 2;
    while (fitsAt(tooLong)) {
        fits = tooLong;
        tooLong *= 2;
    }
    while (tooLong - fits > 1) {
        const std::uint64_t mid = fits + (tooLong - fits) / 2;
        if (fitsAt(mid)) {
            fits = mid;
        } else {
            tooLong = mid;
        }
    }
    if (fits == kLongest) {
        estimate.reason = "the longest running time is beyond " + std::to_string(kLongest) +
                          " ms, more than can be counted";
        return estimate;
    }
    estimate.fits = true;
    estimate.duration = Reduced(static_cast<std::int64_t>(fits), 1000);
    estimate.size = fileAt(fits);
    return estimate;
}

} // namespace quorvin::plan
