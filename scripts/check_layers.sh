#!/usr/bin/env bash
# Keeps the layers: the program's folders (base core sound controls screen roll files) include only
# their own headers, the emulated PC's (platform/) and the standard library's, and of that nothing
# that reaches the host (files, streams, threads, clocks, signals); platform/ includes only its
# own headers and the standard library's (host/ implements its ports). The front-ends' common
# floor (host/common/) and the engine (engine/) include no curses, SDL, sound-file, drawing, MIDI or
# browser header; and a front-end's folder (host/terminal/, host/window/, host/web/) is included
# only by itself and by the executable's front door (app/front_door.cpp, app/web/web_main.cpp).
# Prints one line per fault and fails when there is any.
# Usage: scripts/check_layers.sh [SOURCE_DIR]
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
program_folders=(base core sound controls screen roll files)

# The C++ standard library's headers, less those that touch the host.
standard="algorithm any array atomic barrier bit bitset cassert cctype cerrno cfenv cfloat charconv cinttypes
climits cmath compare complex concepts condition_variable coroutine cstdarg cstddef cstdint cstdlib
cstring cuchar cwchar cwctype deque exception execution expected format forward_list functional
initializer_list iomanip ios iosfwd istream iterator latch limits list locale map memory memory_resource
mutex new numbers numeric optional ostream queue random ranges ratio regex scoped_allocator semaphore set
shared_mutex source_location span sstream stack stdexcept stop_token streambuf string string_view
syncstream system_error tuple type_traits typeindex typeinfo unordered_map unordered_set utility valarray
variant vector version"
host_reaching="filesystem fstream cstdio iostream thread future chrono ctime csignal clocale"

faults=0
fault() { echo "layers: $1"; faults=$((faults + 1)); }
shown() { if [[ "$2" == '<' ]]; then echo "$1: #include <$3>"; else echo "$1: #include \"$3\""; fi; }
allowed_standard() { [[ " ${standard//$'\n'/ } " == *" $1 "* ]]; }

# Every #include of the folder's files as FILE:LINE:KIND:NAME, KIND being < or ".
includes() {
    local folder=$1
    [[ -d "$root/$folder" ]] || return 0
    (cd "$root" && grep -rnE --include='*.h' --include='*.hpp' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include' "$folder") |
        sed -E 's|^([^:]+:[0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*([<"])([^>"]+)[>"].*|\1:\2:\3|'
}

for folder in "${program_folders[@]}"; do
    while IFS=: read -r file line kind name; do
        [[ -n "$file" ]] || continue
        where=$(shown "$file:$line" "$kind" "$name")
        if [[ "$kind" == '"' ]]; then
            top=${name%%/*}
            if [[ "$top" == platform || " ${program_folders[*]} " == *" $top "* ]] && [[ "$name" == */* ]]; then
                continue
            fi
            fault "$where: the program includes only its own folders and platform/"
        elif [[ " $host_reaching " == *" $name "* ]]; then
            fault "$where: the program reaches the host only through the emulated PC"
        elif ! allowed_standard "$name"; then
            fault "$where: no system or third-party header in the program (curses, SDL, sndfile, POSIX ...)"
        fi
    done < <(includes "$folder")
done

while IFS=: read -r file line kind name; do
    [[ -n "$file" ]] || continue
    where=$(shown "$file:$line" "$kind" "$name")
    if [[ "$kind" == '"' && "$name" != platform/* ]]; then
        fault "$where: the emulated PC includes only platform/ (host/ implements its ports)"
    elif [[ "$kind" == '<' ]] && ! allowed_standard "$name" && [[ " $host_reaching " != *" $name "* ]]; then
        fault "$where: the emulated PC includes no system or third-party header"
    fi
done < <(includes platform)

# The common floor and the engine: no library of a front-end or a command.
third_party='(n?curses|ncursesw/|term\.h|SDL|sndfile|cairo|smf|libxml/|zip\.h|emscripten|CLI/|RtMidi|rtmidi|jack/|alsa/)'
for folder in host/common engine; do
    while IFS=: read -r file line kind name; do
        [[ -n "$file" ]] || continue
        where=$(shown "$file:$line" "$kind" "$name")
        if [[ "$kind" == '<' && "$name" =~ ^$third_party ]]; then
            fault "$where: $folder/ stands under every front-end: no curses, SDL, sndfile, cairo, smf, XML, zip, MIDI or browser header"
        elif [[ "$kind" == '"' && "$name" =~ ^host/(terminal|window|web|audio|midi)/ ]]; then
            fault "$where: $folder/ stands under every front-end: it includes none of their folders"
        fi
    done < <(includes "$folder")
done

# A front-end's own headers: only its folder and the front door include them.
front_door() {  # FILE FRONT-END-FOLDER
    case "$2" in
    host/web) [[ "$1" == app/web/web_main.cpp ]] ;;
    *) [[ "$1" == app/front_door.cpp ]] ;;
    esac
}
for folder in app base core sound controls screen roll files platform engine host tools fuzz; do
    while IFS=: read -r file line kind name; do
        [[ -n "$file" && "$kind" == '"' ]] || continue
        for front in host/terminal host/window host/web; do
            if [[ "$name" == $front/* && "$file" != $front/* ]] && ! front_door "$file" "$front"; then
                fault "$(shown "$file:$line" "$kind" "$name"): only $front/ and the front door include $front/ headers"
            fi
        done
    done < <(includes "$folder")
done

if ((faults)); then
    echo "layers: $faults fault(s); see docs/architecture.md for who may include what"
    exit 1
fi
echo "layers: the program and the emulated PC keep to their layers"
