// SPDX-License-Identifier: MIT
#pragma once

#include <cstdio>
#include <span>
#include <string_view>

namespace quorvin::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitDataError = 1; // a batch line erred, or --kbps found no rate
inline constexpr int kExitUsage = 2;     // bad options or failed input/output

// The whole command: arguments without the program name.
int Run(std::span<const std::string_view> args, std::FILE* in, std::FILE* out, std::FILE* err);

} // namespace quorvin::cli
