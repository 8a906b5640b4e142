#!/usr/bin/env bash
# Installs the missing Debian packages, then configures and builds the build folder of a preset
# of CMakePresets.json (default: build/, release: build-release/, asan: build-asan/, fuzz: build-fuzz/).
# Usage: scripts/setup.sh [--program] [--log FILE] PRESET [cmake options...]
#   --program   the executable alone: only the packages to build and run it (scripts/packages.txt),
#               no tests or benchmarks; a build folder that is already configured keeps its settings.
#   --log FILE  the build's output goes to FILE too, with only how far it is on the terminal.
# Without --program, the packages of the tests too (scripts/packages-test.txt). What apt-get says
# goes to the log (build.log at the top of the tree without --log).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
program_only=false log=
while [[ "${1:-}" == --* ]]; do
  case "$1" in
    --program) program_only=true; shift ;;
    --log) log=${2:?--log FILE}; shift 2 ;;
    *) break ;;
  esac
done
preset=${1:?usage: scripts/setup.sh [--program] [--log FILE] PRESET [cmake options...]}
shift
build=$top/build; [[ "$preset" == default ]] || build=$top/build-$preset

lists=("$top/scripts/packages.txt")
$program_only || lists+=("$top/scripts/packages-test.txt")
[[ "$preset" == fuzz ]] && lists+=("$top/scripts/packages-fuzz.txt")
"$top/scripts/install-packages.sh" "${log:-$top/build.log}" "${lists[@]}"

# The build's lines to the log; on a terminal, how far it is ("[ 54%]" of each line) on one line.
to_log() {
  local line tty=false
  [[ -t 2 ]] && tty=true
  while IFS= read -r line; do
    echo "$line" >>"$log"
    $tty && [[ "$line" =~ ^\[\ *([0-9]+)%\] ]] && printf '\r\033[Kvelmaro: building %3d%%' "${BASH_REMATCH[1]}" >&2
  done
  $tty && printf '\r\033[K' >&2
  return 0
}
# A build step, its output to the log when there is one; without, what configuring says is left
# out and what building says goes to standard error.
step() {
  local quiet=$1
  shift
  if [[ -z "$log" ]]; then
    if $quiet; then "$@" >/dev/null; else "$@" >&2; fi
    return
  fi
  echo "+ $*" >>"$log"
  set +e
  "$@" 2>&1 | to_log
  local status=${PIPESTATUS[0]}
  set -e
  return "$status"
}

cd "$top"
if $program_only; then
  [[ -f "$build/CMakeCache.txt" ]] || step true cmake --preset "$preset" -DBUILD_TESTING=OFF "$@"
  step false cmake --build "$build" -j "$(nproc)" --target velmaro -- --no-print-directory
else
  step true cmake --preset "$preset" "$@"
  step false cmake --build --preset "$preset" -j "$(nproc)" -- --no-print-directory
fi
