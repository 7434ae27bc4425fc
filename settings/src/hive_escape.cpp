// SPDX-License-Identifier: MIT
// Why: a value's text in the file, both ways: the quoted string and its two escapes, the dword,
// the hex bytes and their wrapping, and the UTF-16 data of a Unicode export. Kept together so
// that what the writer makes is what the reader takes back.
#include "hive_escape.h"

#include <cstdint>
#include <optional>

namespace quorvin::hive {
namespace {

// Hex data is wrapped as regedit does: a byte's two digits and comma go no further than this
// column, so with the continuation's backslash no line grows past 80 columns.
constexpr std::size_t kLastHexColumn = 78;

int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    if (c >= u'a' && c <= u'f') {
        return c - u'a' + 10;
    }
    if (c >= u'A' && c <= u'F') {
        return c - u'A' + 10;
    }
    return -1;
}

bool IsStringType(std::uint32_t type) {
    return type == RegSz || type == RegExpandSz || type == RegMultiSz;
}

std::string Utf16LeToWindows1252(std::string_view data) {
    std::u16string units;
    for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>(data[i]) |
                                              (static_cast<unsigned char>(data[i + 1]) << 8)));
    }
    return ToWindows1252(units);
}

std::string Windows1252ToUtf16Le(std::string_view data) {
    std::string out;
    for (const char16_t c : FromWindows1252(data)) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}

// A quoted text with its two escapes, \\ and \"; anything else after a backslash is unknown,
// and a text that ends before its closing quote is malformed.
Reading TakeQuoted(View& v, std::u16string& out) {
    if (!TakeChar(v, u'"')) {
        return Reading::Unknown;
    }
    out.clear();
    while (!v.empty()) {
        char16_t c = v.front();
        v.remove_prefix(1);
        if (c == u'"') {
            return Reading::Read;
        }
        if (c == u'\\') {
            if (v.empty()) {
                return Reading::Malformed;
            }
            if (v.front() != u'\\' && v.front() != u'"') {
                return Reading::Unknown;
            }
            c = v.front();
            v.remove_prefix(1);
        }
        out.push_back(c);
    }
    return Reading::Malformed;
}

// Exactly `digits` hex digits, or between one and `digits` when not exact.
std::optional<std::uint32_t> TakeHexNumber(View& v, std::size_t digits, bool exact) {
    std::uint32_t number = 0;
    std::size_t taken = 0;
    while (taken < digits && !v.empty() && HexDigit(v.front()) >= 0) {
        number = (number << 4) | static_cast<std::uint32_t>(HexDigit(v.front()));
        v.remove_prefix(1);
        ++taken;
    }
    if (taken == 0 || (exact && taken != digits) || (!v.empty() && HexDigit(v.front()) >= 0)) {
        return std::nullopt;
    }
    return number;
}

// A comma-separated list of two-digit bytes; a list that ends on a comma was cut off.
bool TakeBytes(View v, std::string& bytes) {
    bytes.clear();
    v = TrimLeft(v);
    while (!v.empty()) {
        const std::optional<std::uint32_t> byte = TakeHexNumber(v, 2, true);
        if (!byte) {
            return false;
        }
        bytes.push_back(static_cast<char>(*byte));
        v = TrimLeft(v);
        if (v.empty()) {
            return true;
        }
        if (!TakeChar(v, u',')) {
            return false;
        }
        v = TrimLeft(v);
        if (v.empty()) {
            return false;
        }
    }
    return true;
}

// The name part and the '=' of a value line.
bool TakeValueName(View& v, std::u16string& name) {
    v = TrimLeft(v);
    if (TakeChar(v, u'@')) {
        name.clear();
    } else if (TakeQuoted(v, name) != Reading::Read) {
        return false;
    }
    v = TrimLeft(v);
    if (!TakeChar(v, u'=')) {
        return false;
    }
    v = TrimLeft(v);
    return true;
}

