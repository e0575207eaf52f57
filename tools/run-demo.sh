#!/usr/bin/env bash
# Sets up a fresh machine, builds the player and plays the demo applet. On a
# desktop (DISPLAY or WAYLAND_DISPLAY set) the demo opens its window through
# the desktop's own video driver and keeps it until the window is closed or
# Escape is pressed. Headless it runs under SDL's offscreen driver, ends by
# itself and leaves what its window showed at the end in build/demo.png.
# A video driver named in SDL_VIDEODRIVER is used as it stands.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
VK_BUILD_DIR=build VK_TARGETS="vellumark example_demo" bash tools/build.sh -DCMAKE_BUILD_TYPE=RelWithDebInfo
driver=${SDL_VIDEODRIVER:-}
if [ -z "$driver" ] && [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  driver=offscreen
fi
case "$driver" in
  offscreen | dummy)
    status=0
    rm -f build/demo.png
    SDL_VIDEODRIVER=$driver VK_WINDOW_DUMP=build/demo.png \
      ./build/vellumark build/examples/demo.vka -DEBUGDEVICE stdout "$@" || status=$?
    [ -f build/demo.png ] && echo "The demo's last picture: $PWD/build/demo.png"
    exit "$status"
    ;;
  *)
    exec ./build/vellumark build/examples/demo.vka -DEBUGDEVICE stdout -keepopen "$@"
    ;;
esac
