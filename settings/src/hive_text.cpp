// SPDX-License-Identifier: MIT
#include <quorvin/calc/cp1252.h>
#include <quorvin/settings/hive_text.h>

#include <cstdint>

namespace quorvin::hive {
namespace {

using View = std::u16string_view;

constexpr std::string_view kAnsiHeader = "REGEDIT4";
constexpr std::u16string_view kLineEnd = u"\r\n";
// Hex data is wrapped as regedit does: a byte's two digits and comma go no further than this
// column, so with the continuation's backslash no line grows past 80 columns.
constexpr std::size_t kLastHexColumn = 78;

// A stray NUL or form feed, as some editors leave them, counts as a space.
bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\0' || c == u'\f';
}

// Other control characters than those and the line ends are never in a registry export.
bool IsJunk(char16_t c) {
    return c < 0x20 && !IsBlank(c) && c != u'\n' && c != u'\r';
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
// How a value line reads: its value; nothing when it is no form we know (it is kept as it is);
// or malformed, when it is one of the forms cut short or garbled, which is damage.
enum class Reading { Read, Unknown, Malformed };

// A quoted text with its two escapes, \\ and \"; anything else after a backslash is unknown,
// and a text that ends before its closing quote is malformed.
Reading TakeQuoted(View& v, std::u16string& out) {
    if (!TakeChar(v, u'"')) {
        return Reading::Unknown;
    }
    out.clear();
    while (!v.empty()) {
        char16_t c = v.front();
        v.remove_prefix(1);
        if (c == u'"') {
            return Reading::Read;
        }
        if (c == u'\\') {
            if (v.empty()) {
                return Reading::Malformed;
            }
            if (v.front() != u'\\' && v.front() != u'"') {
                return Reading::Unknown;
            }
            c = v.front();
            v.remove_prefix(1);
        }
        out.push_back(c);
    }
    return Reading::Malformed;
}

// Exactly `digits` hex digits, or between one and `digits` when not exact.
std::optional<std::uint32_t> TakeHexNumber(View& v, std::size_t digits, bool exact) {
    std::uint32_t number = 0;
    std::size_t taken = 0;
    while (taken < digits && !v.empty() && HexDigit(v.front()) >= 0) {
        number = (number << 4) | static_cast<std::uint32_t>(HexDigit(v.front()));
        v.remove_prefix(1);
        ++taken;
    }
    if (taken == 0 || (exact && taken != digits) || (!v.empty() && HexDigit(v.front()) >= 0)) {
        return std::nullopt;
    }
    return number;
}

// A comma-separated list of two-digit bytes; a list that ends on a comma was cut off.
bool TakeBytes(View v, std::string& bytes) {
    bytes.clear();
    v = TrimLeft(v);
    while (!v.empty()) {
        const std::optional<std::uint32_t> byte = TakeHexNumber(v, 2, true);
        if (!byte) {
            return false;
        }
        bytes.push_back(static_cast<char>(*byte));
        v = TrimLeft(v);
        if (v.empty()) {
            return true;
        }
        if (!TakeChar(v, u',')) {
            return false;
        }
        v = TrimLeft(v);
        if (v.empty()) {
            return false;
        }
    }
    return true;
}

// The name part and the '=' of a value line.
bool TakeValueName(View& v, std::u16string& name) {
    v = TrimLeft(v);
    if (TakeChar(v, u'@')) {
        name.clear();
    } else if (TakeQuoted(v, name) != Reading::Read) {
        return false;
    }
    v = TrimLeft(v);
    if (!TakeChar(v, u'=')) {
        return false;
    }
    v = TrimLeft(v);
    return true;
}

// Only hex data may go on over several lines.
bool StartsHexValue(View v) {
    std::u16string name;
    return TakeValueName(v, name) && TakePrefixNoCase(v, "hex");
}

struct ParsedValue {
    std::string name;
    RegistryValue value;
};

Reading ParseValue(const HiveText& hive, View v, ParsedValue& parsed) {
    std::u16string units;
    if (!TakeValueName(v, units)) {
        return Reading::Unknown;
    }
    parsed.name = FromUnits(hive, units);
    if (!v.empty() && v.front() == u'"') {
        const Reading quoted = TakeQuoted(v, units);
        if (quoted != Reading::Read) {
            return quoted;
        }
        if (!TrimRight(v).empty()) {
            return Reading::Unknown;
        }
        parsed.value = {RegSz, FromUnits(hive, units) + '\0'};
        return Reading::Read;
    }
    if (TakePrefixNoCase(v, "dword:")) {
        // Eight digits exactly: fewer is a number cut off, and would read as a smaller one.
        const std::optional<std::uint32_t> number = TakeHexNumber(v, 8, true);
        if (!number || !TrimRight(v).empty()) {
            return Reading::Malformed;
        }
        parsed.value = {RegDword, DwordBytes(*number)};
        return Reading::Read;
    }
    if (!TakePrefixNoCase(v, "hex")) {
        return Reading::Unknown;
    }
    std::uint32_t type = RegBinary;
    if (TakeChar(v, u'(')) {
        const std::optional<std::uint32_t> number = TakeHexNumber(v, 8, false);
        if (!number || !TakeChar(v, u')')) {
            return Reading::Malformed;
        }
        type = *number;
    } else if (v.empty() || v.front() != u':') {
        return Reading::Unknown;
    }
    std::string bytes;
    if (!TakeChar(v, u':') || !TakeBytes(v, bytes)) {
        return Reading::Malformed;
    }
    // A Unicode export holds string types as UTF-16; an ANSI reader sees them converted.
    if (hive.unicodeData && IsStringType(type)) {
        bytes = Utf16LeToWindows1252(bytes);
    }
    parsed.value = {type, std::move(bytes)};
    return Reading::Read;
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

bool IsKeyOrSubkey(std::string_view candidate, std::string_view key) {
    if (candidate.size() < key.size() ||
        !RegistryNameLess::Equal(candidate.substr(0, key.size()), key)) {
        return false;
    }
    return candidate.size() == key.size() || candidate[key.size()] == '\\';
}

// A line's text as units, widened into `buffer` for an ANSI file.
View Units(const HiveText& hive, const HiveLine& line, std::u16string& buffer) {
    if (line.own) {
        return hive.ownTexts[line.begin];
    }
    if (hive.unicodeText) {
        return View(hive.wideUnits).substr(line.begin, line.length);
    }
    buffer.resize(line.length);
    for (std::size_t i = 0; i < line.length; ++i) {
        buffer[i] = static_cast<unsigned char>(hive.ansiUnits[line.begin + i]);
    }
    return buffer;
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

bool ParseValueLine(const HiveText& hive, const HiveLine& line, ParsedValue& parsed,
                    std::u16string& buffer) {
    return ParseValue(hive, JoinedContent(Units(hive, line, buffer)), parsed) == Reading::Read;
}

// Whether a section names the key (or, when subkeys count, one of its subkeys), compared unit by
// unit so that a scan of a large hive makes no strings.
bool SectionNames(const HiveText& hive, const HiveLine& section, std::string_view key, bool subkeys,
                  std::u16string& buffer) {
    if (!hive.unicodeText && !section.own) {
        // The common case, straight on the file's bytes: most sections differ within a few.
        std::string_view bytes =
            std::string_view(hive.ansiUnits).substr(section.begin, section.length);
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
    if (hive.unicodeText) {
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

// Calls visit(index, line) for the Section and Value lines of the key.
template <typename Visit>
void ForEachLineOfKey(const HiveText& hive, std::string_view key, const Visit& visit) {
    const bool known = hive.lastKey && hive.lastKey->lineCount == hive.lines.size() &&
                       RegistryNameLess::Equal(hive.lastKey->key, key);
    if (!known) {
        HiveText::KeyLines found{std::string(key), hive.lines.size(), {}};
        std::u16string buffer;
        bool inKey = false;
        for (std::size_t i = 0; i < hive.lines.size(); ++i) {
            const HiveLine& line = hive.lines[i];
            if (line.kind == HiveLine::Kind::Section) {
                inKey = SectionNames(hive, line, key, false, buffer);
            }
            if (inKey &&
                (line.kind == HiveLine::Kind::Section || line.kind == HiveLine::Kind::Value)) {
                found.lines.push_back(i);
            }
        }
        hive.lastKey = std::move(found);
    }
    for (const std::size_t i : hive.lastKey->lines) {
        visit(i, hive.lines[i]);
    }
}

bool EndsWithLineEnd(const HiveText& hive, const HiveLine& line) {
    std::u16string buffer;
    return EndsLine(Units(hive, line, buffer));
}

bool IsBlankLine(const HiveText& hive, const HiveLine& line) {
    std::u16string buffer;
    for (const char16_t c : Units(hive, line, buffer)) {
        if (!IsBlank(c) && c != u'\r' && c != u'\n') {
            return false;
        }
    }
    return true;
}

// Regedit's old end-of-file mark.
constexpr char16_t kEndOfFile = 0x1A;

bool IsEndMark(const HiveText& hive, const HiveLine& line) {
    std::u16string buffer;
    const View units = Units(hive, line, buffer);
    return units.size() == 1 && units.front() == kEndOfFile;
}

HiveLine OwnLine(HiveText& hive, HiveLine::Kind kind, std::u16string text) {
    hive.ownTexts.push_back(std::move(text));
    return {hive.ownTexts.size() - 1, 0, kind, true};
}

void Rewrite(HiveText& hive, HiveLine& line, std::u16string text) {
    line = OwnLine(hive, line.kind, std::move(text));
}

void EndLine(HiveText& hive, HiveLine& line) {
    if (!EndsWithLineEnd(hive, line)) {
        std::u16string buffer;
        std::u16string text(Units(hive, line, buffer));
        Rewrite(hive, line, text + std::u16string(kLineEnd));
    }
}

// Where lines go at the end of the file: before an end-of-file mark, if it has one.
std::size_t EndOfLines(const HiveText& hive) {
    return !hive.lines.empty() && IsEndMark(hive, hive.lines.back()) ? hive.lines.size() - 1
                                                                     : hive.lines.size();
}

// A UTF-8 byte-order mark before the header, as some editors save it.
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

bool IsHeader(View trimmed, bool first, bool& unicodeData) {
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
        unicodeData = false;
        return true;
    }
    rest = trimmed;
    if (TakePrefixNoCase(rest, "windows registry editor version 5.00") && rest.empty()) {
        unicodeData = true;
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

template <typename Unit>
void ParseLines(HiveText& hive, std::basic_string_view<Unit> units) {
    std::size_t ends = 0;
    for (const Unit c : units) {
        ends += c == Unit('\n') || c == Unit('\r');
    }
    hive.lines.reserve(ends + 2);
    // A trailing end-of-file mark is a line of its own, to be kept last.
    const bool endMark = !units.empty() && units.back() == Unit(kEndOfFile);
    if (endMark) {
        units.remove_suffix(1);
    }
    bool inSection = false; // values now belong to a section
    bool headerSeen = false;
    bool blankSoFar = true; // nothing but blank lines yet
    std::u16string buffer;
    std::u16string joined;
    ParsedValue parsed;
    std::size_t at = 0;
    std::size_t end = 0;
    std::size_t next = 0;
    while (NextLine(units, at, end, next)) {
        HiveLine line;
        line.begin = at;
        bool cutOff = next == end;
        bool unfinished = false; // a continuation that never came
        View text = Widened(units, at, end, buffer);
        if (StartsHexValue(text)) {
            joined = text;
            while (!TrimRight(joined).empty() && TrimRight(joined).back() == u'\\') {
                joined = std::u16string(TrimRight(joined));
                joined.pop_back();
                const std::size_t start = next;
                if (!NextLine(units, start, end, next)) {
                    unfinished = true;
                    break;
                }
                joined += Widened(units, start, end, buffer);
                cutOff = next == end;
            }
            text = joined;
        }
        line.length = static_cast<std::uint32_t>(next - line.begin);
        at = next;

        bool junk = false;
        for (const char16_t c : text) {
            junk = junk || IsJunk(c);
        }
        const View trimmed = TrimRight(TrimLeft(text));
        if (junk || unfinished) {
            hive.damaged = true;
        } else if (!headerSeen && blankSoFar &&
                   IsHeader(trimmed, hive.lines.empty(), hive.unicodeData)) {
            line.kind = HiveLine::Kind::Header;
            headerSeen = true;
        } else if (!trimmed.empty() && trimmed.front() == u'[') {
            inSection = false;
            if (trimmed.size() > 2 && trimmed.back() == u']' && trimmed[1] != u'-') {
                line.kind = HiveLine::Kind::Section;
                inSection = true;
            }
        } else if (inSection && !trimmed.empty() && trimmed.front() != u';') {
            const Reading reading = ParseValue(hive, text, parsed);
            if (reading == Reading::Read) {
                line.kind = HiveLine::Kind::Value;
            } else if (reading == Reading::Malformed) {
                hive.damaged = true;
            }
        }
        if (!headerSeen && !trimmed.empty()) {
            hive.damaged = true; // not a registry export at all
        }
        blankSoFar = blankSoFar && trimmed.empty();
        if (cutOff && line.kind == HiveLine::Kind::Other && !trimmed.empty() &&
            trimmed.front() != u';') {
            hive.damaged = true;
        }
        hive.lines.push_back(line);
    }
    if (endMark) {
        hive.lines.push_back({units.size(), 1, HiveLine::Kind::Other, false});
    }
}

} // namespace

HiveText ParseHive(std::string_view file) {
    HiveText hive;
    if (file.size() >= 2 && static_cast<unsigned char>(file[0]) == 0xFF &&
        static_cast<unsigned char>(file[1]) == 0xFE) {
        hive.unicodeText = true;
        if (file.size() % 2 != 0) {
            hive.damaged = true;
        }
        hive.wideUnits.reserve(file.size() / 2);
        for (std::size_t i = 2; i + 1 < file.size(); i += 2) {
            hive.wideUnits.push_back(
                static_cast<char16_t>(static_cast<unsigned char>(file[i]) |
                                      (static_cast<unsigned char>(file[i + 1]) << 8)));
        }
        ParseLines(hive, std::u16string_view(hive.wideUnits));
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
    hive.ansiUnits = std::move(file);
    ParseLines(hive, std::string_view(hive.ansiUnits));
    return hive;
}

bool WriteHive(const HiveText& hive, const std::function<bool(std::string_view)>& sink) {
    std::string pending; // bytes made here, handed on in pieces of about this size
    constexpr std::size_t kPiece = 1 << 16;
    const auto flush = [&] {
        const bool handed = pending.empty() || sink(pending);
        pending.clear();
        return handed;
    };
    if (hive.unicodeText) {
        pending = "\xFF\xFE";
    }
    // Runs of untouched lines of an ANSI file go out straight from its text.
    std::size_t runBegin = 0;
    std::size_t runEnd = 0;
    const auto flushRun = [&] {
        const bool handed =
            runEnd == runBegin ||
            sink(std::string_view(hive.ansiUnits).substr(runBegin, runEnd - runBegin));
        runBegin = runEnd = 0;
        return handed;
    };
    for (const HiveLine& line : hive.lines) {
        if (!line.own && !hive.unicodeText) {
            if (runEnd != runBegin && runEnd == line.begin) {
                runEnd += line.length;
                continue;
            }
            if (!flushRun() || !flush()) {
                return false;
            }
            runBegin = line.begin;
            runEnd = line.begin + line.length;
            continue;
        }
        if (!flushRun()) {
            return false;
        }
        const View units = line.own ? View(hive.ownTexts[line.begin])
                                    : View(hive.wideUnits).substr(line.begin, line.length);
        for (const char16_t c : units) {
            pending.push_back(static_cast<char>(c & 0xFF));
            if (hive.unicodeText) {
                pending.push_back(static_cast<char>(c >> 8));
            }
        }
        if (pending.size() >= kPiece && !flush()) {
            return false;
        }
    }
    return flushRun() && flush();
}

std::string WriteHive(const HiveText& hive) {
    std::string out;
    WriteHive(hive, [&](std::string_view piece) {
        out += piece;
        return true;
    });
    return out;
}

HiveText NewHive() {
    HiveText hive;
    hive.lines.push_back(
        OwnLine(hive, HiveLine::Kind::Header, Widen(kAnsiHeader) + std::u16string(kLineEnd)));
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
    std::string lineKey;
    for (const HiveLine& line : hive.lines) {
        if (line.kind == HiveLine::Kind::Section) {
            lineKey = KeyOf(hive, line, buffer);
        } else if (line.kind != HiveLine::Kind::Value) {
            continue;
        }
        auto key = keys.begin();
        while (key != keys.end() && !RegistryNameLess::Equal(key->key, lineKey)) {
            ++key;
        }
        if (key == keys.end()) {
            key = keys.insert(keys.end(), HiveKeyValues{std::string(lineKey), {}});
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

void AddKey(HiveText& hive, std::string_view key) {
    bool present = false;
    ForEachLineOfKey(hive, key, [&](std::size_t, const HiveLine&) { present = true; });
    if (present) {
        return;
    }
    std::size_t at = EndOfLines(hive);
    if (at > 0) {
        EndLine(hive, hive.lines[at - 1]);
    }
    std::vector<HiveLine> added;
    // Sections stand apart by a blank line, as regedit writes them.
    if (at > 0 && !IsBlankLine(hive, hive.lines[at - 1])) {
        added.push_back(OwnLine(hive, HiveLine::Kind::Other, std::u16string(kLineEnd)));
    }
    added.push_back(OwnLine(hive, HiveLine::Kind::Section,
                            u"[" + ToUnits(hive, key) + u"]" + std::u16string(kLineEnd)));
    hive.lines.insert(hive.lines.begin() + static_cast<std::ptrdiff_t>(at), added.begin(),
                      added.end());
}

void SetValue(HiveText& hive, std::string_view key, std::string_view name,
              const RegistryValue& value) {
    std::optional<std::size_t> existing;
    std::optional<std::size_t> sectionEnd;
    std::string existingName;
    std::u16string buffer;
    ParsedValue parsed;
    ForEachLineOfKey(hive, key, [&](std::size_t i, const HiveLine& line) {
        sectionEnd = i;
        if (line.kind == HiveLine::Kind::Value && ParseValueLine(hive, line, parsed, buffer) &&
            RegistryNameLess::Equal(parsed.name, name)) {
            existing = i;
            existingName = parsed.name;
        }
    });
    if (existing) {
        // The registry keeps a value's name as first written.
        Rewrite(hive, hive.lines[*existing], FormatValue(hive, existingName, value));
        return;
    }
    if (!sectionEnd) {
        AddKey(hive, key);
        sectionEnd = EndOfLines(hive) - 1;
    }
    EndLine(hive, hive.lines[*sectionEnd]);
    const HiveLine line = OwnLine(hive, HiveLine::Kind::Value, FormatValue(hive, name, value));
    hive.lines.insert(hive.lines.begin() + static_cast<std::ptrdiff_t>(*sectionEnd + 1), line);
}

} // namespace quorvin::hive
