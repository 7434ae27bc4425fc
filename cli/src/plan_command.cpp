// SPDX-License-Identifier: MIT
// `quorvin-calc plan`: reads the options, asks the planner, and prints its answer in the form
// asked for, with the exit status that goes with it.
#include "plan_command.h"

#include "output.h"
#include "plan_batch.h"
#include "plan_json.h"
#include "plan_options.h"
#include "plan_text.h"

#include <quorvin/args/arguments.h>
#include <quorvin/cli/app.h>
#include <quorvin/cli/batch.h>
#include <quorvin/plan/budget.h>
#include <quorvin/plan/plan.h>
#include <quorvin/plan/presets.h>
#include <quorvin/version.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace quorvin::cli {
namespace {

using args::UsageError;
using namespace quorvin::plan;

struct Answer {
    std::string out;
    std::string err; // the reason when there is no answer
    int status = kExitOk;
};

Answer ForwardAnswer(const PlanOptions& o, const PlanRequest& request) {
    const Plan plan = PlanEncode(request);
    Answer answer;
    if (!plan.fits) {
        answer.status = kExitDataError;
        answer.err = plan.reason;
    }
    answer.out = o.json ? ForwardJson(o, request, plan) : ForwardText(o, request, plan);
    return answer;
}

Answer SizeAnswer(const PlanOptions& o, const PlanRequest& request) {
    const SizeEstimate size = o.video_bytes ? SolveSizeFromBytes(request, *o.video_bytes)
                                            : SolveSizeFromRate(request, *o.video_bps);
    Answer answer;
    answer.out = o.json ? SizeJson(o, request, size) : SizeText(o, request, size);
    return answer;
}

Answer DurationAnswer(const PlanOptions& o, const PlanRequest& request) {
    const DurationEstimate estimate = SolveDuration(request, *o.video_bps);
    Answer answer;
    const std::uint64_t margin = BudgetOf(request.cap_bytes, request.margin).margin_bytes;
    if (!estimate.fits) {
        answer.status = kExitDataError;
        answer.err = estimate.reason;
    }
    answer.out = o.json ? DurationJson(o, request, estimate, margin)
                        : DurationText(o, request, estimate, margin);
    return answer;
}

} // namespace

int RunPlan(std::span<const std::string_view> args, std::FILE* in, std::FILE* out, std::FILE* err) {
    PlanOptions options;
    PlanRequest request;
    try {
        options = ReadPlanOptions(args);
        CheckPlanOptions(options);
        if (!options.help && !options.version && !options.list_presets && !options.batch) {
            request = RequestOf(options);
        }
    } catch (const UsageError& e) {
        std::fprintf(err, "quorvin-calc plan: %s\nTry 'quorvin-calc plan --help'.\n", e.what());
        return kExitUsage;
    }
    if (options.version && !options.help) {
        return WriteAll(out, VersionNotice("quorvin-calc")) ? kExitOk : kExitUsage;
    }
    if (options.help || options.list_presets) {
        return WriteAll(out, options.help ? std::string(kPlanUsage) : plan::PresetList())
                   ? kExitOk
                   : kExitUsage;
    }
    if (options.batch) {
        BatchReader reader(PlanLineHandler(options));
        return StreamBatch(reader, in, out, err);
    }
    Answer answer;
    try {
        switch (options.solve) {
        case Solve::Video:
            answer = ForwardAnswer(options, request);
            break;
        case Solve::Size:
            answer = SizeAnswer(options, request);
            break;
        case Solve::Duration:
            answer = DurationAnswer(options, request);
            break;
        }
    } catch (const std::overflow_error&) {
        answer = {"", "the figures are too large to count in 64 bits", kExitDataError};
    }
    if (!WriteAll(out, answer.out)) {
        std::fprintf(err, "quorvin-calc: writing the output failed\n");
        return kExitUsage;
    }
    if (!answer.err.empty()) {
        std::fprintf(err, "quorvin-calc plan: %s\n", answer.err.c_str());
    }
    return answer.status;
}

} // namespace quorvin::cli
