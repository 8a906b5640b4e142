#!/usr/bin/env bash
# CPU time of the real executable in tmux: idle for 10 s, then playing notes for 10 s.
# Usage: bench/cpu.sh [path/to/velmaro]
set -euo pipefail
exe=${1:-"$(cd "$(dirname "$0")/.." && pwd)/build/velmaro"}
dir=$(mktemp -d)
sock="$dir/tmux.sock"
trap 'tmux -S "$sock" kill-server 2>/dev/null || true; rm -rf "$dir"' EXIT
tmux -S "$sock" new-session -d -x 80 -y 25 -c "$dir" "$exe --audio none"
sleep 4   # start-up and the notice
pid=$(pgrep -n -f "^$exe --audio none")
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
hz=$(getconf CLK_TCK)

a=$(ticks); sleep 10; b=$(ticks)
echo "idle 10 s:    $(echo "scale=2; ($b - $a) / $hz" | bc) CPU-s"

# Sixteenth notes at the top tempo keep the program sounding without pause.
tmux -S "$sock" send-keys -t 0 -l "Z"
for _ in $(seq 1 40); do tmux -S "$sock" send-keys -t 0 ">"; done
sleep 1
a=$(ticks); start=$(date +%s.%N)
end=$(( $(date +%s) + 10 ))
while (( $(date +%s) < end )); do tmux -S "$sock" send-keys -t 0 -l "QWERTYUIOP"; sleep 0.05; done
b=$(ticks); stop=$(date +%s.%N)
echo "playing 10 s: $(echo "scale=2; ($b - $a) / $hz" | bc) CPU-s = $(echo "scale=1; 100 * ($b - $a) / $hz / ($stop - $start)" | bc) % of one core"
tmux -S "$sock" send-keys -t 0 C-c; sleep 0.5; tmux -S "$sock" send-keys -t 0 y
