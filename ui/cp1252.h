#pragma once

#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace quorvin {

// The settings and the editing rules work on single-byte Windows-1252 texts; the widgets hold
// Unicode. The five bytes that the code page leaves undefined map to the C1 controls of the
// same value, as Windows does, so every byte survives a round trip.
char32_t Cp1252ToUnicode(unsigned char byte);
// Nothing for a character that the code page cannot hold.
std::optional<unsigned char> UnicodeToCp1252(char32_t code);

QString FromCp1252(std::string_view text);
// A character that the code page cannot hold becomes '?', which no number field accepts.
std::string ToCp1252(const QString& text);

} // namespace quorvin
