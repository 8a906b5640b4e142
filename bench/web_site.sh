#!/usr/bin/env bash
# Builds the web page into build-wasm/site as scripts/serve.sh does, for the page's benchmarks
# (bench/web_idle.sh, bench/web_render.sh), which drive Debian's Chromium on it as the web page's
# test does (tests/web/browser.js).
set -euo pipefail
cd "$(dirname "$0")/.."
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
[[ -f build-wasm/CMakeCache.txt ]] || cmake --preset wasm >/dev/null
cmake --build --preset wasm -j "$(nproc)" -- --no-print-directory >/dev/null
