#!/usr/bin/env bash
# Makes docs/demo.png, the picture at the top of the README: builds the
# player and the demo applet, runs the demo headless and keeps what its
# window shows at the end. The demo's end-to-end test compares every run
# with this picture, so after a change to the demo or to how the player
# draws it, run this again and commit the new picture with the change.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
VK_BUILD_DIR=build VK_TARGETS="vellumark example_demo" bash tools/build.sh -DCMAKE_BUILD_TYPE=RelWithDebInfo
mkdir -p docs
SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy VK_WINDOW_DUMP=docs/demo.png \
  ./build/vellumark build/examples/demo.vka -QUIET
echo "The demo's picture: docs/demo.png"
