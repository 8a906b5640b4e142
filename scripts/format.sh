#!/usr/bin/env bash
# Lays out the tree's C++ sources by .clang-format: scripts/format.sh (or --check to list the files
# that it would change). Hand-laid tables stand between "// clang-format off" and "on".
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h' | grep -v -E '^(generated|web)/')
if [[ "${1:-}" == --check ]]; then
  for f in "${files[@]}"; do clang-format --style=file "$f" | cmp -s - "$f" || echo "$f"; done
else
  clang-format -i --style=file "${files[@]}"
fi
