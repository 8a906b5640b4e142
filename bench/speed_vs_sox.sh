#!/usr/bin/env bash
# The whole program rendering a ten-minute performance unpaced, beside `sox synth` of the same
# notes, and their ratio. Usage: bench/speed_vs_sox.sh [BUILD_DIR] [MINUTES]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$top/build"}
command -v sox >/dev/null || { echo "speed_vs_sox: sox is missing (scripts/setup.sh installs it)" >&2; exit 1; }
cmake --build "$build" --target velmaro_speed_vs_sox -j "$(nproc)" -- --no-print-directory >&2
"$build/velmaro_speed_vs_sox" "${2:-10}"
