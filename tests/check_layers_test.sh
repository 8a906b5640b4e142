#!/usr/bin/env bash
# The layer check sees each kind of fault, and passes a tree that keeps the layers.
set -euo pipefail
check=$(cd "$(dirname "$0")/.." && pwd)/scripts/check_layers.sh
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree"/{base,core,sound,screen,files,platform,engine,app/web,host/{common,terminal,window,web}}
printf '#include <cstdint>\n#include <vector>\n#include "platform/pc.h"\n#include "sound/note.h"\n' >"$tree/core/good.cpp"
printf '#include <array>\n#include "platform/video.h"\n' >"$tree/platform/good.h"
printf '#include <curses.h>\n#include "host/common/cp437.h"\n' >"$tree/host/terminal/terminal.cpp"
printf '#include <chrono>\n#include "platform/pacer.h"\n' >"$tree/host/common/pacing.cpp"
printf '#include "host/system/file_system.h"\n#include "host/common/scripted_keys.h"\n' >"$tree/engine/run.cpp"
printf '#include "host/terminal/terminal.h"\n#include "host/window/window.h"\n' >"$tree/app/front_door.cpp"
printf '#include "host/web/web_host.h"\n' >"$tree/app/web/web_main.cpp"
"$check" "$tree" >/dev/null || { echo "a clean tree was refused:"; "$check" "$tree"; exit 1; }

printf '#include "host/terminal.h"\n' >"$tree/core/a.cpp"
printf '#include <SDL2/SDL.h>\n' >"$tree/sound/b.cpp"
printf '  #  include <ncursesw/curses.h>\n' >"$tree/screen/c.h"
printf '#include <filesystem>\n#include <fstream>\n#include <unistd.h>\n#include <sndfile.h>\n' >"$tree/files/d.cpp"
printf '#include <SDL.h>\n#include "host/audio/sink.h"\n#include "base/program.h"\n' >"$tree/platform/e.cpp"
printf '#include <SDL2/SDL.h>\n#include <sndfile.h>\n#include "host/terminal/cp437.h"\n' >"$tree/host/common/f.cpp"
printf '#include "host/audio/sinks.h"\n#include <cairo.h>\n' >"$tree/engine/g.cpp"
printf '#include "host/window/window.h"\n' >"$tree/app/h.cpp"
printf '#include "host/terminal/key_translate.h"\n' >"$tree/host/window/i.cpp"
printf '#include <RtMidi.h>\n#include "host/midi/midi_output.h"\n' >"$tree/host/common/j.cpp"
if out=$("$check" "$tree"); then echo "faults were not seen:"; echo "$out"; exit 1; fi
status=0
for want in 'core/a.cpp:1: #include "host/terminal.h"' 'sound/b.cpp:1: #include <SDL2/SDL.h>' \
            'screen/c.h:1: #include <ncursesw/curses.h>' 'files/d.cpp:1: #include <filesystem>' \
            'files/d.cpp:2: #include <fstream>' 'files/d.cpp:3: #include <unistd.h>' \
            'files/d.cpp:4: #include <sndfile.h>' 'platform/e.cpp:1: #include <SDL.h>' \
            'platform/e.cpp:2: #include "host/audio/sink.h"' 'platform/e.cpp:3: #include "base/program.h"' \
            'host/common/f.cpp:1: #include <SDL2/SDL.h>' 'host/common/f.cpp:2: #include <sndfile.h>' \
            'host/common/f.cpp:3: #include "host/terminal/cp437.h"' 'engine/g.cpp:1: #include "host/audio/sinks.h"' \
            'engine/g.cpp:2: #include <cairo.h>' 'app/h.cpp:1: #include "host/window/window.h"' \
            'host/window/i.cpp:1: #include "host/terminal/key_translate.h"' \
            'host/common/j.cpp:1: #include <RtMidi.h>' 'host/common/j.cpp:2: #include "host/midi/midi_output.h"' \
            '20 fault(s)'; do
    grep -qF "$want" <<<"$out" || { echo "not reported: $want"; status=1; }
done
((status == 0)) || echo "$out"
exit $status
