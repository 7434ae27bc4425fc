#include <quorvin/calc/cp1252.h>
#include <quorvin/settings/hive_text.h>

#include <cstdint>

namespace quorvin::hive {
namespace {

using View = std::u16string_view;

constexpr std::string_view kAnsiHeader = "REGEDIT4";
constexpr std::string_view kUnicodeHeader = "Windows Registry Editor Version 5.00";
constexpr std::u16string_view kLineEnd = u"\r\n";
// Hex data is wrapped as regedit does: a byte's two digits and comma go no further than this
// column, so with the continuation's backslash no line grows past 80 columns.
constexpr std::size_t kLastHexColumn = 78;

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

// Control characters other than tab and the line ends are never in a registry export.
bool IsJunk(char16_t c) {
    return c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r';
}

bool EndsLine(View text) {
    return !text.empty() && (text.back() == u'\n' || text.back() == u'\r');
}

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

char16_t FoldAscii(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

View TrimLeft(View v) {
    while (!v.empty() && IsBlank(v.front())) {
        v.remove_prefix(1);
    }
    return v;
}

View TrimRight(View v) {
    while (!v.empty() && IsBlank(v.back())) {
        v.remove_suffix(1);
    }
    return v;
}

bool SameAscii(View v, std::string_view ascii) {
    if (v.size() != ascii.size()) {
        return false;
    }
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] != static_cast<unsigned char>(ascii[i])) {
            return false;
        }
    }
    return true;
}

