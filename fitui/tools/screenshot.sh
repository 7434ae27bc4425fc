#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Takes the picture of Quorvin Fit with a queue: one file done, one encoding, one that cannot be
# encoded. Run it on an X server of its own (make screenshot uses xvfb-run).
# Usage: screenshot.sh PROGRAM en|it OUTPUT.png [dark]
# With dark, the desktop's palette is a dark one, given as a KDE desktop gives it (kdeglobals),
# which Qt follows with no plugin.
set -euo pipefail
program=$1 language=$2 output=$3 scheme=${4:-light}

work=$(mktemp -d)
trap 'kill "${app:-}" "${wm:-}" 2>/dev/null || true; wait; rm -rf "$work"' EXIT
mkdir -p "$work/config/Varnesso" "$work/videos"
printf '[General]\nlanguage=%s\njobs=1\n[cap]\npreset=\nsize=300\nunit=kB\n' "$language" \
  >"$work/config/Varnesso/QuorvinFit.conf"
desktop=()
if [ "$scheme" = dark ]; then
  desktop=(XDG_CURRENT_DESKTOP=KDE KDE_SESSION_VERSION=5)
  cat >"$work/config/kdeglobals" <<'EOF'
[Colors:Button]
BackgroundNormal=49,54,59
ForegroundNormal=239,240,241
[Colors:Selection]
BackgroundNormal=61,174,233
ForegroundNormal=252,252,252
[Colors:Tooltip]
BackgroundNormal=49,54,59
ForegroundNormal=239,240,241
[Colors:View]
BackgroundNormal=27,30,32
BackgroundAlternate=35,38,41
ForegroundNormal=239,240,241
ForegroundInactive=161,169,177
[Colors:Window]
BackgroundNormal=42,46,50
ForegroundNormal=239,240,241
ForegroundInactive=161,169,177
EOF
fi
clip() {
  ffmpeg -nostdin -loglevel error -f lavfi -i "$1" -f lavfi \
    -i "sine=frequency=440:sample_rate=48000:duration=$2" -c:v ffv1 -c:a flac -t "$2" "$3"
}
clip testsrc2=size=320x240:rate=25 2 "$work/videos/holiday.mkv"
clip "nullsrc=size=640x360:rate=30,geq=lum='random(1)*255':cb=128:cr=128" 30 \
  "$work/videos/talk.mkv"
ffmpeg -nostdin -loglevel error -f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 \
  -c:a flac "$work/videos/song.mka"

. "$(dirname "$0")/../../testing/window-manager.sh"
start_window_manager
env "${desktop[@]}" XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=xcb "$program" "$work/videos/holiday.mkv" \
  "$work/videos/talk.mkv" "$work/videos/song.mka" &
app=$!
window=
for _ in $(seq 100); do
  window=$(xdotool search --onlyvisible --name '^Quorvin Fit' 2>/dev/null | head -1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "no window appeared" >&2; exit 1; }
xdotool windowactivate --sync "$window" 2>/dev/null || true
sleep 1.5 # the probes
xdotool key --clearmodifiers Return
for _ in $(seq 600); do
  [ -f "$work/videos/holiday-300kB.mp4" ] && break
  sleep 0.1
done
sleep 3 # into the second file's first pass
import -window "$window" -frame "$output"
