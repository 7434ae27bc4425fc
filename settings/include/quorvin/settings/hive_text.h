// SPDX-License-Identifier: MIT
#pragma once

#include <quorvin/settings/registry.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The registry's text export form, in memory: parsing keeps every line as it was so that a
// rewrite changes only the value it was asked to change. The file's text is held once; a line is
// a place in it (or a text of its own, once rewritten), and what a line means is read from it
// when asked, so a hive of many megabytes costs little more than its size.
namespace quorvin::hive {

// The root every key of the per-user hive file sits under.
inline constexpr std::string_view kRootName = "HKEY_CURRENT_USER";

struct HiveLine {
    enum class Kind : std::uint8_t { Header, Section, Value, Other };
    // Its text: `length` units at `begin` of the file's text, or when `own`, the text numbered
    // `begin` of the lines added or rewritten. Its line end(s) are included, and a value
    // continued over several lines is one HiveLine. A Value belongs to the last Section before it.
    std::size_t begin = 0;
    std::uint32_t length = 0;
    Kind kind = Kind::Other;
    bool own = false;
};

struct HiveText {
    bool unicode_text = false; // UTF-16LE with a byte-order mark
    bool unicode_data = false; // "Version 5.00": string types in hex form hold UTF-16LE
    // Not a hive, binary junk, a value cut off or garbled: never to be overwritten without
    // keeping a copy.
    bool damaged = false;
    std::string ansi_units;                // an ANSI file's text, one unit per byte
    std::u16string wide_units;             // a Unicode file's text, after its byte-order mark
    std::vector<std::u16string> own_texts; // in the file's own units
    std::vector<HiveLine> lines;
    // The Section and Value lines of the key last looked up, while no line has been added since:
    // a save looks up one key seven times.
    struct KeyLines {
        std::string key;
        std::size_t line_count = 0;
        std::vector<std::size_t> lines;
    };
    mutable std::optional<KeyLines> last_key;
};

struct HiveKeyValues {
    std::string key;
    std::vector<std::pair<std::string, RegistryValue>> values; // in file order, last one wins
    friend bool operator==(const HiveKeyValues&, const HiveKeyValues&) = default;
};

// Never fails: what cannot be read becomes Other lines, and damage is flagged.
HiveText ParseHive(std::string_view file);
// The same, keeping an ANSI file's own bytes as its text rather than a copy of them.
HiveText ParseOwnedHive(std::string file);
// The file's bytes. For an undamaged parse, WriteHive(ParseHive(x)) == x.
std::string WriteHive(const HiveText& hive);
// The same bytes handed to `sink` in pieces, in order, so that a large file is never made twice
// in memory; false as soon as the sink refuses a piece.
bool WriteHive(const HiveText& hive, const std::function<bool(std::string_view)>& sink);
// An empty REGEDIT4 hive.
HiveText NewHive();
// A line's text in the file's units (one per byte in an ANSI file), its line end(s) included.
std::u16string LineText(const HiveText& hive, std::size_t line);

// Key names are full ("HKEY_CURRENT_USER\\software\\..."), matched ignoring case. A key exists
// when it or one of its subkeys has a section.
bool HasKey(const HiveText& hive, std::string_view key);
std::optional<RegistryValue> FindValue(const HiveText& hive, std::string_view key,
                                       std::string_view name);
std::vector<HiveKeyValues> AllValues(const HiveText& hive);

// Adds a section for the key when it has none.
void AddKey(HiveText& hive, std::string_view key);
// Rewrites the value's line in place, or adds it at the end of its key's last section.
void SetValue(HiveText& hive, std::string_view key, std::string_view name,
              const RegistryValue& value);

} // namespace quorvin::hive
