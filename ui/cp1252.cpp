// SPDX-License-Identifier: MIT
#include "cp1252.h"

namespace quorvin {

QString FromCp1252(std::string_view text) {
    return QString::fromStdU16String(FromWindows1252(text));
}

std::string ToCp1252(const QString& text) {
    return ToWindows1252(text.toStdU16String());
}

} // namespace quorvin
