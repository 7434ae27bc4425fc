// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string_view>

namespace quorvin::fit {

// ffmpeg's ssim filter ends its log with a line such as
//   [Parsed_ssim_2 @ 0x55d0] SSIM Y:0.991 (20.6) U:0.995 (23.3) V:0.994 (22.6) All:0.992 (21.1)
// This is its All figure, the luma and chroma planes weighted by their pixels; none when the log
// holds no such line or the figure is not between 0 and 1.
std::optional<double> SsimOfLog(std::string_view log);

// SSIM as decibels, -10 log10(1 - ssim), as ffmpeg prints it beside the figure; infinite for 1.
double SsimDecibels(double ssim);

} // namespace quorvin::fit
