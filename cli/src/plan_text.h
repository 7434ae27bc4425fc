// SPDX-License-Identifier: MIT
// The plain answers of `quorvin-calc plan`: the working, one aligned line a figure, for a person
// to read; and the preset list.
#pragma once

#include "plan_options.h"

#include <quorvin/plan/plan.h>

#include <cstdint>
#include <string>

namespace quorvin::cli {

// Nothing when the plan does not fit (the reason goes to the error stream); with --kbps, the
// bare kbit/s.
std::string ForwardText(const PlanOptions& o, const plan::PlanRequest& request,
                        const plan::Plan& plan);
std::string SizeText(const PlanOptions& o, const plan::PlanRequest& request,
                     const plan::SizeEstimate& size);
// Nothing when no running time fits.
std::string DurationText(const PlanOptions& o, const plan::PlanRequest& request,
                         const plan::DurationEstimate& estimate, std::uint64_t margin_bytes);

// "24000/1001", or "25" for a whole rate.
std::string RateText(const plan::Rational& rate);

} // namespace quorvin::cli
