// SPDX-License-Identifier: MIT
#include <quorvin/calc/defaults.h>
#include <quorvin/calc/rules.h>
#include <quorvin/settings/settings.h>

namespace quorvin {
namespace {

// A stored -1 counts as absent.
std::int32_t OrDefault(std::int32_t stored, std::int32_t fallback) {
    return stored == -1 ? fallback : stored;
}

template <typename List>
std::string EntryOrDefault(const List& list, std::string text, std::string_view fallback) {
    return FindListEntry(list, text) ? text : std::string(fallback);
}

} // namespace

std::optional<std::size_t> FindListEntry(std::span<const std::string_view> list,
                                         std::string_view text) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (RegistryNameLess::Equal(list[i], text)) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<Settings> LoadSettings(CalcInputs& inputs, const AccessorFactory& accessor,
                                     const MessageBoxFunction& show_message) {
    const std::unique_ptr<RegistryAccessor> registry = accessor();
    Settings settings;
    if (!registry->KeyExists(SettingsKeyPath)) {
        inputs.LengthMin = defaults::kLengthMin;
        inputs.SizeMB = defaults::kSizeMB;
        inputs.PassMode = defaults::kPassMode;
        return settings;
    }
    try {
        // A failed open shows up as a failure of the first read.
        registry->OpenKeyReadOnly(SettingsKeyPath);
        settings.left = settings.top = -1;
        inputs.PassMode = inputs.SizeMB = inputs.LengthMin = -1;
        settings.left = OrDefault(registry->ReadInteger(value_names::kLeft), defaults::kLeft);
        settings.top = OrDefault(registry->ReadInteger(value_names::kTop), defaults::kTop);
        inputs.LengthMin =
            OrDefault(registry->ReadInteger(value_names::kLengthMin), defaults::kLengthMin);
        inputs.SizeMB = OrDefault(registry->ReadInteger(value_names::kSizeMB), defaults::kSizeMB);
        inputs.PassMode =
            OrDefault(registry->ReadInteger(value_names::kPassMode), defaults::kPassMode);
        settings.audio = EntryOrDefault(kAudioBitrates, registry->ReadString(value_names::kAudio),
                                        defaults::kAudioText);
        settings.language = EntryOrDefault(kLanguages, registry->ReadString(value_names::kLanguage),
                                           defaults::kLanguage);
        registry->CloseKey();
    } catch (const ERegistryException& e) {
        show_message(e.what());
        return std::nullopt;
    }
    return settings;
}

bool SaveSettings(std::int32_t left, std::int32_t top, const CalcInputs& inputs,
                  std::string_view audio_text, std::string_view language_text,
                  const AccessorFactory& accessor, const MessageBoxFunction& show_message) {
    const std::unique_ptr<RegistryAccessor> registry = accessor();
    try {
        // A failed open shows up as a failure of the first write.
        registry->OpenKey(SettingsKeyPath);
        registry->WriteInteger(value_names::kLeft, left);
        registry->WriteInteger(value_names::kTop, top);
        registry->WriteInteger(value_names::kLengthMin, inputs.LengthMin);
        registry->WriteString(value_names::kAudio, audio_text);
        registry->WriteInteger(value_names::kSizeMB, inputs.SizeMB);
        registry->WriteInteger(value_names::kPassMode, inputs.PassMode);
        registry->WriteString(value_names::kLanguage, language_text);
        registry->CloseKey();
    } catch (const ERegistryException& e) {
        show_message(e.what());
        return false;
    }
    return true;
}

} // namespace quorvin
