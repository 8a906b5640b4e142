#!/usr/bin/env bash
# Builds the web page (cmake --preset wasm, Debian's emscripten) when needed and serves it on
# localhost: open the address it prints in a browser. Usage: scripts/serve.sh [PORT] (default 8037)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
port=${1:-8037}
cd "$top"
if ! command -v em++ >/dev/null; then
  echo "velmaro: em++ is missing; as root, run: apt-get install emscripten" >&2
  exit 1
fi
# Debian's emscripten runs its optimiser with node, which finds acorn there.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
[[ -f build-wasm/CMakeCache.txt ]] || cmake --preset wasm >/dev/null
cmake --build --preset wasm -j "$(nproc)" -- --no-print-directory >&2
echo "VELMARO's page: http://127.0.0.1:$port/ (Ctrl-C stops serving)" >&2
exec python3 -m http.server "$port" --bind 127.0.0.1 --directory build-wasm/site
