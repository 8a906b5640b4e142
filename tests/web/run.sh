#!/usr/bin/env bash
# The web page's test: builds the page with emscripten into BUILD_DIR/web, installs puppeteer-core
# with npm ci (the version pinned in package-lock.json; no browser of its own), then drives
# Debian's Chromium through tests/web/page_test.js.
# Usage: tests/web/run.sh SOURCE_DIR BUILD_DIR NATIVE_VELMARO
set -euo pipefail
src=$1 build=$2/web velmaro=$3
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
cmake -S "$src" -B "$build" -DCMAKE_TOOLCHAIN_FILE=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" -- --no-print-directory >/dev/null
cd "$src/tests/web"
# npm ci once for each package-lock.json: node_modules keeps a copy of the one it was made from.
if ! cmp -s package-lock.json node_modules/.velmaro-lock 2>/dev/null; then
  npm ci --no-audit --no-fund --ignore-scripts >&2
  cp package-lock.json node_modules/.velmaro-lock
fi
exec node page_test.js "$build/site" "$velmaro"
