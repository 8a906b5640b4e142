#!/usr/bin/env bash
# Key to sound through the real executable on SDL's disk driver into a FIFO (no sound card):
# 150 keys at random moments for each buffer setting, the median and 99th percentile against the
# best possible average for that buffer. BUSY=N keeps N processes spinning meanwhile (by default
# every core but one). Usage: bench/device_latency.sh [BUILD_DIR] [KEYS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$top/build"}
keys=${2:-150}
busy=${BUSY:-$(( $(nproc) - 1 ))}
cmake --build "$build" --target velmaro velmaro_device_bench -j "$(nproc)" -- --no-print-directory >&2
for setting in "--latency normal" "--buffer 128" "--latency low"; do
  echo "== velmaro $setting"
  # shellcheck disable=SC2086
  "$build/velmaro_device_bench" latency "$build/velmaro" --keys "$keys" --busy "$busy" -- $setting
done