bool IsQuotable(std::string_view data) {
    if (data.empty() || data.back() != '\0') {
        return false;
    }
    data.remove_suffix(1);
    // Control characters, line ends among them, would not survive in quotes.
    for (const char c : data) {
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
            return false;
        }
    }
    return true;
}

std::string Quote(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '\\' || c == '"') {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

std::string HexNumber(std::uint32_t number, int width) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    do {
        out.insert(out.begin(), kDigits[number & 0xF]);
        number >>= 4;
    } while (number != 0);
    while (out.size() < static_cast<std::size_t>(width)) {
        out.insert(out.begin(), '0');
    }
    return out;
}

} // namespace

bool StartsHexValue(View v) {
    std::u16string name;
    return TakeValueName(v, name) && TakePrefixNoCase(v, "hex");
}

Reading ParseValue(const HiveText& hive, View v, ParsedValue& parsed) {
    std::u16string units;
    if (!TakeValueName(v, units)) {
        return Reading::Unknown;
    }
    parsed.name = FromUnits(hive, units);
    if (!v.empty() && v.front() == u'"') {
        const Reading quoted = TakeQuoted(v, units);
        if (quoted != Reading::Read) {
            return quoted;
        }
        if (!TrimRight(v).empty()) {
            return Reading::Unknown;
        }
        parsed.value = {RegSz, FromUnits(hive, units) + '\0'};
        return Reading::Read;
    }
    if (TakePrefixNoCase(v, "dword:")) {
        // Eight digits exactly: fewer is a number cut off, and would read as a smaller one.
        const std::optional<std::uint32_t> number = TakeHexNumber(v, 8, true);
        if (!number || !TrimRight(v).empty()) {
            return Reading::Malformed;
        }
        parsed.value = {RegDword, DwordBytes(*number)};
        return Reading::Read;
    }
    if (!TakePrefixNoCase(v, "hex")) {
        return Reading::Unknown;
    }
    std::uint32_t type = RegBinary;
    if (TakeChar(v, u'(')) {
        const std::optional<std::uint32_t> number = TakeHexNumber(v, 8, false);
        if (!number || !TakeChar(v, u')')) {
            return Reading::Malformed;
        }
        type = *number;
    } else if (v.empty() || v.front() != u':') {
        return Reading::Unknown;
    }
    std::string bytes;
    if (!TakeChar(v, u':') || !TakeBytes(v, bytes)) {
        return Reading::Malformed;
    }
    // A Unicode export holds string types as UTF-16; an ANSI reader sees them converted.
    if (hive.unicode_data && IsStringType(type)) {
        bytes = Utf16LeToWindows1252(bytes);
    }
    parsed.value = {type, std::move(bytes)};
    return Reading::Read;
}

std::u16string FormatValue(const HiveText& hive, std::string_view name,
                           const RegistryValue& value) {
    std::u16string line = name.empty() ? std::u16string(u"@") : ToUnits(hive, Quote(name));
    line += u'=';
    if (value.type == RegDword && value.data.size() == 4) {
        line += Widen("dword:" + HexNumber(DwordFromBytes(value.data), 8));
    } else if (value.type == RegSz && IsQuotable(value.data)) {
        line += ToUnits(hive, Quote(std::string_view(value.data).substr(0, value.data.size() - 1)));
    } else {
        line += Widen(value.type == RegBinary ? std::string("hex:")
                                              : "hex(" + HexNumber(value.type, 1) + "):");
        const std::string data = hive.unicode_data && IsStringType(value.type)
                                     ? Windows1252ToUtf16Le(value.data)
                                     : value.data;
        std::size_t column = line.size();
        for (std::size_t i = 0; i < data.size(); ++i) {
            if (i > 0) {
                line += u',';
                ++column;
                if (column + 3 > kLastHexColumn) {
                    line += u"\\\r\n  ";
                    column = 2;
                }
            }
            line += Widen(HexNumber(static_cast<unsigned char>(data[i]), 2));
            column += 2;
        }
    }
    line += kLineEnd;
    return line;
}

} // namespace quorvin::hive
