#!/usr/bin/env bash
# The web page's CPU while it waits for a key (bench/web_idle.js): builds the page into build-wasm/
# as scripts/serve.sh does and drives Debian's Chromium as the web page's test does (tests/web/browser.js).
# Usage: bench/web_idle.sh [SECONDS]     (default 10 s for each of the two idle stretches)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
[[ -f build-wasm/CMakeCache.txt ]] || cmake --preset wasm >/dev/null
cmake --build --preset wasm -j "$(nproc)" -- --no-print-directory >/dev/null
exec node bench/web_idle.js build-wasm/site "${1:-10}"
