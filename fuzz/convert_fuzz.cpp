// SPDX-License-Identifier: MIT
#include <quorvin/calc/convert.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<std::int32_t> value = quorvin::ParseInt(text);
    if (quorvin::IntOf(text, 17) != value.value_or(17)) {
        std::abort();
    }
    try {
        if (quorvin::StrictIntOf(text) != value) {
            std::abort();
        }
    } catch (const quorvin::ConvertError&) {
        if (value) {
            std::abort();
        }
    }
    // What the fields put back must read as the same number.
    if (value && quorvin::ParseInt(quorvin::TextOf(*value)) != value) {
        std::abort();
    }
    return 0;
}
