#!/usr/bin/env bash
# Installs the built package with apt, starts both programs from their installed paths (the
# window under Xvfb), then removes the package again.
set -euo pipefail
deb=$(ls "${1:?folder holding the .deb}"/quorvin_*.deb | head -n 1)
sudo=$([ "$(id -u)" = 0 ] || echo sudo)

work=$(mktemp -d)
cleanup() {
  [ -n "${app:-}" ] && kill "$app" 2>/dev/null || true
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get remove -y -q quorvin >/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$(realpath "$deb")"

figures=$(/usr/bin/quorvin-calc --length 90)
[ "$figures" = $'953464 bps\n953 kbps' ] || { echo "quorvin-calc gave: $figures"; exit 1; }
echo "installed quorvin-calc: ok"

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 800x600x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
DISPLAY=$display QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$work/config" /usr/bin/quorvin \
  >"$work/app.log" 2>&1 &
app=$!
for _ in $(seq 100); do
  DISPLAY=$display xwininfo -root -tree 2>/dev/null | grep -q 'Quorvin' && break
  kill -0 "$app" 2>/dev/null || { cat "$work/app.log"; echo "the window ended early"; exit 1; }
  sleep 0.1
done
DISPLAY=$display xwininfo -root -tree | grep -q 'Quorvin' || { echo "no window appeared"; exit 1; }
echo "installed window: ok"
dpkg -L quorvin
