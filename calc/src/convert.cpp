// SPDX-License-Identifier: MIT
#include <quorvin/calc/convert.h>

#include <array>
#include <charconv>

namespace quorvin {
namespace {

bool IsDecimal(char c) {
    return c >= '0' && c <= '9';
}

int HexValue(char c) {
    if (IsDecimal(c)) {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::optional<std::int32_t> ParseHex(std::string_view digits) {
    if (digits.empty()) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    int significant = 0;
    for (const char c : digits) {
        const int v = HexValue(c);
        if (v < 0) {
            return std::nullopt;
        }
        if (value != 0 || v != 0) {
            ++significant;
        }
        if (significant > 8) {
            return std::nullopt;
        }
        value = (value << 4) | static_cast<std::uint32_t>(v);
    }
    return static_cast<std::int32_t>(value); // the 32-bit pattern, two's complement
}

std::optional<std::int32_t> ParseDecimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    const std::int64_t limit = negative ? std::int64_t{1} << 31 : (std::int64_t{1} << 31) - 1;
    std::int64_t magnitude = 0;
    for (const char c : text) {
        if (!IsDecimal(c)) {
            return std::nullopt;
        }
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > limit) {
            return std::nullopt;
        }
    }
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

} // namespace

ConvertError::ConvertError(std::string_view text) : std::runtime_error(ConvertErrorMessage(text)) {}

std::optional<std::int32_t> ParseInt(std::string_view text) {
    const std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        return std::nullopt;
    }
    text.remove_prefix(start);
    for (const std::string_view prefix : {"0x", "0X", "$", "x", "X"}) {
        if (text.starts_with(prefix)) {
            return ParseHex(text.substr(prefix.size()));
        }
    }
    return ParseDecimal(text);
}

std::int32_t IntOf(std::string_view text, std::int32_t fallback) {
    return ParseInt(text).value_or(fallback);
}

std::int32_t StrictIntOf(std::string_view text) {
    const std::optional<std::int32_t> value = ParseInt(text);
    if (!value) {
        throw ConvertError(text);
    }
    return *value;
}

std::string TextOf(std::int64_t value) {
    std::array<char, 24> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return {buffer.data(), result.ptr};
}

} // namespace quorvin
