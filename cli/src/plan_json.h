// SPDX-License-Identifier: MIT
// `plan --json`: each answer as one JSON object on one line, the keys in a fixed order that
// scripts and the planner's page read.
#pragma once

#include "plan_options.h"

#include <quorvin/plan/plan.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvin::cli {

std::string ForwardJson(const PlanOptions& o, const plan::PlanRequest& request,
                        const plan::Plan& plan);
std::string SizeJson(const PlanOptions& o, const plan::PlanRequest& request,
                     const plan::SizeEstimate& size);
std::string DurationJson(const PlanOptions& o, const plan::PlanRequest& request,
                         const plan::DurationEstimate& estimate, std::uint64_t margin_bytes);

// A batch line's answer: the figures of the plan, or the error.
std::string BatchPlanJson(const plan::Plan& plan);
std::string BatchErrorJson(std::string_view message);

} // namespace quorvin::cli
