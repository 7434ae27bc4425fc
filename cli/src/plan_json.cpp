// SPDX-License-Identifier: MIT
// The JSON answers of `quorvin-calc plan`, the only place that knows their keys and order.
#include "plan_json.h"

#include "plan_text.h"

#include <nlohmann/json.hpp>

namespace quorvin::cli {
namespace {

using Json = nlohmann::ordered_json;
using namespace quorvin::plan;

double Seconds(const Rational& duration) {
    return static_cast<double>(duration.num) / static_cast<double>(duration.den);
}

// The figures of a forward plan, in the order both the single plan and the batch print them.
void PutPlanFigures(Json& json, const Plan& plan) {
    json["target_bytes"] = plan.cap_bytes;
    json["duration_s"] = Seconds(plan.duration);
    json["margin_bytes"] = plan.margin_bytes;
    json["audio_bytes"] = plan.audio_bytes;
    json["extra_bytes"] = plan.extra_bytes;
    json["overhead_bytes"] = plan.overhead_bytes;
    json["video_bytes"] = plan.video_bytes;
    json["video_bps"] = plan.video_bps;
    json["video_kbps"] = plan.video_kbps;
}

Json Common(const PlanRequest& request, std::string_view solve) {
    Json json;
    json["solve"] = solve;
    json["container"] = NameOf(request.container);
    json["frame_rate"] = RateText(request.frame_rate);
    json["audio_tracks"] = request.audio.size();
    return json;
}

} // namespace

std::string ForwardJson(const PlanOptions& o, const PlanRequest& request, const Plan& plan) {
    Json json = Common(request, "video");
    json["fits"] = plan.fits;
    if (!plan.fits) {
        json["reason"] = plan.reason;
    }
    json["target"] = o.cap_text.value_or("");
    PutPlanFigures(json, plan);
    json["video_frames"] = plan.video_frames;
    json["audio_frames"] = plan.audio_frames;
    return json.dump() + "\n";
}

std::string SizeJson(const PlanOptions& o, const PlanRequest& request, const SizeEstimate& size) {
    Json json = Common(request, "size");
    json["duration_s"] = Seconds(request.duration);
    if (o.video_bps) {
        json["video_bps"] = *o.video_bps;
    }
    json["video_bytes"] = size.video_bytes;
    json["audio_bytes"] = size.audio_bytes;
    json["extra_bytes"] = size.extra_bytes;
    json["overhead_bytes"] = size.overhead_bytes;
    json["size_bytes"] = size.size_bytes;
    return json.dump() + "\n";
}

std::string DurationJson(const PlanOptions& o, const PlanRequest& request,
                         const DurationEstimate& estimate, std::uint64_t margin_bytes) {
    Json json = Common(request, "duration");
    json["fits"] = estimate.fits;
    if (!estimate.fits) {
        json["reason"] = estimate.reason;
    }
    json["target"] = std::string(*o.cap_text);
    json["target_bytes"] = request.cap_bytes;
    json["margin_bytes"] = margin_bytes;
    json["video_bps"] = *o.video_bps;
    json["duration_s"] = Seconds(estimate.duration);
    json["video_bytes"] = estimate.size.video_bytes;
    json["audio_bytes"] = estimate.size.audio_bytes;
    json["extra_bytes"] = estimate.size.extra_bytes;
    json["overhead_bytes"] = estimate.size.overhead_bytes;
    json["size_bytes"] = estimate.size.size_bytes;
    return json.dump() + "\n";
}

std::string BatchPlanJson(const Plan& plan) {
    Json json;
    PutPlanFigures(json, plan);
    return json.dump() + "\n";
}

std::string BatchErrorJson(std::string_view message) {
    // The message quotes the line, which need not be UTF-8.
    return Json{{"error", message}}.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

} // namespace quorvin::cli
