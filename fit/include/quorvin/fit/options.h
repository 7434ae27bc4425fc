// SPDX-License-Identifier: MIT
#pragma once

#include <quorvin/fit/media.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvin::fit {

struct Options {
    bool help = false;
    bool version = false;
    std::filesystem::path input;
    std::filesystem::path output;
    std::string max_text; // as given
    std::uint64_t cap_bytes = 0;
    Container container = Container::Mp4;
    VideoCodec video = VideoCodec::X264;
    AudioCodec audio = AudioCodec::Auto; // Auto: the container's usual codec
    int audio_kbps = 0;                  // 0: the rate that suits the cap
    double margin_pct = 0;
    double tolerance_pct = 3;
    int attempts = 3;
    std::string speed; // encoder speed; empty: the encoder's own default
    std::optional<std::filesystem::path> report;
    bool force = false;
};

// Reads the command line (without the program name). Throws FitError with kExitUsage for an
// option it does not know, a missing or bad value, or a codec the container cannot hold.
Options ParseOptions(const std::vector<std::string_view>& args);

std::string HelpText();

} // namespace quorvin::fit
