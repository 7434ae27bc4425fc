#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The real program under a real window manager, driven by real keys and clicks:
# - its title bar asks for no close, minimise or maximise function (Motif hints) and is not
#   resizable, so the manager offers neither maximise nor resize (openbox keeps Close and
#   Minimize on every normal window whatever a program asks, so those two are not checked here);
# - typing at start replaces the stored running time, since the field opens with its text
#   selected; Exit then saves what was typed.
# Usage: x11_title_bar_and_keys_check.sh PROGRAM (run under xvfb-run)
set -euo pipefail
program=$1

config=$(mktemp -d)
trap 'kill "${app:-}" "${wm:-}" 2>/dev/null || true; rm -rf "$config"' EXIT
mkdir -p "$config/Varnesso"
reg=$config/Varnesso/Quorvin.reg
printf '%s\r\n' REGEDIT4 '' '[HKEY_CURRENT_USER\software\Varnesso\Quorvin]' \
  '"WndPosX"=dword:00000028' '"WndPosY"=dword:0000001e' '"Durata"=dword:0000005a' \
  '"Audio"="128"' '"Dimensione"=dword:000002bc' '"Modalita"=dword:00000008' \
  '"Lingua"="English"' '' >"$reg"

. "$(dirname "$0")/../../testing/window-manager.sh"
start_window_manager

XDG_CONFIG_HOME=$config QT_QPA_PLATFORM=xcb "$program" &
app=$!
window=
for _ in $(seq 300); do
  window=$(xdotool search --name '^Quorvin - ' 2>/dev/null | head -n 1 || true)
  if [ -n "$window" ] && [[ $(xprop -id "$window" _NET_WM_ALLOWED_ACTIONS 2>/dev/null) == *=* ]]; then
    break
  fi
  kill -0 "$app" 2>/dev/null || { echo "FAIL: the program ended before showing its window"; exit 1; }
  window=
  sleep 0.1
done
[ -n "$window" ] || { echo "FAIL: no framed window appeared"; exit 1; }

# flags, functions, decorations: functions, when given, must not hold ALL (1), MINIMIZE (8),
# MAXIMIZE (16) or CLOSE (32); decorations, when given, no ALL, MENU (16), MINIMIZE (32) or
# MAXIMIZE (64).
read -r flags functions decorations _ < <(xprop -id "$window" _MOTIF_WM_HINTS |
  sed -n 's/.*= //p' | tr -d ,)
[ -n "${flags:-}" ] || { echo "FAIL: the window sets no Motif hints"; exit 1; }
if (( flags & 1 )) && (( functions & (1 | 8 | 16 | 32) )); then
  echo "FAIL: the Motif functions $functions allow closing, minimising or maximising"; exit 1
fi
if (( flags & 2 )) && (( decorations & (1 | 16 | 32 | 64) )); then
  echo "FAIL: the Motif decorations $decorations ask for a menu or buttons"; exit 1
fi
(( flags & 3 )) || { echo "FAIL: the Motif hints say nothing of functions or decorations"; exit 1; }
allowed=$(xprop -id "$window" _NET_WM_ALLOWED_ACTIONS)
for action in _NET_WM_ACTION_MAXIMIZE_HORZ _NET_WM_ACTION_MAXIMIZE_VERT _NET_WM_ACTION_RESIZE; do
  [[ $allowed != *"$action"* ]] || { echo "FAIL: the window manager allows $action"; exit 1; }
done
echo "PASS: Motif hints $flags, $functions, ${decorations:-}; no maximise or resize allowed"

# The keys go to the window that has the focus, as a user's do.
xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
sleep 0.3
xdotool type --delay 50 120
# Exit, in the window's own coordinates.
xdotool mousemove --window "$window" 176 250 click 1
for _ in $(seq 100); do
  kill -0 "$app" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$app" 2>/dev/null; then echo "FAIL: Exit did not end the program"; exit 1; fi
app=
durata=$(tr -d '\r' <"$reg" | sed -n 's/^"Durata"=dword://p')
[ "$durata" = 00000078 ] || { echo "FAIL: the stored running time is dword:$durata, not 120"; exit 1; }
echo "PASS: typing 120 at start replaced the stored 90"
