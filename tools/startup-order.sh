#!/usr/bin/env bash
# Writes player/startuporder.txt, the functions of the player's executable
# that a start of the player runs: an applet that does nothing, played
# headless under callgrind. The link puts these functions side by side at
# the front of the code, so that a start maps a few runs of pages of the
# executable instead of pages all over it. Run it again after large changes
# to the start-up path; a function the list names and the code no longer has
# is passed over, and one the list misses still links, only elsewhere.
#
#     bash tools/startup-order.sh [BUILD_DIR]    (build-rel unless given)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-rel}
player=$build/vellumark
[ -x "$player" ] && [ -x "$build/tools/vkpack/vkpack" ] || { echo "build $build first (vellumark, vkpack_cli)"; exit 1; }
command -v valgrind >/dev/null || { echo "needs valgrind"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '  RETURN 0 1\n' > "$work/empty.vkasm"
printf 'bytecode empty.vkasm\n' > "$work/empty.txt"
(cd "$work" && "$OLDPWD/$build/tools/vkpack/vkpack" empty.txt -o empty.vkapp >/dev/null)
SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy \
  valgrind --tool=callgrind --demangle=no --callgrind-out-file="$work/profile" \
  "$player" "$work/empty.vkapp" >/dev/null 2>"$work/log" || { cat "$work/log"; exit 1; }
# The executable's own functions, by their link names: a name callgrind
# marks as a recursion ('2) once, and neither bare addresses nor the names
# valgrind gives to code outside any function.
exe=$(realpath "$player")
callgrind_annotate --threshold=100 "$work/profile" |
  grep -F "[$exe]" |
  sed -E 's/^ *[0-9,]+ +\([^)]*\) +//; s/ \[[^]]*\]$//; s/^[^:]*://; s/'"'"'[0-9]+$//' |
  grep -v -e '^0x' -e '[ (]' | LC_ALL=C sort -u > player/startuporder.txt
echo "player/startuporder.txt: $(wc -l < player/startuporder.txt) functions"
