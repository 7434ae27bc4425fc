// SPDX-License-Identifier: MIT
#pragma once

#include <cstdio>
#include <span>
#include <string_view>

namespace quorvin::cli {

// `quorvin-calc plan ...`: the arguments after "plan".
int RunPlan(std::span<const std::string_view> args, std::FILE* in, std::FILE* out, std::FILE* err);

} // namespace quorvin::cli
