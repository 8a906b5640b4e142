#!/usr/bin/env bash
# The layer check sees each kind of fault, and passes a tree that keeps the layers.
set -euo pipefail
check=$(cd "$(dirname "$0")/.." && pwd)/scripts/check_layers.sh
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree"/{core,sound,screen,files,platform,host}
printf '#include <cstdint>\n#include <vector>\n#include "platform/pc.h"\n#include "sound/note.h"\n' >"$tree/core/good.cpp"
printf '#include <array>\n#include "platform/video.h"\n' >"$tree/platform/good.h"
printf '#include <curses.h>\n' >"$tree/host/terminal.cpp"
"$check" "$tree" >/dev/null || { echo "a clean tree was refused:"; "$check" "$tree"; exit 1; }

printf '#include "host/terminal.h"\n' >"$tree/core/a.cpp"
printf '#include <SDL2/SDL.h>\n' >"$tree/sound/b.cpp"
printf '  #  include <ncursesw/curses.h>\n' >"$tree/screen/c.h"
printf '#include <filesystem>\n#include <fstream>\n#include <unistd.h>\n#include <sndfile.h>\n' >"$tree/files/d.cpp"
printf '#include <SDL.h>\n#include "host/audio/sink.h"\n#include "base/program.h"\n' >"$tree/platform/e.cpp"
if out=$("$check" "$tree"); then echo "faults were not seen:"; echo "$out"; exit 1; fi
status=0
for want in 'core/a.cpp:1: #include "host/terminal.h"' 'sound/b.cpp:1: #include <SDL2/SDL.h>' \
            'screen/c.h:1: #include <ncursesw/curses.h>' 'files/d.cpp:1: #include <filesystem>' \
            'files/d.cpp:2: #include <fstream>' 'files/d.cpp:3: #include <unistd.h>' \
            'files/d.cpp:4: #include <sndfile.h>' 'platform/e.cpp:1: #include <SDL.h>' \
            'platform/e.cpp:2: #include "host/audio/sink.h"' 'platform/e.cpp:3: #include "base/program.h"' \
            '10 fault(s)'; do
    grep -qF "$want" <<<"$out" || { echo "not reported: $want"; status=1; }
done
((status == 0)) || echo "$out"
exit $status
