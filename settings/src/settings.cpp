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
                                     const MessageBoxFunction& showMessage) {
    const std::unique_ptr<RegistryAccessor> registry = accessor();
    Settings settings;
    if (!registry->KeyExists(SettingsKeyPath)) {
        inputs.LengthMin = 0;
        inputs.SizeMB = 700;
        inputs.PassMode = ModeDoublePass;
        return settings;
    }
    try {
        // A failed open shows up as a failure of the first read.
        registry->OpenKeyReadOnly(SettingsKeyPath);
        settings.Left = settings.Top = -1;
        inputs.PassMode = inputs.SizeMB = inputs.LengthMin = -1;
        settings.Left = OrDefault(registry->ReadInteger("WndPosX"), 100);
        settings.Top = OrDefault(registry->ReadInteger("WndPosY"), 100);
        inputs.LengthMin = OrDefault(registry->ReadInteger("Durata"), 0);
        inputs.SizeMB = OrDefault(registry->ReadInteger("Dimensione"), 700);
        inputs.PassMode = OrDefault(registry->ReadInteger("Modalita"), ModeDoublePass);
        settings.Audio = EntryOrDefault(kAudioBitrates, registry->ReadString("Audio"), "128");
        settings.Language = EntryOrDefault(kLanguages, registry->ReadString("Lingua"), "Italiano");
        registry->CloseKey();
    } catch (const ERegistryException& e) {
        showMessage(e.what());
        return std::nullopt;
    }
    return settings;
}

bool SaveSettings(std::int32_t left, std::int32_t top, const CalcInputs& inputs,
                  std::string_view audioText, std::string_view languageText,
                  const AccessorFactory& accessor, const MessageBoxFunction& showMessage) {
    const std::unique_ptr<RegistryAccessor> registry = accessor();
    try {
        // A failed open shows up as a failure of the first write.
        registry->OpenKey(SettingsKeyPath);
        registry->WriteInteger("WndPosX", left);
        registry->WriteInteger("WndPosY", top);
        registry->WriteInteger("Durata", inputs.LengthMin);
        registry->WriteString("Audio", audioText);
        registry->WriteInteger("Dimensione", inputs.SizeMB);
        registry->WriteInteger("Modalita", inputs.PassMode);
        registry->WriteString("Lingua", languageText);
        registry->CloseKey();
    } catch (const ERegistryException& e) {
        showMessage(e.what());
        return false;
    }
    return true;
}

} // namespace quorvin
