// SPDX-License-Identifier: MIT
#pragma once

#include <quorvin/calc/bitrate.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvin {

// The two number fields, each paired with a value and its last accepted copy.
enum class NumberField { Length, Size };

// The audio list, in its order (kbit/s); pick-only and unsorted.
inline constexpr std::array<std::string_view, 25> kAudioBitrates = {
    "0",   "8",   "16",  "24",  "32",  "40",  "48",  "56",  "64",  "80",  "96",  "112", "128",
    "144", "160", "176", "192", "224", "256", "288", "320", "352", "384", "416", "448"};

struct CdPreset {
    std::string_view caption;   // the menu item's text, the same in every language
    std::string_view size_text; // what the preset puts into the size field
    std::int32_t size_mb;
};

// The CD menu's items, in menu order.
inline constexpr std::array<CdPreset, 4> kCdPresets = {{
    {"1 x 74 min.", "650", 650},
    {"1 x 80 min.", "700", 700},
    {"2 x 74 min.", "1300", 1300},
    {"2 x 80 min.", "1400", 1400},
}};

// Rule A, a number field's text changed (typed or set by the program). The caller recomputes
// and shows the results whatever this returns.
CalcInputs FieldTextChanged(CalcInputs inputs, NumberField field, std::string_view text);

struct FieldLeftOutcome {
    CalcInputs inputs;
    std::string field_text; // to put into the field; rule A follows only if it differs
};

// Rule B, the user left a number field. Never touches the last accepted copy.
FieldLeftOutcome FieldLeft(CalcInputs inputs, NumberField field, std::string_view text);

// Rule C, the audio list's choice changed. Throws ConvertError for an empty text.
CalcInputs AudioChosen(CalcInputs inputs, std::string_view text);

// Rule D, a pass-mode radio button went from off to on; mode is ModeSinglePass or
// ModeDoublePass.
CalcInputs PassModeChosen(CalcInputs inputs, std::int32_t mode);

// Rule E: the text a CD preset puts into the size field.
std::string_view PresetText(std::size_t preset_index);

} // namespace quorvin
