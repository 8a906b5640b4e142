#!/usr/bin/env bash
# Many rolls through one command: `velmaro render`, `midi` and `info --json` of ROLLS rolls of
# three minutes each at once, on one core (--jobs 1) and on all of them, in rolls a second.
# Usage: bench/batch.sh [path/to/velmaro] [ROLLS]      (needs python3 and bc)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
velmaro=${1:-"$top/build/velmaro"}
rolls=${2:-48}
for tool in python3 bc; do
  command -v "$tool" >/dev/null || { echo "bench/batch.sh: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# ROLLS rolls of about three minutes of melody each (bench/bench_rolls.py), each of its own notes.
PYTHONPATH="$top/bench" python3 - "$work" "$rolls" <<'PY'
import sys
from bench_rolls import melody, write_roll
work, count = sys.argv[1], int(sys.argv[2])
for n in range(count):
    write_roll(f"{work}/R{n:03d}.ROL", melody(180, seed=n))
PY

seconds() { local start end; start=$(date +%s.%N); "$@" >/dev/null; end=$(date +%s.%N); echo "$end - $start" | bc -l; }
cores=$(nproc)
mkdir -p "$work/out"
printf '%d rolls of three minutes; %d cores\n' "$rolls" "$cores"
for jobs in 1 "$cores"; do
  render=$(seconds "$velmaro" render "$work"/R*.ROL -o "$work/out/" --jobs "$jobs")
  midi=$(seconds "$velmaro" midi "$work"/R*.ROL -o "$work/out/" --jobs "$jobs")
  info=$(seconds "$velmaro" info --json "$work"/R*.ROL --jobs "$jobs")
  printf -- '--jobs %-3d render %6.1f rolls/s   midi %6.1f rolls/s   info --json %6.1f rolls/s\n' "$jobs" \
    "$(echo "$rolls / $render" | bc -l)" "$(echo "$rolls / $midi" | bc -l)" "$(echo "$rolls / $info" | bc -l)"
done
