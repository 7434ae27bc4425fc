// SPDX-License-Identifier: MIT
#include "languages.h"

#include <quorvin/version.h>

namespace quorvin {

std::string VersionLine(const LanguageTable& table) {
    std::string line(table.version_word);
    line += ' ';
    line += kVersion;
    line += " - ";
    line += kContactAddress;
    return line;
}

std::string_view SpokenCaption(std::string_view caption) {
    if (caption.ends_with(':')) {
        caption.remove_suffix(1);
    }
    return caption;
}

} // namespace quorvin
