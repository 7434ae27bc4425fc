// SPDX-License-Identifier: MIT
#pragma once

#include <quorvin/calc/bitrate.h>
#include <quorvin/calc/defaults.h>
#include <quorvin/settings/registry.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorvin {

// Under the current user's hive; key names ignore case.
inline constexpr std::string_view SettingsKeyPath = "software\\Varnesso\\Quorvin";

// The names of the seven stored values.
namespace value_names {
inline constexpr std::string_view kLeft = "WndPosX";
inline constexpr std::string_view kTop = "WndPosY";
inline constexpr std::string_view kLengthMin = "Durata";
inline constexpr std::string_view kAudio = "Audio";
inline constexpr std::string_view kSizeMB = "Dimensione";
inline constexpr std::string_view kPassMode = "Modalita";
inline constexpr std::string_view kLanguage = "Lingua";
// The order the save writes them in.
inline constexpr std::array kSaveOrder = {kLeft,   kTop,      kLengthMin, kAudio,
                                          kSizeMB, kPassMode, kLanguage};
} // namespace value_names

// The language list's entries, in list order.
inline constexpr std::string_view kLanguages[] = {"English", "Italiano"};

// What the load hands back to the window; the running time, size and pass mode go straight
// into CalcInputs.
struct Settings {
    std::int32_t left = defaults::kLeft;
    std::int32_t top = defaults::kTop;
    std::string audio = std::string(defaults::kAudioText);
    std::string language = std::string(defaults::kLanguage);
    friend bool operator==(const Settings&, const Settings&) = default;
};

// Each sequence creates its accessor through this, uses it and releases it before returning.
using AccessorFactory = std::function<std::unique_ptr<RegistryAccessor>()>;
// Shows a registry failure's message and returns when the user has closed it.
using MessageBoxFunction = std::function<void(const std::string& message)>;

// Reads the stored settings. On a registry failure shows its message and returns nothing;
// CalcInputs then holds what was read so far and -1 in the values not yet read.
std::optional<Settings> LoadSettings(CalcInputs& inputs, const AccessorFactory& accessor,
                                     const MessageBoxFunction& show_message);

// Writes the seven values in their order. On a registry failure shows its message and returns
// false; the values written so far stay written.
bool SaveSettings(std::int32_t left, std::int32_t top, const CalcInputs& inputs,
                  std::string_view audio_text, std::string_view language_text,
                  const AccessorFactory& accessor, const MessageBoxFunction& show_message);

// The whole-entry, case-blind search of a list: the index of the first match, or nothing.
std::optional<std::size_t> FindListEntry(std::span<const std::string_view> list,
                                         std::string_view text);

} // namespace quorvin
