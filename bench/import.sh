#!/usr/bin/env bash
# `velmaro import` of a MIDI file of 1,000,000 notes as a sequencer writes them (type 1: a
# conductor track whose tempo goes from 120 to 60 beats a minute and back every 2,000 beats, and
# a piano track of two voices, a melody of dotted eighths, sixteenths, eighths and quarters over
# a lower voice struck with it), timed and measured by /usr/bin/time: the melody is placed on
# the file's clock at the tempo chosen for it, the lower voice cut.
# Usage: bench/import.sh [path/to/velmaro] [NOTES]      (needs python3 and /usr/bin/time)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
velmaro=${1:-"$top/build/velmaro"}
notes=${2:-1000000}
for tool in python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench/import.sh: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work/tune.mid" "$notes" <<'PY'
import struct, sys
path, notes = sys.argv[1], int(sys.argv[2])
DIV = 480
def number(v):
    out = [v & 0x7F]
    v >>= 7
    while v:
        out.append(0x80 | (v & 0x7F))
        v >>= 7
    return bytes(reversed(out))
def chunk(data):
    return b"MTrk" + struct.pack(">I", len(data)) + bytes(data)
RHYTHM = [360, 120, 240, 240, 480]  # ticks: dotted eighth, sixteenth, eighth, eighth, quarter
MELODY = [72, 74, 76, 77, 79, 81, 83, 84, 83, 81, 79, 77, 76, 74]
events, t, i = [], 0, 0
while 2 * i < notes:
    length = RHYTHM[i % len(RHYTHM)]
    top, low = MELODY[i % len(MELODY)], 48 + i % 12
    events += [(t, 1, 0x90, top, 90), (t, 1, 0x90, low, 70), (t + length, 0, 0x80, top, 0), (t + length, 0, 0x80, low, 0)]
    t, i = t + length, i + 1
events.sort(key=lambda e: (e[0], e[1]))
piano, now = bytearray(), 0
for tick, _, status, note, velocity in events:
    piano += number(tick - now) + bytes([status, note, velocity])
    now = tick
piano += b"\x00\xff\x2f\x00"
conductor, now = bytearray(), 0
for beat in range(0, t // DIV + 1, 2000):
    us = 500000 if (beat // 2000) % 2 == 0 else 1000000
    conductor += number(beat * DIV - now) + b"\xff\x51\x03" + us.to_bytes(3, "big")
    now = beat * DIV
conductor += b"\x00\xff\x2f\x00"
with open(path, "wb") as f:
    f.write(b"MThd" + struct.pack(">IHHH", 6, 1, 2, DIV) + chunk(conductor) + chunk(piano))
PY

# /usr/bin/time's last line: elapsed seconds and peak resident kilobytes.
/usr/bin/time -f '%e %M' "$velmaro" import "$work/tune.mid" -o "$work/TUNE.ROL" 2>"$work/err" || {
  cat "$work/err" >&2; exit 1; }
read -r seconds kb < <(tail -n 1 "$work/err")
printf 'velmaro import, %d notes (%d MB of MIDI): %.2f s, %d MB at most\n' "$notes" \
  "$(($(stat -c %s "$work/tune.mid") / 1048576))" "$seconds" "$((kb / 1024))"
head -n 1 "$work/err" | fold -s -w 100
