// SPDX-License-Identifier: MIT
#include <quorvin/fit/quality.h>

#include <charconv>
#include <cmath>
#include <limits>

namespace quorvin::fit {

std::optional<double> SsimOfLog(std::string_view log) {
    // The summary is the filter's last word; a title or a file name may hold "SSIM" too.
    const std::size_t line = log.rfind("] SSIM ");
    if (line == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view rest = log.substr(line);
    rest = rest.substr(0, rest.find('\n'));
    const std::size_t all = rest.find(" All:");
    if (all == std::string_view::npos) {
        return std::nullopt;
    }
    rest.remove_prefix(all + 5);
    double ssim = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), ssim);
    if (error != std::errc{} || end == rest.data() || !(ssim >= 0 && ssim <= 1)) {
        return std::nullopt;
    }
    return ssim;
}

double SsimDecibels(double ssim) {
    return ssim >= 1 ? std::numeric_limits<double>::infinity() : -10 * std::log10(1 - ssim);
}

} // namespace quorvin::fit
