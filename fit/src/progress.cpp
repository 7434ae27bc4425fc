// SPDX-License-Identifier: MIT
#include <quorvin/fit/progress.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace quorvin::fit {
namespace {

template <typename T>
std::optional<T> Number(std::string_view text) {
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::string Clock(double seconds) {
    const auto whole = static_cast<long long>(std::max(0.0, seconds));
    char text[32];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                      whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    }
    return text;
}

} // namespace

std::optional<Progress> ProgressParser::Feed(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
        line.remove_suffix(1);
    }
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view key = line.substr(0, equals);
    std::string_view value = line.substr(equals + 1);
    while (!value.empty() && value.front() == ' ') {
        value.remove_prefix(1);
    }
    // out_time_ms is in microseconds too, an old misnomer that ffmpeg keeps.
    if (key == "out_time_us" || key == "out_time_ms") {
        if (auto us = Number<std::int64_t>(value)) {
            current_.out_time_us = std::max<std::int64_t>(0, *us);
        }
    } else if (key == "frame") {
        if (auto n = Number<std::int64_t>(value)) {
            current_.frame = *n;
        }
    } else if (key == "speed") {
        if (!value.empty() && value.back() == 'x') {
            value.remove_suffix(1);
        }
        current_.speed = Number<double>(value).value_or(0);
    } else if (key == "progress") {
        current_.end = value == "end";
        return current_;
    }
    return std::nullopt;
}

std::string ProgressLine(std::string_view label, const Progress& progress, double duration_s,
                         double elapsed_s, int width) {
    const double position = static_cast<double>(progress.out_time_us) / 1e6;
    const double share =
        progress.end ? 1.0 : (duration_s > 0 ? std::clamp(position / duration_s, 0.0, 1.0) : 0);
    const int filled = static_cast<int>(std::lround(share * width));
    std::string line(label);
    line += " [";
    line.append(static_cast<std::size_t>(filled), '#');
    line.append(static_cast<std::size_t>(width - filled), '.');
    char tail[96];
    std::snprintf(tail, sizeof tail, "] %3d%% %s/%s", static_cast<int>(std::lround(share * 100)),
                  Clock(std::min(position, duration_s)).c_str(), Clock(duration_s).c_str());
    line += tail;
    if (progress.speed > 0) {
        std::snprintf(tail, sizeof tail, " %.2gx", progress.speed);
        line += tail;
    }
    if (share > 0 && share < 1) {
        line += " left " + Clock(elapsed_s * (1 - share) / share);
    }
    return line;
}

} // namespace quorvin::fit
