// SPDX-License-Identifier: MIT
// Why: reading, writing and the value forms all look at a line's text in the file's own units
// (one a byte in an ANSI file, UTF-16 in a Unicode one); these are the few ways they share.
#pragma once

#include <quorvin/calc/cp1252.h>
#include <quorvin/settings/hive_text.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvin::hive {

using View = std::u16string_view;

inline constexpr std::u16string_view kLineEnd = u"\r\n";
// A stray NUL or form feed, as some editors leave them, counts as a space.
inline bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\0' || c == u'\f';
}

inline char16_t FoldAscii(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

inline View TrimLeft(View v) {
    while (!v.empty() && IsBlank(v.front())) {
        v.remove_prefix(1);
    }
    return v;
}

inline View TrimRight(View v) {
    while (!v.empty() && IsBlank(v.back())) {
        v.remove_suffix(1);
    }
    return v;
}

inline bool TakePrefixNoCase(View& v, std::string_view ascii) {
    if (v.size() < ascii.size()) {
        return false;
    }
    for (std::size_t i = 0; i < ascii.size(); ++i) {
        if (FoldAscii(v[i]) != static_cast<unsigned char>(ascii[i])) {
            return false;
        }
    }
    v.remove_prefix(ascii.size());
    return true;
}

inline bool TakeChar(View& v, char16_t c) {
    if (v.empty() || v.front() != c) {
        return false;
    }
    v.remove_prefix(1);
    return true;
}

inline std::u16string Widen(std::string_view ascii) {
    std::u16string out;
    out.reserve(ascii.size());
    for (const char c : ascii) {
        out.push_back(static_cast<unsigned char>(c));
    }
    return out;
}

// Text of a line in the file's own units, from Windows-1252 bytes.
inline std::u16string ToUnits(const HiveText& hive, std::string_view bytes) {
    return hive.unicode_text ? FromWindows1252(bytes) : Widen(bytes);
}

// Windows-1252 bytes of text in the file's own units.
inline std::string FromUnits(const HiveText& hive, View units) {
    if (hive.unicode_text) {
        return ToWindows1252(units);
    }
    std::string out;
    out.reserve(units.size());
    for (const char16_t c : units) {
        out.push_back(static_cast<char>(c));
    }
    return out;
}

// A line's text as units, widened into `buffer` for an ANSI file.
inline View Units(const HiveText& hive, const HiveLine& line, std::u16string& buffer) {
    if (line.own) {
        return hive.own_texts[line.begin];
    }
    if (hive.unicode_text) {
        return View(hive.wide_units).substr(line.begin, line.length);
    }
    buffer.resize(line.length);
    for (std::size_t i = 0; i < line.length; ++i) {
        buffer[i] = static_cast<unsigned char>(hive.ansi_units[line.begin + i]);
    }
    return buffer;
}

// Regedit's old end-of-file mark.
inline constexpr char16_t kEndOfFile = 0x1A;

} // namespace quorvin::hive
