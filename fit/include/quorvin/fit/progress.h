// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvin::fit {

// One block of ffmpeg's `-progress` output: the position reached, the speed against real time
// (0 while ffmpeg does not know it) and whether the encode has ended.
struct Progress {
    std::int64_t out_time_us = 0;
    std::int64_t frame = 0;
    double speed = 0;
    bool end = false;
};

// Reads `-progress` output one line at a time; a block ends with its `progress=` line.
class ProgressParser {
public:
    std::optional<Progress> Feed(std::string_view line);

private:
    Progress current_;
};

} // namespace quorvin::fit