bool TakePrefixNoCase(View& v, std::string_view ascii) {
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

bool TakeChar(View& v, char16_t c) {
    if (v.empty() || v.front() != c) {
        return false;
    }
    v.remove_prefix(1);
    return true;
}

std::u16string Widen(std::string_view ascii) {
    std::u16string out;
    out.reserve(ascii.size());
    for (const char c : ascii) {
        out.push_back(static_cast<unsigned char>(c));
    }
    return out;
}

// Text of a line in the file's own units, from Windows-1252 bytes.
std::u16string ToUnits(const HiveText& hive, std::string_view bytes) {
    return hive.unicodeText ? FromWindows1252(bytes) : Widen(bytes);
}

// Windows-1252 bytes of text in the file's own units.
std::string FromUnits(const HiveText& hive, View units) {
    if (hive.unicodeText) {
        return ToWindows1252(units);
    }
    std::string out;
    out.reserve(units.size());
    for (const char16_t c : units) {
        out.push_back(static_cast<char>(c));
    }
    return out;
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

// A quoted text with its two escapes, \\ and \"; anything else after a backslash is unreadable.
std::optional<std::u16string> TakeQuoted(View& v) {
    if (!TakeChar(v, u'"')) {
        return std::nullopt;
    }
    std::u16string out;
    while (!v.empty()) {
        char16_t c = v.front();
        v.remove_prefix(1);
        if (c == u'"') {
            return out;
        }
        if (c == u'\\') {
            if (v.empty() || (v.front() != u'\\' && v.front() != u'"')) {
                return std::nullopt;
            }
            c = v.front();
            v.remove_prefix(1);
        }
        out.push_back(c);
    }
    return std::nullopt;
}

std::optional<std::uint32_t> TakeHexNumber(View& v, std::size_t maxDigits) {
    std::uint32_t number = 0;
    std::size_t digits = 0;
    while (!v.empty() && HexDigit(v.front()) >= 0) {
        if (++digits > maxDigits) {
            return std::nullopt;
        }
        number = (number << 4) | static_cast<std::uint32_t>(HexDigit(v.front()));
        v.remove_prefix(1);
    }
    if (digits == 0) {
        return std::nullopt;
    }
    return number;
}

std::optional<std::string> TakeBytes(View v) {
    std::string bytes;
    v = TrimLeft(v);
    while (!v.empty()) {
        const std::optional<std::uint32_t> byte = TakeHexNumber(v, 2);
        if (!byte) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<char>(*byte));
        v = TrimLeft(v);
        if (v.empty()) {
            break;
        }
        if (!TakeChar(v, u',')) {
            return std::nullopt;
        }
        v = TrimLeft(v);
    }
    return bytes;
}

// The name part and the '=' of a value line.
std::optional<std::u16string> TakeValueName(View& v) {
    v = TrimLeft(v);
    std::optional<std::u16string> name;
    if (TakeChar(v, u'@')) {
        name.emplace();
    } else {
        name = TakeQuoted(v);
    }
    if (!name) {
        return std::nullopt;
    }
    v = TrimLeft(v);
    if (!TakeChar(v, u'=')) {
        return std::nullopt;
    }
    v = TrimLeft(v);
    return name;
}

// Only hex data may go on over several lines.
bool StartsHexValue(View v) {
    return TakeValueName(v) && TakePrefixNoCase(v, "hex");
}

struct ParsedValue {
    std::string name;
    RegistryValue value;
};

std::optional<ParsedValue> ParseValue(const HiveText& hive, View v) {
    const std::optional<std::u16string> name = TakeValueName(v);
    if (!name) {
        return std::nullopt;
    }
    ParsedValue parsed{FromUnits(hive, *name), {}};
    if (!v.empty() && v.front() == u'"') {
        const std::optional<std::u16string> text = TakeQuoted(v);
        if (!text || !TrimRight(v).empty()) {
            return std::nullopt;
        }
        parsed.value = {RegSz, FromUnits(hive, *text) + '\0'};
        return parsed;
    }
    if (TakePrefixNoCase(v, "dword:")) {
        const std::optional<std::uint32_t> number = TakeHexNumber(v, 8);
        if (!number || !TrimRight(v).empty()) {
            return std::nullopt;
        }
        parsed.value = {RegDword, DwordBytes(*number)};
        return parsed;
    }
    if (!TakePrefixNoCase(v, "hex")) {
        return std::nullopt;
    }
    std::uint32_t type = RegBinary;
    if (TakeChar(v, u'(')) {
        const std::optional<std::uint32_t> number = TakeHexNumber(v, 8);
        if (!number || !TakeChar(v, u')')) {
            return std::nullopt;
        }
        type = *number;
    }
    if (!TakeChar(v, u':')) {
        return std::nullopt;
    }
    std::optional<std::string> bytes = TakeBytes(v);
    if (!bytes) {
        return std::nullopt;
    }
    // A Unicode export holds string types as UTF-16; an ANSI reader sees them converted.
    if (hive.unicodeData && IsStringType(type)) {
        bytes = Utf16LeToWindows1252(*bytes);
    }
    parsed.value = {type, std::move(*bytes)};
    return parsed;
}

struct PhysicalLine {
    View content; // without its line end
    View whole;   // with it
};

std::vector<PhysicalLine> SplitLines(View text) {
    std::vector<PhysicalLine> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = start;
        while (end < text.size() && text[end] != u'\n' && text[end] != u'\r') {
            ++end;
        }
        std::size_t next = end;
        if (next < text.size()) {
            next += (text[next] == u'\r' && next + 1 < text.size() && text[next + 1] == u'\n') ? 2U
                                                                                               : 1U;
        }
        lines.push_back({text.substr(start, end - start), text.substr(start, next - start)});
        start = next;
    }
    return lines;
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
        const std::string data = hive.unicodeData && IsStringType(value.type)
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

bool IsBlankLine(const HiveLine& line) {
    for (const char16_t c : line.text) {
        if (!IsBlank(c) && c != u'\r' && c != u'\n') {
            return false;
        }
    }
    return true;
}

bool IsKeyOrSubkey(std::string_view candidate, std::string_view key) {
    if (candidate.size() < key.size() ||
        !RegistryNameLess::Equal(candidate.substr(0, key.size()), key)) {
        return false;
    }
    return candidate.size() == key.size() || candidate[key.size()] == '\\';
}

void EndLastLine(HiveText& hive) {
    if (!hive.lines.empty() && !EndsLine(hive.lines.back().text)) {
        hive.lines.back().text += kLineEnd;
    }
}

} // namespace

