// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace quorvin::plan {

// A text of up to three fields between colons, as running times ("1:32:10") and audio tracks
// ("128:aac:44100") are written.
struct ColonFields {
    std::array<std::string_view, 3> fields;
    std::size_t count = 0;
};

// Nothing when the text has more than three fields; empty fields are kept for the caller to judge.
inline std::optional<ColonFields> SplitColons(std::string_view text) {
    ColonFields split;
    std::size_t start = 0;
    while (true) {
        const std::size_t colon = text.find(':', start);
        if (split.count == split.fields.size()) {
            return std::nullopt;
        }
        split.fields[split.count++] = text.substr(start, colon - start);
        if (colon == std::string_view::npos) {
            return split;
        }
        start = colon + 1;
    }
}

} // namespace quorvin::plan
