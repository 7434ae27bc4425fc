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
    json["target_bytes"] = plan.targetBytes;
    json["duration_s"] = Seconds(plan.duration);
    json["margin_bytes"] = plan.marginBytes;
    json["audio_bytes"] = plan.audioBytes;
    json["extra_bytes"] = plan.extraBytes;
    json["overhead_bytes"] = plan.overheadBytes;
    json["video_bytes"] = plan.videoBytes;
    json["video_bps"] = plan.videoBps;
    json["video_kbps"] = plan.videoKbps;
}

Json Common(const PlanRequest& request, std::string_view solve) {
    Json json;
    json["solve"] = solve;
    json["container"] = NameOf(request.container);
    json["frame_rate"] = RateText(request.frameRate);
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
    json["target"] = o.targetText.value_or("");
    PutPlanFigures(json, plan);
    json["video_frames"] = plan.videoFrames;
    json["audio_frames"] = plan.audioFrames;
    return json.dump() + "\n";
}

std::string SizeJson(const PlanOptions& o, const PlanRequest& request, const SizeEstimate& size) {
    Json json = Common(request, "size");
    json["duration_s"] = Seconds(request.duration);
    if (o.videoBps) {
        json["video_bps"] = *o.videoBps;
    }
    json["video_bytes"] = size.videoBytes;
    json["audio_bytes"] = size.audioBytes;
    json["extra_bytes"] = size.extraBytes;
    json["overhead_bytes"] = size.overheadBytes;
    json["size_bytes"] = size.sizeBytes;
    return json.dump() + "\n";
}

std::string DurationJson(const PlanOptions& o, const PlanRequest& request,
                         const DurationEstimate& estimate, std::uint64_t marginBytes) {
    Json json = Common(request, "duration");
    json["fits"] = estimate.fits;
    if (!estimate.fits) {
        json["reason"] = estimate.reason;
    }
    json["target"] = std::string(*o.targetText);
    json["target_bytes"] = request.targetBytes;
    json["margin_bytes"] = marginBytes;
    json["video_bps"] = *o.videoBps;
    json["duration_s"] = Seconds(estimate.duration);
    json["video_bytes"] = estimate.size.videoBytes;
    json["audio_bytes"] = estimate.size.audioBytes;
    json["extra_bytes"] = estimate.size.extraBytes;
    json["overhead_bytes"] = estimate.size.overheadBytes;
    json["size_bytes"] = estimate.size.sizeBytes;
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
