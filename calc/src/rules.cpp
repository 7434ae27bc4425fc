// SPDX-License-Identifier: MIT
#include <quorvin/calc/convert.h>
#include <quorvin/calc/rules.h>

namespace quorvin {
namespace {

struct Pair {
    std::int32_t& value;
    std::int32_t& last;
};

Pair PairOf(CalcInputs& inputs, NumberField field) {
    if (field == NumberField::Length) {
        return {inputs.LengthMin, inputs.LastLengthMin};
    }
    return {inputs.SizeMB, inputs.LastSizeMB};
}

} // namespace

CalcInputs FieldTextChanged(CalcInputs inputs, NumberField field, std::string_view text) {
    Pair pair = PairOf(inputs, field);
    // Only the literal "0" (or nothing) clears the pair: "00" or "$0" while editing "100"
    // must not throw away the number the user is working on.
    if (text.empty() || text == "0") {
        pair.value = 0;
        pair.last = 0;
    } else if (const std::int32_t n = IntOf(text); n != 0) {
        pair.value = n;
        pair.last = n;
    }
    return inputs;
}

FieldLeftOutcome FieldLeft(CalcInputs inputs, NumberField field, std::string_view text) {
    Pair pair = PairOf(inputs, field);
    const std::int32_t n = IntOf(text);
    pair.value = n != 0 ? n : pair.last;
    std::string field_text = TextOf(pair.value);
    return {inputs, std::move(field_text)};
}

CalcInputs AudioChosen(CalcInputs inputs, std::string_view text) {
    inputs.AudioKbps = StrictIntOf(text);
    return inputs;
}

CalcInputs PassModeChosen(CalcInputs inputs, std::int32_t mode) {
    inputs.PassMode = mode;
    return inputs;
}

std::string_view PresetText(std::size_t preset_index) {
    return kCdPresets.at(preset_index).size_text;
}

} // namespace quorvin
