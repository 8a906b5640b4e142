#!/usr/bin/env bash
# CPU time and wake-ups of the real executable in tmux: idle for 10 s, then playing notes for 10 s
# with keys typed at two rates.
# Usage: bench/cpu.sh [path/to/velmaro]   AUDIO=auto SDL_AUDIODRIVER=dummy bench/cpu.sh  paces on a
# device (SDL's dummy driver plays to nowhere in real time); by default AUDIO=none, paced on the clock.
set -euo pipefail
exe=${1:-"$(cd "$(dirname "$0")/.." && pwd)/build/velmaro"}
audio=${AUDIO:-none}
dir=$(mktemp -d)
sock="$dir/tmux.sock"
trap 'tmux -S "$sock" kill-server 2>/dev/null || true; rm -rf "$dir"' EXIT
tmux -S "$sock" new-session -d -x 80 -y 25 -c "$dir" "XDG_STATE_HOME=$dir SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-} $exe --audio $audio"
sleep 4   # start-up and the notice
pid=$(pgrep -n -f "^$exe --audio $audio")
# CPU time in nanoseconds, all threads together (the scheduler's own count, finer than ticks).
cpu_ns() { cat /proc/"$pid"/task/*/schedstat | awk '{n += $1} END {printf "%d", n}'; }
# Wake-ups: the voluntary context switches of all the process's threads.
wakeups() { cat /proc/"$pid"/task/*/status | awk '/^voluntary_ctxt_switches/ {n += $2} END {print n}'; }

a=$(cpu_ns); w=$(wakeups); sleep 10; b=$(cpu_ns); x=$(wakeups)
echo "idle 10 s:    $(echo "scale=3; ($b - $a) / 10^9" | bc) CPU-s, $(( (x - w) / 10 )) wake-ups a second"

# Sixteenth notes at the top tempo keep the program sounding without pause.
tmux -S "$sock" send-keys -t 0 -l "Z"
for _ in $(seq 1 40); do tmux -S "$sock" send-keys -t 0 ">"; done
sleep 1
# Ten keys at a time every `interval` seconds for 10 s: 0.25 (40 keys a second, faster than the
# 26 notes a second play, as a player keeps ahead) and 0.05 (200 keys a second, most of them
# dropped by the full keyboard: the keyboard's worst case).
play() {
  local interval=$1 label=$2
  a=$(cpu_ns); w=$(wakeups); start=$(date +%s.%N)
  end=$(( $(date +%s) + 10 ))
  while (( $(date +%s) < end )); do tmux -S "$sock" send-keys -t 0 -l "QWERTYUIOP"; sleep "$interval"; done
  b=$(cpu_ns); x=$(wakeups); stop=$(date +%s.%N)
  echo "playing 10 s, $label: $(echo "scale=3; ($b - $a) / 10^9" | bc) CPU-s = $(echo "scale=2; 100 * ($b - $a) / 10^9 / ($stop - $start)" | bc) % of one core, $(echo "($x - $w) / ($stop - $start)" | bc) wake-ups a second"
  sleep 1
}
play 0.25 "40 keys a second"
play 0.05 "200 keys a second"
tmux -S "$sock" send-keys -t 0 C-c; sleep 0.5; tmux -S "$sock" send-keys -t 0 y; sleep 1
grep -h "queue empty" "$dir/velmaro/velmaro.log" 2>/dev/null || true
