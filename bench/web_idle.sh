#!/usr/bin/env bash
# The web page's CPU while it waits for a key (bench/web_idle.js): builds the page into build-wasm/
# as scripts/serve.sh does and installs the web test's puppeteer-core (tests/web, npm ci) if needed.
# Usage: bench/web_idle.sh [SECONDS]     (default 10 s for each of the two idle stretches)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
[[ -f build-wasm/CMakeCache.txt ]] || cmake --preset wasm >/dev/null
cmake --build --preset wasm -j "$(nproc)" -- --no-print-directory >/dev/null
if ! cmp -s tests/web/package-lock.json tests/web/node_modules/.velmaro-lock 2>/dev/null; then
  (cd tests/web && npm ci --no-audit --no-fund --ignore-scripts >&2 && cp package-lock.json node_modules/.velmaro-lock)
fi
NODE_PATH="$top/tests/web/node_modules:$NODE_PATH" exec node bench/web_idle.js build-wasm/site "${1:-10}"
