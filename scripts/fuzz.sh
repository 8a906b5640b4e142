#!/usr/bin/env bash
# Fuzzes roll files through the whole program (load, save, reload, play, edit) with libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer, with clang++ and its libFuzzer (installed when
# missing: scripts/packages-fuzz.txt).
#
#   scripts/fuzz.sh [SECONDS [JOBS [TARGET]]]   default: 600 seconds, 4 parallel jobs, roll_file
#
# TARGET roll_file fuzzes roll files (corpus tests/fuzz_corpus), midi_import fuzzes MIDI files
# through velmaro import's reader and conversion (corpus tests/fuzz_corpus_midi); each has its own
# build-fuzz/corpus-TARGET, findings-TARGET and fuzz-TARGET.log (roll_file keeps the plain names).
#
# Builds build-fuzz/ (the fuzz preset), fuzzes a working corpus in build-fuzz/corpus seeded
# from tests/fuzz_corpus, writes failing inputs to build-fuzz/findings/ (crash-*, leak-*,
# timeout-*; slow-unit-* are inputs that merely took long, such as whole notes at tempo 50) and
# the log to build-fuzz/fuzz.log. An input is replayed with: build-fuzz/fuzz/roll_file_fuzz FILE
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
jobs=${2:-4}
target=${3:-roll_file}
build=${VELMARO_FUZZ_BUILD:-$top/build-fuzz}
case "$target" in
  roll_file) seeds=$top/tests/fuzz_corpus; suffix="" ;;
  midi_import) seeds=$top/tests/fuzz_corpus_midi; suffix="-midi_import" ;;
  *) echo "fuzz.sh: no target '$target' (roll_file, midi_import)" >&2; exit 2 ;;
esac

"$top/scripts/install-packages.sh" "$top/build.log" "$top/scripts/packages.txt" "$top/scripts/packages-fuzz.txt"
(cd "$top" && cmake --preset fuzz -B "$build" >/dev/null)
cmake --build "$build" -j "$(nproc)" --target "${target}_fuzz" -- --no-print-directory >&2
corpus=corpus$suffix findings=$build/findings$suffix log=$build/fuzz$suffix.log
mkdir -p "$build/$corpus" "$findings"
cd "$build"
# Roll files are small; 4 KB holds a thousand events, more than a run may load (and a MIDI file
# of hundreds of notes).
ASAN_OPTIONS=detect_leaks=1:quarantine_size_mb=64 UBSAN_OPTIONS=print_stacktrace=1 \
  "fuzz/${target}_fuzz" -fork="$jobs" -ignore_crashes=1 -max_total_time="$seconds" -max_len=4096 -timeout=60 \
                      -rss_limit_mb=4096 -artifact_prefix="$findings/" -print_final_stats=1 \
                      "$corpus" "$seeds" 2>&1 | tee "$log" | grep -E "^#[0-9]+: |DONE|ERROR|SUMMARY|scenario" || true
# The coverage of the whole working corpus, replayed once.
"fuzz/${target}_fuzz" -runs=0 -print_final_stats=1 "$corpus" 2>&1 | grep -E "INITED|stat::" || true
faults=$(find "$findings" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
slow=$(find "$findings" -type f -name 'slow-unit-*' | wc -l)
echo "findings: $faults; slow inputs (over 10 s, kept but not faults): $slow (in $findings)"
