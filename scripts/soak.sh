#!/usr/bin/env bash
# The long random-key soak: the whole program on the emulated PC, unpaced, with the roll's links,
# the fixed cells of the screen and the settings checked before every key.
#
#   scripts/soak.sh [KEYS [SEED...]]      default: 5000000 keys, seed 1
#
# Builds build/ (as ./test does) and runs the soak test alone, KEYS keys for each seed, the seeds
# side by side. A finding names the key and the seed, so that the run can be repeated. Set
# VELMARO_SOAK_PRESET=asan to soak under the sanitizers (in build-asan/).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
keys=${1:-5000000}
shift || true
seeds=("${@:-1}")
preset=${VELMARO_SOAK_PRESET:-default}
build=$top/build; [[ "$preset" == default ]] || build=$top/build-$preset
"$top/scripts/setup.sh" "$preset"

status=0
pids=()
for seed in "${seeds[@]}"; do
  VELMARO_SOAK_KEYS=$keys VELMARO_SOAK_SEED=$seed ASAN_OPTIONS=detect_leaks=1 \
    "$build/velmaro_program_tests" --gtest_filter='Soak.*' >"$build/soak-$seed.log" 2>&1 &
  pids+=($!)
done
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then result=passed; else result=FAILED; status=1; fi
  echo "seed ${seeds[$i]}: $result ($build/soak-${seeds[$i]}.log)"
  grep -E "^soak:|Which is|the last keys" "$build/soak-${seeds[$i]}.log" || true
done
exit $status
