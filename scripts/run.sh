#!/usr/bin/env bash
# Sets up the machine, builds the main program and runs it on the built-in demo machine (or on the
# machine folder $SORVANTA_MACHINE names). The demo machine's folder is build/demo-machine: its
# description is refreshed from resources/demo-machine.json, the state it keeps (drive images,
# files on its volumes) stays between runs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
dir=build/normal
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$dir" --target Sorvanta -j "$(nproc)"
if [ -z "${SORVANTA_MACHINE:-}" ]; then
  export SORVANTA_MACHINE="$PWD/build/demo-machine"
  mkdir -p "$SORVANTA_MACHINE"
  cmp -s resources/demo-machine.json "$SORVANTA_MACHINE/machine.json" ||
    cp resources/demo-machine.json "$SORVANTA_MACHINE/machine.json"
fi
# Without a display the program runs offscreen (nothing to see; end it with Ctrl+C).
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run: no display, Sorvanta runs offscreen (Ctrl+C ends it)" >&2
  export QT_QPA_PLATFORM=offscreen
fi
exec "$dir/app/Sorvanta"
