// SPDX-License-Identifier: MIT
// `plan --batch`: one plan a tab-separated line, answered as a line, so that a script can plan
// many files through one process.
#pragma once

#include "plan_options.h"

#include <quorvin/cli/batch.h>

namespace quorvin::cli {

// The handler of one batch line under the options every line shares (--json, --margin,
// --extra-bytes).
LineHandler PlanLineHandler(const PlanOptions& options);

} // namespace quorvin::cli
