#!/usr/bin/env python3
"""Writes player/startuporder.txt: the functions and variables of the
player's executable that a start of the player uses, found by playing an
applet that does nothing headless under valgrind's lackey, which reports
every instruction and every load and store. The link puts what the list
names side by side at the front of the code, of the constants and of the
zeroed variables, so that a start maps a few runs of the executable's pages
instead of pages all over it. Run it again after large changes to the
start-up path: a name the list has and the code no longer has is passed
over, and one it misses still links, only elsewhere.

    python3 tools/startup-order.py [--build DIR]    (build-rel unless given)
"""
import argparse
import bisect
import os
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent


def symbols(executable):
    """The executable's sized symbols as sorted (start, end, name) rows."""
    out = subprocess.run(["nm", "-S", "--defined-only", str(executable)], capture_output=True, text=True,
                         check=True).stdout
    rows = []
    for line in out.splitlines():
        fields = line.split()
        if len(fields) == 4 and int(fields[1], 16) > 0 and fields[2] in "tTwWdDbBrRvV":
            start = int(fields[0], 16)
            rows.append((start, start + int(fields[1], 16), fields[3]))
    rows.sort()
    return rows


def touched_addresses(executable, applet, log):
    """Every address of an instruction run and of a load or store made."""
    env = dict(os.environ, SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy")
    subprocess.run(["valgrind", "--tool=lackey", "--trace-mem=yes", f"--log-file={log}", str(executable), str(applet)],
                   env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    addresses = set()
    with open(log) as lines:
        for line in lines:
            # "I  addr,size", " L addr,size", " S addr,size", " M addr,size"
            if len(line) > 3 and line[0] in " I" and line[1] in " LSM":
                addresses.add(int(line[3:].split(",")[0], 16))
    return addresses


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build-rel")
    args = parser.parse_args()
    build = (ROOT / args.build).resolve()
    player = build / "vellumark"
    vkpack = build / "tools/vkpack/vkpack"
    if not player.exists() or not vkpack.exists():
        sys.exit(f"build {build} first (vellumark, vkpack_cli)")
    with tempfile.TemporaryDirectory() as work:
        work = Path(work)
        (work / "empty.vkasm").write_text("  RETURN 0 1\n")
        (work / "empty.txt").write_text("bytecode empty.vkasm\n")
        subprocess.run([str(vkpack), "empty.txt", "-o", "empty.vkapp"], cwd=work, stdout=subprocess.DEVNULL, check=True)
        addresses = touched_addresses(player, work / "empty.vkapp", work / "trace")
    rows = symbols(player)
    starts = [row[0] for row in rows]
    names = set()
    for address in addresses:
        # The symbol that covers the address, with its aliases (the names
        # that start at the same place).
        i = bisect.bisect_right(starts, address) - 1
        j = i
        while j >= 0 and rows[j][0] == rows[i][0]:
            if address < rows[j][1]:
                names.add(rows[j][2])
            j -= 1
    out = ROOT / "player/startuporder.txt"
    out.write_text("".join(name + "\n" for name in sorted(names)))
    print(f"{out.relative_to(ROOT)}: {len(names)} names")


if __name__ == "__main__":
    main()
