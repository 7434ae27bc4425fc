// SPDX-License-Identifier: MIT
// Why: the reader is strict about what is damage and tolerant of what editors add, and never
// fails; it keeps every line as a place in the file's text so that a rewrite changes one value
// alone. The lookups of keys and values read the lines it left.
#include "hive_read.h"

#include <cstdint>
#include <optional>
#include <type_traits>
#include <vector>

namespace quorvin::hive {
namespace {

// Other control characters than those and the line ends are never in a registry export.
bool IsJunk(char16_t c) {
    return c < 0x20 && !IsBlank(c) && c != u'\n' && c != u'\r';
}

bool IsKeyOrSubkey(std::string_view candidate, std::string_view key) {
    if (candidate.size() < key.size() ||
        !RegistryNameLess::Equal(candidate.substr(0, key.size()), key)) {
        return false;
    }
    return candidate.size() == key.size() || candidate[key.size()] == '\\';
}

// The physical lines of a text, each with and without its line end.
class PhysicalLines {
public:
    explicit PhysicalLines(View text) : text_(text) {}
    bool Next(View& content, View& whole) {
        if (at_ >= text_.size()) {
            return false;
        }
        std::size_t end = at_;
        while (end < text_.size() && text_[end] != u'\n' && text_[end] != u'\r') {
            ++end;
        }
        std::size_t next = end;
        if (next < text_.size()) {
            next += (text_[next] == u'\r' && next + 1 < text_.size() && text_[next + 1] == u'\n')
                        ? 2U
                        : 1U;
        }
        content = text_.substr(at_, end - at_);
        whole = text_.substr(at_, next - at_);
        at_ = next;
        return true;
    }

private:
    View text_;
    std::size_t at_ = 0;
};

// What a value line holds, its continuations joined.
std::u16string JoinedContent(View text) {
    std::u16string joined;
    PhysicalLines physical(text);
    View content;
    View whole;
    bool first = true;
    while (physical.Next(content, whole)) {
        if (!first) {
            joined = std::u16string(TrimRight(joined));
            joined.pop_back(); // the backslash that continued it
        }
        joined += content;
        first = false;
    }
    return joined;
}

std::string KeyOf(const HiveText& hive, const HiveLine& section, std::u16string& buffer) {
    PhysicalLines physical(Units(hive, section, buffer));
    View content;
    View whole;
    physical.Next(content, whole);
    const View trimmed = TrimRight(TrimLeft(content));
    return FromUnits(hive, trimmed.substr(1, trimmed.size() - 2));
}

// A UTF-8 byte-order mark before the header, as some editors save it.
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

bool IsHeader(View trimmed, bool first, bool& unicode_data) {
    if (first && trimmed.size() >= kUtf8Mark.size()) {
        bool marked = true;
        for (std::size_t i = 0; i < kUtf8Mark.size(); ++i) {
            marked = marked && trimmed[i] == static_cast<unsigned char>(kUtf8Mark[i]);
        }
        if (marked) {
            trimmed.remove_prefix(kUtf8Mark.size());
        }
    }
    View rest = trimmed;
    if (TakePrefixNoCase(rest, "regedit4") && rest.empty()) {
        unicode_data = false;
        return true;
    }
    rest = trimmed;
    if (TakePrefixNoCase(rest, "windows registry editor version 5.00") && rest.empty()) {
        unicode_data = true;
        return true;
    }
    return false;
}

// A span of a file's units, widened into `buffer` where they are bytes.
template <typename Unit>
View Widened(std::basic_string_view<Unit> units, std::size_t from, std::size_t to,
             std::u16string& buffer) {
    if constexpr (std::is_same_v<Unit, char16_t>) {
        return units.substr(from, to - from);
    } else {
        buffer.resize(to - from);
        for (std::size_t i = from; i < to; ++i) {
            buffer[i - from] = static_cast<unsigned char>(units[i]);
        }
        return buffer;
    }
}

// The next physical line from `at`: where its content ends and where the next line starts.
template <typename Unit>
bool NextLine(std::basic_string_view<Unit> units, std::size_t at, std::size_t& end,
              std::size_t& next) {
    if (at >= units.size()) {
        return false;
    }
    end = at;
    while (end < units.size() && units[end] != Unit('\n') && units[end] != Unit('\r')) {
        ++end;
    }
    next = end;
    if (next < units.size()) {
        next +=
            (units[next] == Unit('\r') && next + 1 < units.size() && units[next + 1] == Unit('\n'))
                ? 2U
                : 1U;
    }
    return true;
}

// What one line shows of the file's state, for the damage rule.
struct LineFacts {
    bool junk = false;        // a control character no export holds
    bool unfinished = false;  // a continuation that never came
    bool malformed = false;   // a value of a known form, cut short or garbled
    bool cut_off = false;     // the file ends within it, without a line end
    bool header_seen = false; // the header is on this line or an earlier one
};

// Damage, which a save keeps a copy of before it replaces the file: junk, a value cut short or
// garbled, any text before the header (not a registry export at all), and a line the file ends
// within that is neither read nor a comment. Lines merely unknown are kept as they are.
bool IsDamage(const LineFacts& facts, HiveLine::Kind kind, View trimmed) {
    const bool text = !trimmed.empty() && trimmed.front() != u';';
    return facts.junk || facts.unfinished || facts.malformed ||
           (!facts.header_seen && !trimmed.empty()) ||
           (facts.cut_off && kind == HiveLine::Kind::Other && text);
}

template <typename Unit>
void ParseLines(HiveText& hive, std::basic_string_view<Unit> units) {
    std::size_t ends = 0;
    for (const Unit c : units) {
        ends += c == Unit('\n') || c == Unit('\r');
    }
    hive.lines.reserve(ends + 2);
    // A trailing end-of-file mark is a line of its own, to be kept last.
    const bool end_mark = !units.empty() && units.back() == Unit(kEndOfFile);
    if (end_mark) {
        units.remove_suffix(1);
    }
    bool in_section = false; // values now belong to a section
    bool header_seen = false;
    bool blank_so_far = true; // nothing but blank lines yet
    std::u16string buffer;
    std::u16string joined;
    ParsedValue parsed;
    std::size_t at = 0;
    std::size_t end = 0;
    std::size_t next = 0;
    while (NextLine(units, at, end, next)) {
        HiveLine line;
        line.begin = at;
        LineFacts facts;
        facts.cut_off = next == end;
        View text = Widened(units, at, end, buffer);
        if (StartsHexValue(text)) {
            joined = text;
            while (!TrimRight(joined).empty() && TrimRight(joined).back() == u'\\') {
                joined = std::u16string(TrimRight(joined));
                joined.pop_back();
                const std::size_t start = next;
                if (!NextLine(units, start, end, next)) {
                    facts.unfinished = true;
                    break;
                }
                joined += Widened(units, start, end, buffer);
                facts.cut_off = next == end;
            }
            text = joined;
        }
        line.length = static_cast<std::uint32_t>(next - line.begin);
        at = next;

        for (const char16_t c : text) {
            facts.junk = facts.junk || IsJunk(c);
        }
        const View trimmed = TrimRight(TrimLeft(text));
        const bool readable = !facts.junk && !facts.unfinished;
        if (readable && !header_seen && blank_so_far &&
            IsHeader(trimmed, hive.lines.empty(), hive.unicode_data)) {
            line.kind = HiveLine::Kind::Header;
            header_seen = true;
        } else if (readable && !trimmed.empty() && trimmed.front() == u'[') {
            in_section = false;
            if (trimmed.size() > 2 && trimmed.back() == u']' && trimmed[1] != u'-') {
                line.kind = HiveLine::Kind::Section;
                in_section = true;
            }
        } else if (readable && in_section && !trimmed.empty() && trimmed.front() != u';') {
            const Reading reading = ParseValue(hive, text, parsed);
            if (reading == Reading::Read) {
                line.kind = HiveLine::Kind::Value;
            }
            facts.malformed = reading == Reading::Malformed;
        }
        facts.header_seen = header_seen;
        blank_so_far = blank_so_far && trimmed.empty();
        hive.damaged = hive.damaged || IsDamage(facts, line.kind, trimmed);
        hive.lines.push_back(line);
    }
    if (end_mark) {
        hive.lines.push_back({units.size(), 1, HiveLine::Kind::Other, false});
    }
}

} // namespace

bool ParseValueLine(const HiveText& hive, const HiveLine& line, ParsedValue& parsed,
                    std::u16string& buffer) {
    return ParseValue(hive, JoinedContent(Units(hive, line, buffer)), parsed) == Reading::Read;
}

// Whether a section names the key (or, when subkeys count, one of its subkeys), compared unit by
// unit so that a scan of a large hive makes no strings.
bool SectionNames(const HiveText& hive, const HiveLine& section, std::string_view key, bool subkeys,
                  std::u16string& buffer) {
    if (!hive.unicode_text && !section.own) {
        // The common case, straight on the file's bytes: most sections differ within a few.
        std::string_view bytes =
            std::string_view(hive.ansi_units).substr(section.begin, section.length);
        while (!bytes.empty() && IsBlank(static_cast<unsigned char>(bytes.front()))) {
            bytes.remove_prefix(1);
        }
        bytes.remove_prefix(1); // the '['
        if (bytes.size() < key.size()) {
            return false;
        }
        for (std::size_t i = 0; i < key.size(); ++i) {
            if (FoldAscii(static_cast<unsigned char>(bytes[i])) !=
                FoldAscii(static_cast<unsigned char>(key[i]))) {
                return false;
            }
        }
        bytes.remove_prefix(key.size());
        if (subkeys && !bytes.empty() && bytes.front() == '\\') {
            return true;
        }
        // Only the closing bracket may follow, and blanks up to the line end.
        bytes = bytes.substr(0, std::min(bytes.find_first_of("\r\n"), bytes.size()));
        while (!bytes.empty() && IsBlank(static_cast<unsigned char>(bytes.back()))) {
            bytes.remove_suffix(1);
        }
        return bytes == "]";
    }
    View units = Units(hive, section, buffer);
    units = units.substr(0, std::min(units.find_first_of(u"\r\n"), units.size()));
    units = TrimRight(TrimLeft(units));
    units = units.substr(1, units.size() - 2);
    if (hive.unicode_text) {
        const std::string name = ToWindows1252(units);
        return subkeys ? IsKeyOrSubkey(name, key) : RegistryNameLess::Equal(name, key);
    }
    if (units.size() < key.size() || (!subkeys && units.size() != key.size())) {
        return false;
    }
    for (std::size_t i = 0; i < key.size(); ++i) {
        if (FoldAscii(units[i]) != FoldAscii(static_cast<unsigned char>(key[i]))) {
            return false;
        }
    }
    return units.size() == key.size() || units[key.size()] == u'\\';
}

HiveText ParseHive(std::string_view file) {
    HiveText hive;
    if (file.size() >= 2 && static_cast<unsigned char>(file[0]) == 0xFF &&
        static_cast<unsigned char>(file[1]) == 0xFE) {
        hive.unicode_text = true;
        if (file.size() % 2 != 0) {
            hive.damaged = true; // cut off within a unit: the one damage of the file as a whole
        }
        hive.wide_units.reserve(file.size() / 2);
        for (std::size_t i = 2; i + 1 < file.size(); i += 2) {
            hive.wide_units.push_back(
                static_cast<char16_t>(static_cast<unsigned char>(file[i]) |
                                      (static_cast<unsigned char>(file[i + 1]) << 8)));
        }
        ParseLines(hive, std::u16string_view(hive.wide_units));
        return hive;
    }
    return ParseOwnedHive(std::string(file));
}

HiveText ParseOwnedHive(std::string file) {
    if (file.size() >= 2 && static_cast<unsigned char>(file[0]) == 0xFF &&
        static_cast<unsigned char>(file[1]) == 0xFE) {
        return ParseHive(std::string_view(file));
    }
    HiveText hive;
    hive.ansi_units = std::move(file);
    ParseLines(hive, std::string_view(hive.ansi_units));
    return hive;
}

std::u16string LineText(const HiveText& hive, std::size_t line) {
    std::u16string buffer;
    return std::u16string(Units(hive, hive.lines[line], buffer));
}

bool HasKey(const HiveText& hive, std::string_view key) {
    std::u16string buffer;
    for (const HiveLine& line : hive.lines) {
        if (line.kind == HiveLine::Kind::Section && SectionNames(hive, line, key, true, buffer)) {
            return true;
        }
    }
    return false;
}

std::optional<RegistryValue> FindValue(const HiveText& hive, std::string_view key,
                                       std::string_view name) {
    std::optional<RegistryValue> found;
    std::u16string buffer;
    ParsedValue parsed;
    ForEachLineOfKey(hive, key, [&](std::size_t, const HiveLine& line) {
        if (line.kind == HiveLine::Kind::Value && ParseValueLine(hive, line, parsed, buffer) &&
            RegistryNameLess::Equal(parsed.name, name)) {
            found = parsed.value;
        }
    });
    return found;
}

std::vector<HiveKeyValues> AllValues(const HiveText& hive) {
    std::vector<HiveKeyValues> keys;
    std::u16string buffer;
    ParsedValue parsed;
    std::string line_key;
    for (const HiveLine& line : hive.lines) {
        if (line.kind == HiveLine::Kind::Section) {
            line_key = KeyOf(hive, line, buffer);
        } else if (line.kind != HiveLine::Kind::Value) {
            continue;
        }
        auto key = keys.begin();
        while (key != keys.end() && !RegistryNameLess::Equal(key->key, line_key)) {
            ++key;
        }
        if (key == keys.end()) {
            key = keys.insert(keys.end(), HiveKeyValues{std::string(line_key), {}});
        }
        if (line.kind != HiveLine::Kind::Value || !ParseValueLine(hive, line, parsed, buffer)) {
            continue;
        }
        auto value = key->values.begin();
        while (value != key->values.end() && !RegistryNameLess::Equal(value->first, parsed.name)) {
            ++value;
        }
        if (value == key->values.end()) {
            key->values.emplace_back(parsed.name, parsed.value);
        } else {
            value->second = parsed.value;
        }
    }
    return keys;
}

} // namespace quorvin::hive
