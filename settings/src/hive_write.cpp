// SPDX-License-Identifier: MIT
// Why: a save changes one value and must leave every other byte of the file as it was; this is
// where lines are added or rewritten, in the file's own units, and where the file goes out
// again in pieces straight from its text.
#include "hive_read.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace quorvin::hive {
namespace {

constexpr std::string_view kAnsiHeader = "REGEDIT4";

bool EndsLine(View text) {
    return !text.empty() && (text.back() == u'\n' || text.back() == u'\r');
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

bool IsEndMark(const HiveText& hive, const HiveLine& line) {
    std::u16string buffer;
    const View units = Units(hive, line, buffer);
    return units.size() == 1 && units.front() == kEndOfFile;
}

HiveLine OwnLine(HiveText& hive, HiveLine::Kind kind, std::u16string text) {
    hive.own_texts.push_back(std::move(text));
    return {hive.own_texts.size() - 1, 0, kind, true};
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

} // namespace

bool WriteHive(const HiveText& hive, const std::function<bool(std::string_view)>& sink) {
    std::string pending; // bytes made here, handed on in pieces of about this size
    constexpr std::size_t kPiece = 1 << 16;
    const auto flush = [&] {
        const bool handed = pending.empty() || sink(pending);
        pending.clear();
        return handed;
    };
    if (hive.unicode_text) {
        pending = "\xFF\xFE";
    }
    // Runs of untouched lines of an ANSI file go out straight from its text.
    std::size_t run_begin = 0;
    std::size_t run_end = 0;
    const auto flush_run = [&] {
        const bool handed =
            run_end == run_begin ||
            sink(std::string_view(hive.ansi_units).substr(run_begin, run_end - run_begin));
        run_begin = run_end = 0;
        return handed;
    };
    for (const HiveLine& line : hive.lines) {
        if (!line.own && !hive.unicode_text) {
            if (run_end != run_begin && run_end == line.begin) {
                run_end += line.length;
                continue;
            }
            if (!flush_run() || !flush()) {
                return false;
            }
            run_begin = line.begin;
            run_end = line.begin + line.length;
            continue;
        }
        if (!flush_run()) {
            return false;
        }
        const View units = line.own ? View(hive.own_texts[line.begin])
                                    : View(hive.wide_units).substr(line.begin, line.length);
        for (const char16_t c : units) {
            pending.push_back(static_cast<char>(c & 0xFF));
            if (hive.unicode_text) {
                pending.push_back(static_cast<char>(c >> 8));
            }
        }
        if (pending.size() >= kPiece && !flush()) {
            return false;
        }
    }
    return flush_run() && flush();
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
    std::optional<std::size_t> section_end;
    std::string existing_name;
    std::u16string buffer;
    ParsedValue parsed;
    ForEachLineOfKey(hive, key, [&](std::size_t i, const HiveLine& line) {
        section_end = i;
        if (line.kind == HiveLine::Kind::Value && ParseValueLine(hive, line, parsed, buffer) &&
            RegistryNameLess::Equal(parsed.name, name)) {
            existing = i;
            existing_name = parsed.name;
        }
    });
    if (existing) {
        // The registry keeps a value's name as first written.
        Rewrite(hive, hive.lines[*existing], FormatValue(hive, existing_name, value));
        return;
    }
    if (!section_end) {
        AddKey(hive, key);
        section_end = EndOfLines(hive) - 1;
    }
    EndLine(hive, hive.lines[*section_end]);
    const HiveLine line = OwnLine(hive, HiveLine::Kind::Value, FormatValue(hive, name, value));
    hive.lines.insert(hive.lines.begin() + static_cast<std::ptrdiff_t>(*section_end + 1), line);
}

} // namespace quorvin::hive
