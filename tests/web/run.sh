#!/usr/bin/env bash
# The web page's test: builds the page with emscripten into BUILD_DIR/web, then drives Debian's
# Chromium through tests/web/page_test.js (plain Node, the DevTools protocol over a pipe: no
# package to install).
# Usage: tests/web/run.sh SOURCE_DIR BUILD_DIR NATIVE_VELMARO
set -euo pipefail
src=$1 build=$2/web velmaro=$3
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}  # emscripten's own tools' modules
cmake -S "$src" -B "$build" -DCMAKE_TOOLCHAIN_FILE=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" -- --no-print-directory >/dev/null
exec node "$src/tests/web/page_test.js" "$build/site" "$velmaro"
