// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quorvin {

// The strict conversion's message for a text that is not a valid integer, for callers that
// report it without raising anything.
inline std::string ConvertErrorMessage(std::string_view text) {
    return "'" + std::string(text) + "' is not a valid integer value";
}

// Raised by the strict conversion; its message is ConvertErrorMessage(text).
class ConvertError : public std::runtime_error {
public:
    explicit ConvertError(std::string_view text);
};

// The field syntax: leading blanks (spaces only), then either an optional sign and decimal
// digits within the signed 32-bit range, or one of "$", "x", "X", "0x", "0X" and at most
// eight significant hexadecimal digits read as a 32-bit pattern; nothing after the digits.
std::optional<std::int32_t> ParseInt(std::string_view text);

// The conversion with a default, used by the editing rules.
std::int32_t IntOf(std::string_view text, std::int32_t fallback = 0);

// The strict conversion; throws ConvertError for a text that is not a valid integer.
std::int32_t StrictIntOf(std::string_view text);

// Plain signed decimal: no blanks, no grouping, no leading zeros.
std::string TextOf(std::int64_t value);

} // namespace quorvin
