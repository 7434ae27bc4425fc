#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The window under a real window manager, driven by real X key events: started with a file
# argument, the job started by Return, the window's title says when it is done, and the file
# is under the cap. Usage: x11_keyboard_job_check.sh PROGRAM FFMPEG (run under xvfb-run)
set -euo pipefail
program=$1 ffmpeg=$2

work=$(mktemp -d)
trap 'kill "${app:-}" "${wm:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/config/Varnesso"
printf '[cap]\npreset=\nsize=100\nunit=kB\n' >"$work/config/Varnesso/QuorvinFit.conf"
"$ffmpeg" -nostdin -loglevel error -f lavfi -i testsrc2=size=320x240:rate=25:duration=2 \
  -f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 -c:v ffv1 -c:a flac -t 2 \
  "$work/clip.mkv"

. "$(dirname "$0")/../../testing/window-manager.sh"
start_window_manager

LANGUAGE=en LC_ALL=C.UTF-8 XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=xcb \
  "$program" "$work/clip.mkv" &
app=$!
window=
for _ in $(seq 100); do
  window=$(xdotool search --onlyvisible --name '^Quorvin Fit' 2>/dev/null | head -1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "FAIL: no window appeared"; exit 1; }
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
sleep 1 # the probe of the file
xdotool key --clearmodifiers Return

title=
for _ in $(seq 600); do
  title=$(xdotool getwindowname "$window" 2>/dev/null || true)
  [[ $title == "Quorvin Fit – 1 file done" || $title == *"failed"* ]] && break
  sleep 0.1
done
echo "title: $title"
[[ $title == "Quorvin Fit – 1 file done" ]] || { echo "FAIL: the row did not finish"; exit 1; }
size=$(stat -c %s "$work/clip-100kB.mp4")
echo "clip-100kB.mp4: $size B of a 100000 B cap"
[ "$size" -le 100000 ] || { echo "FAIL: over the cap"; exit 1; }
echo "PASS: started by Return, done, under the cap"
