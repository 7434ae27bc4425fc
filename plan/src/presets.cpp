// SPDX-License-Identifier: MIT
#include <quorvin/plan/presets.h>
#include <quorvin/plan/units.h>

#include <algorithm>
#include <string>

namespace quorvin::plan {

std::string PresetList() {
    std::string text;
    for (const MediaPreset& preset : kMediaPresets) {
        // The bytes end in column 30; a longer name than any today still leaves a space.
        std::string line(preset.name);
        line.resize(std::max<std::size_t>(line.size() + 1, 15), ' ');
        const std::string bytes = std::to_string(preset.bytes);
        line.append(bytes.size() < 15 ? 15 - bytes.size() : 1, ' ');
        text += line + bytes + " B  " + std::string(preset.source) + "\n";
    }
    return text;
}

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
