// SPDX-License-Identifier: MIT
#include <quorvin/plan/presets.h>
#include <quorvin/plan/units.h>

#include <string>

namespace quorvin::plan {

std::optional<MediaPreset> FindPreset(std::string_view name) {
    for (const MediaPreset& preset : kMediaPresets) {
        if (preset.name == name) {
            return preset;
        }
    }
    return std::nullopt;
}

std::uint64_t ParseCap(std::string_view text) {
    if (const std::optional<MediaPreset> preset = FindPreset(text)) {
        return preset->bytes;
    }
    if (text.empty() || text[0] < '0' || text[0] > '9') {
        throw InputError("'" + std::string(text) +
                         "' is neither a size nor a preset: give a size with its unit (700MiB) "
                         "or a name from --list-presets (dvd-5)");
    }
    return ParseSize(text);
}

} // namespace quorvin::plan
