// SPDX-License-Identifier: MIT
// What the writer takes from the reader: how a value line reads, and the lines of a key.
#pragma once

#include "hive_escape.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvin::hive {

// A Value line's name and value; false when it does not read as one.
bool ParseValueLine(const HiveText& hive, const HiveLine& line, ParsedValue& parsed,
                    std::u16string& buffer);

// Whether a section names the key (or, when subkeys count, one of its subkeys), compared unit by
// unit so that a scan of a large hive makes no strings.
bool SectionNames(const HiveText& hive, const HiveLine& section, std::string_view key, bool subkeys,
                  std::u16string& buffer);

// Calls visit(index, line) for the Section and Value lines of the key.
template <typename Visit>
void ForEachLineOfKey(const HiveText& hive, std::string_view key, const Visit& visit) {
    const bool known = hive.last_key && hive.last_key->line_count == hive.lines.size() &&
                       RegistryNameLess::Equal(hive.last_key->key, key);
    if (!known) {
        HiveText::KeyLines found{std::string(key), hive.lines.size(), {}};
        std::u16string buffer;
        bool in_key = false;
        for (std::size_t i = 0; i < hive.lines.size(); ++i) {
            const HiveLine& line = hive.lines[i];
            if (line.kind == HiveLine::Kind::Section) {
                in_key = SectionNames(hive, line, key, false, buffer);
            }
            if (in_key &&
                (line.kind == HiveLine::Kind::Section || line.kind == HiveLine::Kind::Value)) {
                found.lines.push_back(i);
            }
        }
        hive.last_key = std::move(found);
    }
    for (const std::size_t i : hive.last_key->lines) {
        visit(i, hive.lines[i]);
    }
}

} // namespace quorvin::hive
