// SPDX-License-Identifier: MIT
#pragma once

#include <cstdio>
#include <string_view>

namespace quorvin::cli {

// Writes all of text and flushes it, so that a full disk or a closed pipe shows as false here and
// not as a lost answer; every program's output goes through it.
bool WriteAll(std::FILE* out, std::string_view text);

} // namespace quorvin::cli
