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
    bool list_presets = false;
    bool dry_run = false; // probe and plan, print what would run, encode nothing
    std::string max_text; // as given
    std::optional<std::filesystem::path> report;
    // Many files: OUTPUT is a folder (given with a trailing '/', or for more than one INPUT),
    // each INPUT (a folder: its videos) becomes the file that `name_pattern` names in it.
    bool many = false;
    std::vector<std::filesystem::path> inputs; // as given; `input` is the first
    std::string name_pattern = "{stem}.{ext}";
    int jobs = 1; // files encoded at once
    std::optional<std::filesystem::path> report_lines;
};

// Reads the command line (without the program name). Throws FitError with kExitUsage for an
// option it does not know, a missing or bad value, or a codec the container cannot hold.
Options ParseOptions(const std::vector<std::string_view>& args);

std::string HelpText();

} // namespace quorvin::fit
