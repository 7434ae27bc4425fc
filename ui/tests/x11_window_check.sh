#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The real program on an X server of its own: its window carries the icon, and its class is the
# one the desktop entry names, so task bars show the program's icon for it.
# Usage: x11_window_check.sh PROGRAM DESKTOP_ENTRY (run under xvfb-run)
set -euo pipefail
program=$1 entry=$2

config=$(mktemp -d)
trap 'kill "${app:-}" 2>/dev/null || true; rm -rf "$config"' EXIT
XDG_CONFIG_HOME=$config QT_QPA_PLATFORM=xcb "$program" &
app=$!
window=
for _ in $(seq 300); do
  window=$(xwininfo -root -tree 2>/dev/null | awk '/"Quorvin - / { print $1; exit }')
  [ -n "$window" ] && break
  kill -0 "$app" 2>/dev/null || { echo "FAIL: the program ended before showing its window"; exit 1; }
  sleep 0.1
done
[ -n "$window" ] || { echo "FAIL: no window appeared"; exit 1; }

wanted=$(sed -n 's/^StartupWMClass=//p' "$entry")
class=$(xprop -id "$window" WM_CLASS | sed -n 's/.*", "\(.*\)"$/\1/p')
[ -n "$wanted" ] || { echo "FAIL: the desktop entry names no StartupWMClass"; exit 1; }
[ "$class" = "$wanted" ] || { echo "FAIL: window class '$class', desktop entry '$wanted'"; exit 1; }
icon=$(xprop -id "$window" _NET_WM_ICON)
[[ $icon == *"Icon (32 x 32)"* ]] || { echo "FAIL: the window has no 32 x 32 icon (_NET_WM_ICON)"; exit 1; }
echo "PASS: class $class, icon set"
