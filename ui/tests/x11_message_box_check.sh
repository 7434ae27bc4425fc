#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The settings store's message box under a real window manager: its frame, title bar included,
# is centred on the screen. A stored value of the wrong type makes the load show it.
# Usage: x11_message_box_check.sh PROGRAM (run under xvfb-run with a 640x480 screen)
set -euo pipefail
program=$1

config=$(mktemp -d)
trap 'kill "${app:-}" "${wm:-}" 2>/dev/null || true; rm -rf "$config"' EXIT
mkdir -p "$config/Varnesso"
printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\software\\Varnesso\\Quorvin]\r\n"WndPosX"="12"\r\n' \
  >"$config/Varnesso/Quorvin.reg"

. "$(dirname "$0")/../../testing/window-manager.sh"
start_window_manager

XDG_CONFIG_HOME=$config QT_QPA_PLATFORM=xcb "$program" &
app=$!
box=
# The box is the window so named that the window manager has framed (Qt's group leader, also
# so named, is never mapped).
for _ in $(seq 300); do
  for candidate in $(xdotool search --name '^Quorvin$' 2>/dev/null || true); do
    extents=$(xprop -id "$candidate" _NET_FRAME_EXTENTS 2>/dev/null || true)
    if [[ $extents == *=* ]]; then
      box=$candidate
    fi
  done
  [ -n "$box" ] && break
  sleep 0.1
done
[ -n "$box" ] || { echo "FAIL: no message box with a window manager's frame appeared"; exit 1; }
sleep 0.3 # let the window manager finish placing it

read -r left right top bottom < <(xprop -id "$box" _NET_FRAME_EXTENTS |
  sed 's/.*= //; s/,//g')
info=$(xwininfo -id "$box")
X=$(awk '/Absolute upper-left X/ { print $4 }' <<<"$info")
Y=$(awk '/Absolute upper-left Y/ { print $4 }' <<<"$info")
WIDTH=$(awk '/Width:/ { print $2 }' <<<"$info")
HEIGHT=$(awk '/Height:/ { print $2 }' <<<"$info")
screen=$(xdpyinfo | awk '/dimensions:/ { print $2 }')
width=${screen%x*} height=${screen#*x}
# The client's corner, less the frame, is the frame's corner.
frame_x=$((X - left)) frame_y=$((Y - top))
frame_w=$((WIDTH + left + right)) frame_h=$((HEIGHT + top + bottom))
off_x=$((frame_x + frame_w / 2 - width / 2)) off_y=$((frame_y + frame_h / 2 - height / 2))
echo "frame ${frame_w}x${frame_h} at ${frame_x},${frame_y}; off the centre by ${off_x},${off_y}"
if [ "${off_x#-}" -gt 2 ] || [ "${off_y#-}" -gt 2 ]; then
  echo "FAIL: the message box's frame is not centred"
  exit 1
fi
echo "PASS: the message box's frame is centred"
