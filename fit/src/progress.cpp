// SPDX-License-Identifier: MIT
#include <quorvin/fit/progress.h>

#include <algorithm>
#include <charconv>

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

} // namespace quorvin::fit
