#!/usr/bin/env bash
# Takes the picture of the start-up screen in a terminal for the documentation: velmaro in an
# xterm of 80x25 on an X server of its own (Xvfb), with DejaVu Sans Mono:
# scripts/terminal-screenshot.sh [OUT.png]   (default docs/startup-screen.png)
# Installs what it needs (scripts/packages-docs.txt) and builds velmaro when needed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$top/docs/startup-screen.png}
"$top/scripts/install-packages.sh" "$top/build.log" "$top/scripts/packages-docs.txt"
[[ -x "$top/build/velmaro" ]] || "$top/scripts/setup.sh" default

work=$(mktemp -d)
exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$work/display")"

(cd "$work" && exec xterm -geometry 80x25 -fa 'DejaVu Sans Mono' -fs 13 -bg black -fg grey80 -b 8 \
    -title velmaro-shot -e "$top/build/velmaro" --audio none) &
term=$!
window=$(timeout 30 xdotool search --sync --name '^velmaro-shot$' | head -1)
sleep 4  # the notice scrolls in
import -window "$window" "$out"
xdotool windowfocus --sync "$window" key --delay 60 ctrl+c y
wait $term
echo "wrote $out"
