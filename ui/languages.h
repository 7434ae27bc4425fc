// SPDX-License-Identifier: MIT
#pragma once

#include <quorvin/settings/settings.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace quorvin {

// The contact of the version line: the project's own address, never a person's.
inline constexpr std::string_view kContactAddress = "quorvin@example.org";

// One language's texts, Windows-1252 like the settings. Each suffix begins with a blank.
struct LanguageTable {
    std::string_view language; // its entry in the language list, as the settings store it
    std::string_view button1_caption;
    std::string_view button1_hint;
    std::string_view button2_caption;
    std::string_view button2_hint;
    std::string_view combo_box1_hint;
    std::string_view combo_box2_hint;
    std::string_view form_caption;
    std::string_view group_box1_caption;
    std::string_view label1_caption;
    std::string_view label2_caption;
    std::string_view label3_caption;
    std::string_view label4_caption;
    std::string_view label6_caption;
    std::string_view version_word; // the version line is this, the version and the contact
    std::string_view radio_button1_caption;
    std::string_view radio_button1_hint;
    std::string_view radio_button2_caption;
    std::string_view radio_button2_hint;
    std::string_view bps_suffix;
    std::string_view kbps_suffix;
};

// Indexed like kLanguages: 0 English, 1 Italiano.
inline constexpr std::array<LanguageTable, 2> kLanguageTables = {{
    {
        "English",
        "Exit",
        "Close Quorvin",
        "CD",
        "Clic to select CD size",
        "Clic to select language",
        "Select audio bitrate",
        "Quorvin - My Bitrate Meter",
        "DivX 5 Video Stream Bitrate",
        "Length (min.):",
        "Audio Stream Bitrate (kbps):",
        "Final size (MB):",
        "Computed:",
        "Suggested:",
        "Version",
        "1-pass mode",
        "Set DivX5 codec to single-pass mode",
        "2-pass mode",
        "Set DivX5 codec to double-pass mode",
        " bps",
        " kbps",
    },
    {
        "Italiano",
        "Chiudi",
        "Esci da Quorvin",
        "CD",
        "Clic per scegliere la dimensione del CD",
        "Clic per scegliere la lingua",
        "Bitrate del flusso audio",
        "Quorvin - Il mio Bitrate Meter",
        "Bitrate del Flusso Video DivX 5",
        "Durata (min.):",
        "Flusso Audio (kbps):",
        "Dimensione finale (MB):",
        "Assoluto:",
        "Consigliato:",
        "Versione",
        "Singola passata",
        "Imposta il codec DivX5 alla modalit\xE0 singola passata",
        "Doppia passata",
        "Imposta il codec DivX5 alla modalit\xE0 doppia passata",
        " bps",
        " kbps",
    },
}};

constexpr bool TablesFollowTheLanguageList() {
    if (std::size(kLanguages) != kLanguageTables.size()) {
        return false;
    }
    for (std::size_t i = 0; i < kLanguageTables.size(); ++i) {
        if (kLanguageTables[i].language != kLanguages[i]) {
            return false;
        }
    }
    return true;
}
// A stored language name chooses its table by its place in the store's list.
static_assert(TablesFollowTheLanguageList(), "one table per stored language name, in list order");

// "Version 1.12 - quorvin@example.org".
std::string VersionLine(const LanguageTable& table);

// A label's caption as a screen reader should say it: without its closing colon.
std::string_view SpokenCaption(std::string_view caption);

} // namespace quorvin
