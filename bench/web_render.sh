#!/usr/bin/env bash
# The web page's Render WAV of a long roll (bench/web_render.js): its time and what it leaves in the
# page's memory, on the page bench/web_site.sh builds.
# Usage: bench/web_render.sh [MINUTES]     (default 38: the roll's length)
set -euo pipefail
cd "$(dirname "$0")/.."
bench/web_site.sh
exec env NODE_PATH="${NODE_PATH:-/usr/share/nodejs}" node bench/web_render.js build-wasm/site "${1:-38}"
