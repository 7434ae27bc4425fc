#pragma once

#include <QIcon>

namespace quorvin {

// The program's icon, drawn from the SVG compiled into it at the sizes task bars and window
// lists ask for. Drawn by Qt's SVG library directly, so no image or icon plugin is loaded.
QIcon ProgramIcon();

} // namespace quorvin
