#!/usr/bin/env bash
# Sets up a fresh machine, builds the player, the tools and the demo applet,
# everything `cmake --install build` installs, and plays the demo
# (tools/play-demo.sh): in a window on a desktop until the window is closed
# or Escape is pressed, headless under SDL's offscreen driver, leaving the
# window's last picture in build/demo.png.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
VK_BUILD_DIR=build VK_TARGETS="vk_installed example_demo" bash tools/build.sh -DCMAKE_BUILD_TYPE=RelWithDebInfo
VK_BUILD_DIR=build exec bash tools/play-demo.sh "$@"
