#!/usr/bin/env bash
# No dropouts under load: the real executable playing for a minute, keys typed 40 a second
# (faster than the notes play, so that the sound never pauses), on SDL's disk driver with every
# core but one kept busy; the underruns its log counts, and the lead's changes. RUNS=3 by default.
# Usage: bench/device_load.sh [BUILD_DIR] [VELMARO OPTIONS...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$top/build"}
shift || true
busy=${BUSY:-$(( $(nproc) - 1 ))}
cmake --build "$build" --target velmaro velmaro_device_bench -j "$(nproc)" -- --no-print-directory >&2
for run in $(seq 1 "${RUNS:-3}"); do
  echo "== run $run: 60 s at 40 keys a second, $busy processes busy"
  "$build/velmaro_device_bench" load "$build/velmaro" --seconds "${SECONDS_PLAYED:-60}" --busy "$busy" -- "$@"
done
