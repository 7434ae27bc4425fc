// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Targets people aim at, by name: each row's byte count is exact and says where it comes from.
namespace quorvin::plan {

// The kind of limit a preset is, for lists that show the presets by kind.
enum class PresetGroup { Messaging, Email, Discs, FileSystems, Other };

struct MediaPreset {
    std::string_view name;   // what --target takes, lower case
    std::uint64_t bytes;     // the largest file that fits
    std::string_view source; // what the figure is, for --list-presets
    PresetGroup group;
};

// In the order --list-presets prints them.
inline constexpr std::array<MediaPreset, 13> kMediaPresets = {{
    // Red Book data capacity: 333,000 (74 min) and 360,000 (80 min) sectors of 2048 bytes.
    {"cd-74", 681'984'000, "CD-R 74 min, 333,000 sectors of 2048 B", PresetGroup::Discs},
    {"cd-80", 737'280'000, "CD-R 80 min, 360,000 sectors of 2048 B", PresetGroup::Discs},
    // The smaller of the -R and +R capacities: 2,295,104 and 4,171,712 sectors of 2048 bytes.
    {"dvd-5", 4'700'372'992, "DVD-5 single layer, smaller of -R and +R", PresetGroup::Discs},
    {"dvd-9", 8'543'666'176, "DVD-9 dual layer, smaller of -R and +R", PresetGroup::Discs},
    // 12,219,392 and 24,438,784 clusters of 2048 bytes.
    {"bd-25", 25'025'314'816, "BD-R single layer; a Blu-ray player's video: --container m2ts",
     PresetGroup::Discs},
    {"bd-50", 50'050'629'632, "BD-R dual layer; a Blu-ray player's video: --container m2ts",
     PresetGroup::Discs},
    // The file size field is 32 bits.
    {"fat32", 4'294'967'295, "largest file on FAT32 (4 GiB - 1 B)", PresetGroup::FileSystems},
    // Messaging limits as their help pages gave them in 2024; they change, the names say when.
    {"discord-10mb", 10'000'000, "Discord upload without Nitro, 10 MB (2024)",
     PresetGroup::Messaging},
    {"discord-50mb", 50'000'000, "Discord upload with Nitro Basic, 50 MB (2024)",
     PresetGroup::Messaging},
    {"email-25mb", 18'000'000, "e-mail attachment of 25 MB, less base64's third (2024)",
     PresetGroup::Email},
    {"telegram-2gb", 2'000'000'000, "Telegram file without Premium, 2 GB (2024)",
     PresetGroup::Messaging},
    // Newer limits. Discord's own pages were not found for either: the 500 MB is the constant
    // of a client library's documentation (2025), the 20 MB as reported for 2026.
    {"discord-20mb", 20'000'000, "Discord upload without Nitro, 20 MB (2026, not sourced)",
     PresetGroup::Messaging},
    {"discord-500mb", 500'000'000, "Discord upload with Nitro, 500 MB (2025, not Discord's own)",
     PresetGroup::Messaging},
}};

// The presets as --list-presets prints them, a line each: the name, the bytes and the source.
std::string PresetList();

// The preset of that name (exact, lower case), if any.
std::optional<MediaPreset> FindPreset(std::string_view name);

// A cap: a preset's name or a size with its unit (ParseSize). Throws InputError naming both
// kinds of answer.
std::uint64_t ParseCap(std::string_view text);

} // namespace quorvin::plan
