#!/usr/bin/env bash
# Pulse jitter of every (note, level) pair, as the whole program sounds them: the spread of the
# pulses' lateness against a steady period, and the lines that puts between the harmonics.
# With --files, the same for each kind of file a render writes (16-bit dithered and not, 24-bit,
# float), read back from the file.
# Usage: bench/pulse_jitter.sh [BUILD_DIR] [--files]   (builds velmaro_pulse_jitter there first)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$top/build"}
cmake --build "$build" --target velmaro_pulse_jitter -j "$(nproc)" -- --no-print-directory >&2
"$build/velmaro_pulse_jitter" "${@:2}"
