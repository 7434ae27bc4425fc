// SPDX-License-Identifier: MIT
#pragma once

namespace quorvin::fitui {

class FitWindow;

// What the program sets on its application before the window is made: its names, its version,
// its icon. The window's start-up benchmark runs it too, so it measures the program's start.
void PrepareApplication();

// SIGTERM, SIGINT and SIGHUP (a logout, kill, a closed terminal) close the window as if the user
// had agreed to stop: the encodes are cancelled and waited for, so no unfinished file is left,
// and the program ends.
void CloseOnStopSignals(FitWindow& window);

} // namespace quorvin::fitui
