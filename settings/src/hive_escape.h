// SPDX-License-Identifier: MIT
// The value forms, shared by the reader and the writer.
#pragma once

#include "hive_units.h"

#include <string>

namespace quorvin::hive {

// How a value line reads: its value; nothing when it is no form we know (it is kept as it is);
// or malformed, when it is one of the forms cut short or garbled, which is damage.
enum class Reading { Read, Unknown, Malformed };

struct ParsedValue {
    std::string name;
    RegistryValue value;
};

// Only hex data may go on over several lines.
bool StartsHexValue(View v);
// A value line's name and value, its continuations already joined.
Reading ParseValue(const HiveText& hive, View v, ParsedValue& parsed);
// The value's line as the registry's export writes it, its line end included.
std::u16string FormatValue(const HiveText& hive, std::string_view name, const RegistryValue& value);

} // namespace quorvin::hive
