// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The program's texts are single-byte Windows-1252, as the ANSI registry functions and the
// editing rules see them; the widgets and a Unicode hive hold UTF-16. Every byte has a character
// (the five bytes the code page leaves undefined map to the C1 controls of the same value, as
// Windows does), so every byte survives a round trip.
namespace quorvin {

char32_t Cp1252ToUnicode(unsigned char byte);
// Nothing for a character that the code page cannot hold.
std::optional<unsigned char> UnicodeToCp1252(char32_t code);

std::u16string FromWindows1252(std::string_view bytes);
// A character with no byte becomes '?', once for a surrogate pair; no number field accepts it.
std::string ToWindows1252(std::u16string_view text);

} // namespace quorvin
