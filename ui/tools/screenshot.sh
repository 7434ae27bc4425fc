#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Takes the picture of the real program's window, run with a worked example in its stored
# settings. Run it on an X server of its own (make screenshot uses xvfb-run).
# Usage: screenshot.sh PROGRAM English|Italiano OUTPUT.png
set -euo pipefail
program=$1 language=$2 output=$3

config=$(mktemp -d)
trap 'kill "${app:-}" 2>/dev/null || true; rm -rf "$config"' EXIT
mkdir -p "$config/Varnesso"
printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\software\\Varnesso\\Quorvin]\r\n"WndPosX"=dword:00000000\r\n"WndPosY"=dword:00000000\r\n"Durata"=dword:0000005a\r\n"Audio"="128"\r\n"Dimensione"=dword:000002bc\r\n"Modalita"=dword:00000008\r\n"Lingua"="%s"\r\n' \
  "$language" >"$config/Varnesso/Quorvin.reg"

XDG_CONFIG_HOME=$config QT_QPA_PLATFORM=xcb "$program" &
app=$!
# The title names the program only once the stored language has been applied.
for _ in $(seq 100); do
  window=$(xwininfo -root -tree 2>/dev/null | awk '/"Quorvin - / { print $1; exit }')
  [ -n "$window" ] && break
  kill -0 "$app" 2>/dev/null || { echo "the program ended before showing its window" >&2; exit 1; }
  sleep 0.1
done
[ -n "$window" ] || { echo "no window appeared" >&2; exit 1; }
sleep 0.5 # let it paint
import -window "$window" "$output"
