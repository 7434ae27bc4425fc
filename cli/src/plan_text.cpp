// SPDX-License-Identifier: MIT
// The plain answers of `quorvin-calc plan`, the working a person reads.
#include "plan_text.h"

#include <cstddef>
#include <string_view>

namespace quorvin::cli {
namespace {

using namespace quorvin::plan;

// "1:32:10.25" for a running time in seconds.
std::string ClockText(const Rational& duration) {
    const std::uint64_t whole = FloorTimes(duration, 1);
    const Rational fraction =
        Reduced(duration.num - static_cast<std::int64_t>(whole) * duration.den, duration.den);
    const std::string decimals = DecimalText(fraction, 3).substr(1);
    const std::uint64_t minutes = whole / 60 % 60;
    const std::uint64_t seconds = whole % 60;
    return std::to_string(whole / 3600) + ":" + (minutes < 10 ? "0" : "") +
           std::to_string(minutes) + ":" + (seconds < 10 ? "0" : "") + std::to_string(seconds) +
           decimals;
}

// The working, one aligned line each.
class Working {
public:
    Working& Line(std::string_view label, const std::string& value) {
        text_ += label;
        text_.append(kWidth > label.size() ? kWidth - label.size() : 1, ' ');
        text_ += value;
        text_ += '\n';
        return *this;
    }
    const std::string& Text() const { return text_; }

private:
    static constexpr std::size_t kWidth = 12;
    std::string text_;
};

std::string Bytes(std::uint64_t bytes) {
    return std::to_string(bytes) + " B";
}

std::string TracksText(std::size_t tracks) {
    return std::to_string(tracks) + (tracks == 1 ? " track" : " tracks");
}

} // namespace

std::string RateText(const Rational& rate) {
    return rate.den == 1 ? std::to_string(rate.num)
                         : std::to_string(rate.num) + "/" + std::to_string(rate.den);
}

std::string ForwardText(const PlanOptions& o, const PlanRequest& request, const Plan& plan) {
    if (!plan.fits) {
        return "";
    }
    if (o.kbps_only) {
        return std::to_string(plan.video_kbps) + "\n";
    }
    Working working;
    working.Line("target", Bytes(plan.cap_bytes) + " (" + std::string(*o.cap_text) + ")")
        .Line("duration", DecimalText(plan.duration) + " s")
        .Line("margin", Bytes(plan.margin_bytes))
        .Line("audio", Bytes(plan.audio_bytes) + " in " + TracksText(request.audio.size()))
        .Line("extra", Bytes(plan.extra_bytes))
        .Line("overhead", Bytes(plan.overhead_bytes) + " (" +
                              std::string(NameOf(request.container)) + ", " +
                              std::to_string(plan.video_frames) + " video frames at " +
                              RateText(request.frame_rate) + " fps, " +
                              std::to_string(plan.audio_frames) + " audio frames)")
        .Line("video", Bytes(plan.video_bytes))
        .Line("video rate", std::to_string(plan.video_bps) +
                                " bit/s = " + std::to_string(plan.video_kbps) + " kbit/s");
    return working.Text();
}

std::string SizeText(const PlanOptions& o, const PlanRequest& request, const SizeEstimate& size) {
    Working working;
    working.Line("duration", DecimalText(request.duration) + " s")
        .Line("video", Bytes(size.video_bytes) +
                           (o.video_bps ? " at " + std::to_string(*o.video_bps) + " bit/s" : ""))
        .Line("audio", Bytes(size.audio_bytes) + " in " + TracksText(request.audio.size()))
        .Line("extra", Bytes(size.extra_bytes))
        .Line("overhead",
              Bytes(size.overhead_bytes) + " (" + std::string(NameOf(request.container)) + ")")
        .Line("size", Bytes(size.size_bytes));
    return working.Text();
}

std::string DurationText(const PlanOptions& o, const PlanRequest& request,
                         const DurationEstimate& estimate, std::uint64_t margin_bytes) {
    if (!estimate.fits) {
        return "";
    }
    Working working;
    working.Line("target", Bytes(request.cap_bytes) + " (" + std::string(*o.cap_text) + ")")
        .Line("margin", Bytes(margin_bytes))
        .Line("video rate", std::to_string(*o.video_bps) + " bit/s")
        .Line("audio", Bytes(estimate.size.audio_bytes) + " in " + TracksText(request.audio.size()))
        .Line("extra", Bytes(estimate.size.extra_bytes))
        .Line("overhead", Bytes(estimate.size.overhead_bytes) + " (" +
                              std::string(NameOf(request.container)) + ")")
        .Line("size", Bytes(estimate.size.size_bytes))
        .Line("duration",
              ClockText(estimate.duration) + " (" + DecimalText(estimate.duration, 3) + " s)");
    return working.Text();
}

} // namespace quorvin::cli
