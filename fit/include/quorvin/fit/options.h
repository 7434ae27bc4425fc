// SPDX-License-Identifier: MIT
#pragma once

#include <quorvin/fit/media.h>
#include <quorvin/fit/request.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvin::fit {

// The command line: a request, and what only the program does with it.
struct Options : FitRequest {
    bool help = false;
    bool version = false;
    std::string max_text; // as given
    std::optional<std::filesystem::path> report;
};

// Reads the command line (without the program name). Throws FitError with kExitUsage for an
// option it does not know, a missing or bad value, or a codec the container cannot hold.
Options ParseOptions(const std::vector<std::string_view>& args);

std::string HelpText();

} // namespace quorvin::fit
