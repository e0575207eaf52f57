#!/usr/bin/env bash
# Plays the demo applet of a build (build/, or $VK_BUILD_DIR) with the video
# driver that fits. On a desktop (DISPLAY or WAYLAND_DISPLAY set) that is the
# desktop's own, and the demo keeps its window until the window is closed or
# Escape is pressed. Headless it is SDL's offscreen driver: the demo ends by
# itself and leaves what its window showed at the end in demo.png in the
# build folder. A driver named in SDL_VIDEODRIVER is used as it stands.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${VK_BUILD_DIR:-build}
driver=${SDL_VIDEODRIVER:-}
if [ -z "$driver" ] && [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  driver=offscreen
fi
case "$driver" in
  offscreen | dummy)
    picture="$(cd "$dir" && pwd)/demo.png"
    rm -f "$picture"
    status=0
    SDL_VIDEODRIVER=$driver VK_WINDOW_DUMP=$picture \
      "$dir/vellumark" "$dir/examples/demo.vka" -DEBUGDEVICE stdout "$@" || status=$?
    if [ -f "$picture" ]; then echo "The demo's last picture: $picture"; fi
    exit "$status"
    ;;
  *)
    exec "$dir/vellumark" "$dir/examples/demo.vka" -DEBUGDEVICE stdout -keepopen "$@"
    ;;
esac
