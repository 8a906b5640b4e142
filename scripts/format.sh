#!/usr/bin/env bash
# Lays out the tree's C++ sources by .clang-format: scripts/format.sh (or --check to list the files
# that it would change, and fail when there is any). Hand-laid tables stand between
# "// clang-format off" and "on". Installs clang-format when it is missing
# (scripts/packages-format.txt); fails, never reports "nothing to change", when it cannot run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
"$top/scripts/install-packages.sh" "$top/build.log" "$top/scripts/packages-format.txt"
# The tree's own files, whoever owns the tree (git refuses another user's tree unless told).
listed=$(git -c safe.directory="$top" ls-files '*.cpp' '*.h') || { echo "format.sh: git cannot list the tree's files" >&2; exit 1; }
mapfile -t files < <(grep -v -E '^(generated|web)/' <<<"$listed")
[[ ${#files[@]} -gt 0 && -n "${files[0]}" ]] || { echo "format.sh: no C++ file found in $top" >&2; exit 1; }
if [[ "${1:-}" == --check ]]; then
  laid=$(mktemp)
  trap 'rm -f "$laid"' EXIT
  different=0
  for f in "${files[@]}"; do
    clang-format --style=file "$f" >"$laid" || { echo "format.sh: clang-format failed on $f" >&2; exit 1; }
    cmp -s "$laid" "$f" || { echo "$f"; different=$((different + 1)); }
  done
  ((different == 0)) || { echo "format.sh: $different of ${#files[@]} files would change" >&2; exit 1; }
else
  clang-format -i --style=file "${files[@]}"
fi
