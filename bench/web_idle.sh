#!/usr/bin/env bash
# The web page's CPU while it waits for a key (bench/web_idle.js), on the page bench/web_site.sh builds.
# Usage: bench/web_idle.sh [SECONDS]     (default 10 s for each of the two idle stretches)
set -euo pipefail
cd "$(dirname "$0")/.."
bench/web_site.sh
exec env NODE_PATH="${NODE_PATH:-/usr/share/nodejs}" node bench/web_idle.js build-wasm/site "${1:-10}"