HiveText ParseHive(std::string_view file) {
    HiveText hive;
    std::u16string units;
    if (file.size() >= 2 && static_cast<unsigned char>(file[0]) == 0xFF &&
        static_cast<unsigned char>(file[1]) == 0xFE) {
        hive.unicodeText = true;
        if (file.size() % 2 != 0) {
            hive.damaged = true;
        }
        for (std::size_t i = 2; i + 1 < file.size(); i += 2) {
            units.push_back(static_cast<char16_t>(static_cast<unsigned char>(file[i]) |
                                                  (static_cast<unsigned char>(file[i + 1]) << 8)));
        }
    } else {
        units = Widen(file);
    }

    const std::vector<PhysicalLine> physical = SplitLines(units);
    std::optional<std::string> section; // the key that values now belong to
    for (std::size_t i = 0; i < physical.size(); ++i) {
        HiveLine line;
        std::u16string content(physical[i].content);
        line.text = physical[i].whole;
        bool cutOff = !EndsLine(physical[i].whole);
        bool unfinished = false; // a continuation that never came
        if (StartsHexValue(content)) {
            while (!TrimRight(content).empty() && TrimRight(content).back() == u'\\') {
                content = TrimRight(content);
                content.pop_back();
                if (i + 1 == physical.size()) {
                    unfinished = true;
                    break;
                }
                ++i;
                content += physical[i].content;
                line.text += physical[i].whole;
                cutOff = !EndsLine(physical[i].whole);
            }
        }

        bool junk = false;
        for (const char16_t c : content) {
            junk = junk || IsJunk(c);
        }
        const View trimmed = TrimRight(TrimLeft(content));
        if (junk || unfinished) {
            hive.damaged = true;
        } else if (hive.lines.empty() &&
                   (SameAscii(trimmed, kAnsiHeader) || SameAscii(trimmed, kUnicodeHeader))) {
            line.kind = HiveLine::Kind::Header;
            hive.unicodeData = SameAscii(trimmed, kUnicodeHeader);
        } else if (!trimmed.empty() && trimmed.front() == u'[') {
            section.reset();
            if (trimmed.size() > 2 && trimmed.back() == u']' && trimmed[1] != u'-') {
                line.kind = HiveLine::Kind::Section;
                line.key = FromUnits(hive, trimmed.substr(1, trimmed.size() - 2));
                section = line.key;
            }
        } else if (section && !trimmed.empty() && trimmed.front() != u';') {
            if (std::optional<ParsedValue> parsed = ParseValue(hive, content)) {
                line.kind = HiveLine::Kind::Value;
                line.key = *section;
                line.name = std::move(parsed->name);
                line.value = std::move(parsed->value);
            }
        }
        if (hive.lines.empty() && line.kind != HiveLine::Kind::Header) {
            hive.damaged = true; // not a registry export at all
        }
        if (cutOff && line.kind == HiveLine::Kind::Other && !trimmed.empty() &&
            trimmed.front() != u';') {
            hive.damaged = true;
        }
        hive.lines.push_back(std::move(line));
    }
    return hive;
}

std::string WriteHive(const HiveText& hive) {
    std::string out;
    if (hive.unicodeText) {
        out = "\xFF\xFE";
    }
    for (const HiveLine& line : hive.lines) {
        for (const char16_t c : line.text) {
            out.push_back(static_cast<char>(c & 0xFF));
            if (hive.unicodeText) {
                out.push_back(static_cast<char>(c >> 8));
            }
        }
    }
    return out;
}

HiveText NewHive() {
    HiveText hive;
    HiveLine header;
    header.kind = HiveLine::Kind::Header;
    header.text = Widen(kAnsiHeader);
    header.text += kLineEnd;
    hive.lines.push_back(std::move(header));
    return hive;
}

