// SPDX-License-Identifier: MIT
#pragma once

#include <QIcon>

namespace quorvin {

// The program's icon, from the SVG compiled into it: drawn at build time at the sizes task bars
// and window lists ask for, so neither Qt's SVG library nor an image plugin loads at start.
QIcon ProgramIcon();

} // namespace quorvin
