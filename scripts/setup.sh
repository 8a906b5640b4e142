#!/usr/bin/env bash
# Installs the missing Debian packages, then configures and builds the build folder of a preset
# of CMakePresets.json (default: build/, release: build-release/, asan: build-asan/, fuzz: build-fuzz/).
# Usage: scripts/setup.sh [--program] PRESET [cmake options...]
#   --program   the executable alone: only the packages to build and run it (scripts/packages.txt),
#               no tests or benchmarks; a build folder that is already configured keeps its settings.
# Without it, the packages of the tests too (scripts/packages-test.txt).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
program_only=false
if [[ "${1:-}" == --program ]]; then program_only=true; shift; fi
preset=${1:?usage: scripts/setup.sh [--program] PRESET [cmake options...]}
shift
build=$top/build; [[ "$preset" == default ]] || build=$top/build-$preset

lists=("$top/scripts/packages.txt")
$program_only || lists+=("$top/scripts/packages-test.txt")
missing=()
while read -r pkg _; do
  [[ -z "$pkg" || "$pkg" == \#* ]] && continue
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done < <(cat "${lists[@]}")
if ((${#missing[@]})); then
  if [[ $(id -u) -eq 0 ]]; then as_root=()
  elif command -v sudo >/dev/null; then as_root=(sudo)
  else
    echo "velmaro: packages missing; as root, run: apt-get install ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}" >&2
  "${as_root[@]}" apt-get update -qq >&2
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi

cd "$top"
if $program_only; then
  [[ -f "$build/CMakeCache.txt" ]] || cmake --preset "$preset" -DBUILD_TESTING=OFF "$@" >/dev/null
  cmake --build "$build" -j "$(nproc)" --target velmaro -- --no-print-directory >&2
else
  cmake --preset "$preset" "$@" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)" -- --no-print-directory >&2
fi
