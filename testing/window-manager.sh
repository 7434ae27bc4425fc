# SPDX-License-Identifier: MIT
# Sourced by the X11 checks and screenshots: starts openbox on $DISPLAY, its pid in $wm for the
# caller's trap, and returns once it manages the screen, so the first window is framed.
start_window_manager() {
  openbox --sm-disable >/dev/null 2>&1 &
  wm=$!
  for _ in $(seq 50); do
    [[ $(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null || true) == *"window id"* ]] && return 0
    sleep 0.1
  done
}
