#!/usr/bin/env bash
# Takes the picture of the window front-end's start-up screen for the documentation, on an X server
# of its own (Xvfb): scripts/window-screenshot.sh [OUT.png]   (default docs/window-screen.png)
# Needs xvfb, xdotool and imagemagick (scripts/packages.txt); builds velmaro when needed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$top/docs/window-screen.png}
[[ -x "$top/build/velmaro" ]] || "$top/scripts/setup.sh" default

work=$(mktemp -d)
exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$work/display")"

(cd "$work" && exec "$top/build/velmaro" --window --audio none) &
velmaro=$!
window=$(timeout 30 xdotool search --sync --name '^VELMARO$' | head -1)
sleep 4  # the notice scrolls in
import -window "$window" "$out"
xdotool key --delay 60 ctrl+c y
wait $velmaro
echo "wrote $out"
