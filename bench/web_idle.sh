#!/usr/bin/env bash
# The web page's CPU while it waits for a key and while a roll plays over and over, and the lead and
# underruns of its sound meanwhile (bench/web_idle.js), on the page bench/web_site.sh builds.
# Usage: [VELMARO_LOAD=N] bench/web_idle.sh [SECONDS [PLAY_SECONDS]]
#   (default 10 s for each idle stretch and 60 s of playing; N busy processes beside the playing)
set -euo pipefail
cd "$(dirname "$0")/.."
bench/web_site.sh
exec env NODE_PATH="${NODE_PATH:-/usr/share/nodejs}" node bench/web_idle.js build-wasm/site "${1:-10}" '' "${2:-60}"
