// SPDX-License-Identifier: MIT
// The hive reader on any bytes: it never crashes, gives back an undamaged file byte for byte,
// reads the same whether it keeps the bytes or a copy, and whatever values it reads, written out
// again and read back, are the same values.
#include <quorvin/settings/hive_text.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace quorvin::hive;

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// The same values rewritten into the file they came from, line by line.
HiveText Rewritten(HiveText text, const std::vector<HiveKeyValues>& values) {
    for (const HiveKeyValues& key : values) {
        AddKey(text, key.key);
        for (const auto& [name, value] : key.values) {
            SetValue(text, key.key, name, value);
        }
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    const HiveText text = ParseHive(file);
    if (!text.damaged) {
        Require(WriteHive(text) == file);
    }
    const HiveText owned = ParseOwnedHive(std::string(file));
    Require(owned.damaged == text.damaged && WriteHive(owned) == WriteHive(text));
    const std::vector<HiveKeyValues> values = AllValues(text);
    Require(AllValues(ParseHive(WriteHive(Rewritten(NewHive(), values)))) == values);
    Require(AllValues(ParseHive(WriteHive(Rewritten(text, values)))) == values);
    return 0;
}
