#!/usr/bin/env bash
# `velmaro render` of a ten-minute roll that uses every note value, beside `sox synth` making the
# same notes (square waves at the program's pitches and lengths, rests as silence; its file
# flushed to disk as ours is), timed in the same run, with their ratio; then `velmaro info`,
# `velmaro midi` and `velmaro import` of a 1,000,000-event roll (65 hours of notes), with
# /usr/bin/time's peak memory for the last two.
# Usage: bench/render.sh [path/to/velmaro] [MINUTES]      (needs sox, python3 and time)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
velmaro=${1:-"$top/build/velmaro"}
minutes=${2:-10}
for tool in sox python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench/render.sh: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A roll of melody over every note value, dynamics level and four octaves, with rests, lasting
# the minutes asked for at tempo 300; and one of a million events.
PYTHONPATH="$top/bench" python3 - "$work" "$minutes" <<'PY'
import sys
from bench_rolls import NOTES, melody, write_roll
work, minutes = sys.argv[1], float(sys.argv[2])
write_roll(f"{work}/ten.rol", melody(minutes * 60))
write_roll(f"{work}/million.rol", [b" ;CF"] + [(NOTES[j % 24] + ";" + "ZXCVB"[j % 5] + "F").encode("latin-1") for j in range(999999)], 400)
PY

# sox's notes: the decoder's pitch and length of every event the program plays.
"$velmaro" info --json "$work/ten.rol" > "$work/ten.json"
python3 - "$work/ten.json" > "$work/sox.args" <<'PY'
import json, sys
roll = json.load(open(sys.argv[1]))
for e in roll["events"]:
    if not e["played"]:
        continue
    length = e["length_clocks"] / 1193182
    if e["rest"]:
        print(f"synth {length:.6f} sine 0 :")
    else:
        print(f"synth {length:.6f} square {1193182 / e['divisor']:.4f} :")
PY
sed -i '$ s/ :$//' "$work/sox.args"

seconds() { local start end; start=$(date +%s.%N); "$@" >/dev/null; end=$(date +%s.%N); echo "$end - $start" | bc -l; }
ours=$(seconds "$velmaro" render "$work/ten.rol" -o "$work/ours.wav" --quiet)
sox_and_sync() { sox -V1 -D -n -r 48000 -b 16 -c 1 "$work/sox.wav" $(cat "$work/sox.args") && sync "$work/sox.wav"; }
theirs=$(seconds sox_and_sync)
length=$(soxi -D "$work/ours.wav")
notes=$(grep -c square "$work/sox.args" || true)
printf 'roll: %.1f s of sound, %d notes (%s)\n' "$length" "$notes" "$(basename "$velmaro")"
printf 'velmaro render:       %7.3f s  (%.0fx real time)\n' "$ours" "$(echo "$length / $ours" | bc -l)"
printf 'sox synth, same notes: %6.3f s  (%.0fx real time)\n' "$theirs" "$(echo "$length / $theirs" | bc -l)"
printf 'ratio velmaro / sox:  %7.2f\n' "$(echo "$ours / $theirs" | bc -l)"

info_text=$(seconds "$velmaro" info "$work/million.rol")
info_json=$(seconds "$velmaro" info --json "$work/million.rol")
printf 'velmaro info, 1,000,000 events:        %.3f s\n' "$info_text"
printf 'velmaro info --json, 1,000,000 events: %.3f s\n' "$info_json"
# /usr/bin/time's last line: elapsed seconds and peak resident kilobytes.
timed() { /usr/bin/time -f '%e %M' "$@" 2>&1 >/dev/null | tail -n 1; }
read -r midi_s midi_kb < <(timed "$velmaro" midi "$work/million.rol" -o "$work/million.mid")
read -r import_s import_kb < <(timed "$velmaro" import "$work/million.mid" -o "$work/MILLION.ROL")
printf 'velmaro midi, 1,000,000 events:        %.2f s, %d MB at most\n' "$midi_s" "$((midi_kb / 1024))"
printf 'velmaro import, 1,000,000 notes:       %.2f s, %d MB at most\n' "$import_s" "$((import_kb / 1024))"