bool HasKey(const HiveText& hive, std::string_view key) {
    for (const HiveLine& line : hive.lines) {
        if (line.kind == HiveLine::Kind::Section && IsKeyOrSubkey(line.key, key)) {
            return true;
        }
    }
    return false;
}

std::optional<RegistryValue> FindValue(const HiveText& hive, std::string_view key,
                                       std::string_view name) {
    std::optional<RegistryValue> found;
    for (const HiveLine& line : hive.lines) {
        if (line.kind == HiveLine::Kind::Value && RegistryNameLess::Equal(line.key, key) &&
            RegistryNameLess::Equal(line.name, name)) {
            found = line.value;
        }
    }
    return found;
}

std::vector<HiveKeyValues> AllValues(const HiveText& hive) {
    std::vector<HiveKeyValues> keys;
    for (const HiveLine& line : hive.lines) {
        if (line.kind != HiveLine::Kind::Section && line.kind != HiveLine::Kind::Value) {
            continue;
        }
        auto key = keys.begin();
        while (key != keys.end() && !RegistryNameLess::Equal(key->key, line.key)) {
            ++key;
        }
        if (key == keys.end()) {
            key = keys.insert(keys.end(), HiveKeyValues{line.key, {}});
        }
        if (line.kind != HiveLine::Kind::Value) {
            continue;
        }
        auto value = key->values.begin();
        while (value != key->values.end() && !RegistryNameLess::Equal(value->first, line.name)) {
            ++value;
        }
        if (value == key->values.end()) {
            key->values.emplace_back(line.name, line.value);
        } else {
            value->second = line.value;
        }
    }
    return keys;
}

void AddKey(HiveText& hive, std::string_view key) {
    for (const HiveLine& line : hive.lines) {
        if (line.kind == HiveLine::Kind::Section && RegistryNameLess::Equal(line.key, key)) {
            return;
        }
    }
    EndLastLine(hive);
    // Sections stand apart by a blank line, as regedit writes them.
    if (!hive.lines.empty() && !IsBlankLine(hive.lines.back())) {
        hive.lines.push_back({HiveLine::Kind::Other, std::u16string(kLineEnd), {}, {}, {}});
    }
    HiveLine section;
    section.kind = HiveLine::Kind::Section;
    section.key = std::string(key);
    section.text = u"[" + ToUnits(hive, key) + u"]" + std::u16string(kLineEnd);
    hive.lines.push_back(std::move(section));
}

void SetValue(HiveText& hive, std::string_view key, std::string_view name,
              const RegistryValue& value) {
    std::optional<std::size_t> existing;
    std::optional<std::size_t> sectionEnd;
    for (std::size_t i = 0; i < hive.lines.size(); ++i) {
        const HiveLine& line = hive.lines[i];
        if (line.kind == HiveLine::Kind::Value && RegistryNameLess::Equal(line.key, key) &&
            RegistryNameLess::Equal(line.name, name)) {
            existing = i;
        }
        if ((line.kind == HiveLine::Kind::Value || line.kind == HiveLine::Kind::Section) &&
            RegistryNameLess::Equal(line.key, key)) {
            sectionEnd = i;
        }
    }
    if (existing) {
        // The registry keeps a value's name as first written.
        HiveLine& line = hive.lines[*existing];
        line.text = FormatValue(hive, line.name, value);
        line.value = value;
        return;
    }
    if (!sectionEnd) {
        AddKey(hive, key);
        sectionEnd = hive.lines.size() - 1;
    }
    HiveLine& before = hive.lines[*sectionEnd];
    if (!EndsLine(before.text)) {
        before.text += kLineEnd;
    }
    HiveLine line;
    line.kind = HiveLine::Kind::Value;
    line.key = hive.lines[*sectionEnd].key;
    line.name = std::string(name);
    line.value = value;
    line.text = FormatValue(hive, name, value);
    hive.lines.insert(hive.lines.begin() + static_cast<std::ptrdiff_t>(*sectionEnd + 1),
                      std::move(line));
}

} // namespace quorvin::hive
