#!/usr/bin/env bash
# Makes docs/demo.png, the picture at the top of the README: runs the demo
# headless through tools/run-demo.sh (which sets up and builds first) and
# keeps what its window showed at the end. The demo's end-to-end test
# compares every run with this picture, so after a change to the demo or to
# how the player draws it, run this again and commit the new picture.
set -euo pipefail
cd "$(dirname "$0")/.."
SDL_VIDEODRIVER=offscreen bash tools/run-demo.sh
mkdir -p docs
cp build/demo.png docs/demo.png
echo "The README's picture: $PWD/docs/demo.png"
