#!/usr/bin/env bash
# The Debian package of a build folder: cpack makes it with the dependencies that dpkg-shlibdeps
# finds; lintian finds no error and no warning in it; unpacked into a temporary root, its
# executable runs, its man page reads without a warning, and the documents, the changelog and the
# bash completion are where Debian keeps them.
# Usage: tests/package_test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package: $*"; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack failed"; }
debs=("$work"/out/*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || fail "cpack made no single .deb: ${debs[*]}"
deb=${debs[0]}

depends=$(dpkg-deb --field "$deb" Depends)
for lib in libc6 libncursesw6 libsdl2 libsndfile1; do
    [[ "$depends" == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done

command -v lintian >/dev/null || fail "lintian is missing (scripts/packages-test.txt)"
lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 ||
    { grep -v '^running with root' "$work/lintian.log"; fail "lintian finds errors or warnings"; }

root=$work/root
dpkg-deb -x "$deb" "$root"
version=$("$root/usr/bin/velmaro" --version) || fail "velmaro --version failed"
want=$(dpkg-deb --field "$deb" Version)
[[ "$version" == "velmaro $want" ]] || fail "velmaro --version says '$version', the package is $want"

page=$root/usr/share/man/man1/velmaro.1.gz
[[ -f "$page" ]] || fail "no man page at ${page#"$root"}"
text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>"$work/man.err") || fail "man -l failed"
[[ ! -s "$work/man.err" ]] || { cat "$work/man.err"; fail "the man page has warnings"; }
for section in NAME SYNOPSIS OPTIONS COMMANDS KEYS FILES ENVIRONMENT "EXIT STATUS"; do
    grep -q "^$section\$" <<<"$text" || fail "the man page has no $section section"
done
grep -q "velmaro $want" <<<"$text" || fail "the man page does not carry the version $want"
changes=$(zcat "$root/usr/share/doc/velmaro/changelog.gz" | head -1)
[[ "$changes" == "velmaro ($want) "* ]] || fail "the changelog's newest entry is not $want: $changes"

for file in usr/share/doc/velmaro/README.md usr/share/doc/velmaro/copyright usr/share/doc/velmaro/changelog.gz \
            usr/share/doc/velmaro/docs/architecture.md usr/share/bash-completion/completions/velmaro; do
    [[ -f "$root/$file" ]] || fail "no /$file"
done
bash -n "$root/usr/share/bash-completion/completions/velmaro" || fail "the bash completion does not parse"
source=$(cd "$(dirname "$0")/.." && pwd)
for license in "$source"/LICENSE*; do
    grep -qxF "$(head -1 "$license")" "$root/usr/share/doc/velmaro/copyright" ||
        fail "the copyright file lacks $(basename "$license")"
done
echo "package: $(basename "$deb") ($depends)"
