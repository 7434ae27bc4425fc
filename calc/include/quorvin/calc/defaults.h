// SPDX-License-Identifier: MIT
#pragma once

#include <quorvin/calc/bitrate.h>

#include <cstdint>
#include <string_view>

// What a first start shows, and what a value stored as absent (-1) or off its list becomes.
// The settings store, the window and quorvin-calc all take their defaults from here.
namespace quorvin::defaults {

inline constexpr std::int32_t kLeft = 100;
inline constexpr std::int32_t kTop = 100;
inline constexpr std::int32_t kLengthMin = 0;
inline constexpr std::int32_t kSizeMB = 700;
inline constexpr std::int32_t kPassMode = ModeDoublePass;
inline constexpr std::int32_t kAudioKbps = 128;
inline constexpr std::string_view kAudioText = "128";
inline constexpr std::string_view kLanguage = "Italiano";

} // namespace quorvin::defaults
