// SPDX-License-Identifier: MIT
#pragma once

namespace quorvin::fitui {

// What the program sets on its application before the window is made: its names, its version,
// its icon. The window's start-up benchmark runs it too, so it measures the program's start.
void PrepareApplication();

} // namespace quorvin::fitui
