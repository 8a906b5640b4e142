#!/usr/bin/env bash
# Fuzzes roll files through the whole program (load, save, reload, play, edit) with libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer. Needs clang++ (and libclang-rt for libFuzzer).
#
#   scripts/fuzz.sh [SECONDS [JOBS]]      default: 600 seconds, 4 parallel jobs
#
# Builds build-fuzz/ (the fuzz preset), fuzzes a working corpus in build-fuzz/corpus seeded
# from tests/fuzz_corpus, writes failing inputs to build-fuzz/findings/ (crash-*, leak-*,
# timeout-*; slow-unit-* are inputs that merely took long, such as whole notes at tempo 50) and
# the log to build-fuzz/fuzz.log. An input is replayed with: build-fuzz/fuzz/roll_file_fuzz FILE
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
jobs=${2:-4}
build=${VELMARO_FUZZ_BUILD:-$top/build-fuzz}

(cd "$top" && cmake --preset fuzz -B "$build" >/dev/null)
cmake --build "$build" -j "$(nproc)" --target roll_file_fuzz -- --no-print-directory >&2
mkdir -p "$build/corpus" "$build/findings"
cd "$build"
# Roll files are small; 4 KB holds a thousand events, more than a run may load.
ASAN_OPTIONS=detect_leaks=1:quarantine_size_mb=64 UBSAN_OPTIONS=print_stacktrace=1 \
  fuzz/roll_file_fuzz -fork="$jobs" -ignore_crashes=1 -max_total_time="$seconds" -max_len=4096 -timeout=60 \
                      -rss_limit_mb=4096 -artifact_prefix="$build/findings/" -print_final_stats=1 \
                      corpus "$top/tests/fuzz_corpus" 2>&1 | tee "$build/fuzz.log" | grep -E "^#[0-9]+: |DONE|ERROR|SUMMARY|roll file scenario" || true
# The coverage of the whole working corpus, replayed once.
fuzz/roll_file_fuzz -runs=0 -print_final_stats=1 corpus 2>&1 | grep -E "INITED|stat::" || true
faults=$(find "$build/findings" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
slow=$(find "$build/findings" -type f -name 'slow-unit-*' | wc -l)
echo "findings: $faults; slow inputs (over 10 s, kept but not faults): $slow (in $build/findings)"
