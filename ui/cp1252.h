// SPDX-License-Identifier: MIT
#pragma once

#include <quorvin/calc/cp1252.h>

#include <QString>

#include <string>
#include <string_view>

// The code page's texts as the widgets hold them.
namespace quorvin {

QString FromCp1252(std::string_view text);
// A character that the code page cannot hold becomes '?', which no number field accepts.
std::string ToCp1252(const QString& text);

} // namespace quorvin
