#pragma once

#include <quorvin/settings/registry.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The registry's text export form, in memory: parsing keeps every line as it was so that a
// rewrite changes only the value it was asked to change.
namespace quorvin::hive {

// The root every key of the per-user hive file sits under.
inline constexpr std::string_view kRootName = "HKEY_CURRENT_USER";

struct HiveLine {
    enum class Kind { Header, Section, Value, Other };
    Kind kind = Kind::Other;
    // As in the file, its line end(s) included: one unit per byte in an ANSI file, UTF-16 code
    // units in a Unicode one. A value continued over several lines is one HiveLine.
    std::u16string text;
    std::string key;  // Section: the key named; Value: the key of its section
    std::string name; // Value: its name, empty for the default value
    RegistryValue value;
};

struct HiveText {
    bool unicodeText = false; // UTF-16LE with a byte-order mark
    bool unicodeData = false; // "Version 5.00": string types in hex form hold UTF-16LE
    // Not a hive, binary junk, or cut off: never to be overwritten without keeping a copy.
    bool damaged = false;
    std::vector<HiveLine> lines;
};

struct HiveKeyValues {
    std::string key;
    std::vector<std::pair<std::string, RegistryValue>> values; // in file order, last one wins
    friend bool operator==(const HiveKeyValues&, const HiveKeyValues&) = default;
};

// Never fails: what cannot be read becomes Other lines, and damage is flagged.
HiveText ParseHive(std::string_view file);
// The file's bytes. For an undamaged parse, WriteHive(ParseHive(x)) == x.
std::string WriteHive(const HiveText& hive);
// An empty REGEDIT4 hive.
HiveText NewHive();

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
