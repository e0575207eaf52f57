#!/usr/bin/env python3
"""Showing brushes and moving sprites, ours beside pygame's in one run.

Runs build/bench/bench_brushes (or the binary given as the first argument)
and then the same two jobs in pygame on a 1920 x 1080 surface without a
window: a 128 x 128 brush with per-pixel alpha blitted 10,000 times at
random places, and 500 masked (colour-keyed) 32 x 32 sprites each moved once
per frame, each frame restoring the background under the old places and
drawing the sprites at the new ones. Prints frames per second of both and
the ratio, and of the benchmark's floor of the sprite frame (its copies and
masked blits by the kernels alone) beside pygame's whole frame.

The machine may be shared: both sides are measured in turn, round after
round (five unless the second argument says), so that a change of load falls
on both, and the medians of the rounds are printed, the ratio being the
median of each round's ratio.
"""
import json
import os
import random
import statistics
import subprocess
import sys
import time

os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
import pygame  # noqa: E402

W, H = 1920, 1080
BRUSH, DRAWS = 128, 10000
SPRITE, SPRITES = 32, 500


def ours(binary, seconds):
    out = subprocess.run([binary, "--benchmark_format=json", f"--benchmark_min_time={seconds}"], check=True,
                         capture_output=True, text=True).stdout
    result = {}
    for b in json.loads(out)["benchmarks"]:
        result[b["name"]] = b["frames/s"]
    return result


def timed(frame, seconds=2.0):
    # Processor time, as the benchmark's own counters use: the machine may be shared.
    frames, start = 0, time.process_time()
    while time.process_time() - start < seconds:
        frame()
        frames += 1
    return frames / (time.process_time() - start)


def theirs(seconds):
    pygame.init()
    rng = random.Random(7)
    screen = pygame.Surface((W, H))
    background = pygame.Surface((W, H))
    background.fill((32, 48, 64))
    screen.blit(background, (0, 0))
    brush = pygame.Surface((BRUSH, BRUSH), pygame.SRCALPHA)
    for y in range(BRUSH):
        for x in range(BRUSH):
            brush.set_at((x, y), (rng.randrange(256), rng.randrange(256), rng.randrange(256), rng.randrange(256)))

    def draw_brushes():
        for _ in range(DRAWS):
            screen.blit(brush, (rng.randrange(W - BRUSH + 1), rng.randrange(H - BRUSH + 1)))

    sprite = pygame.Surface((SPRITE, SPRITE))
    sprite.fill((192, 128, 64))
    for y in range(SPRITE):
        for x in range(SPRITE):
            if (x - 16) ** 2 + (y - 16) ** 2 > 256:
                sprite.set_at((x, y), (255, 0, 255))
    sprite.set_colorkey((255, 0, 255))
    pos = [[rng.randrange(W - SPRITE), rng.randrange(H - SPRITE), rng.randrange(7) - 3, rng.randrange(7) - 3]
           for _ in range(SPRITES)]

    def move_sprites():
        for p in pos:
            screen.blit(background, (p[0], p[1]), pygame.Rect(p[0], p[1], SPRITE, SPRITE))
        for p in pos:
            p[0] += p[2]
            p[1] += p[3]
            if p[0] < 0 or p[0] > W - SPRITE:
                p[2] = -p[2]
                p[0] += 2 * p[2]
            if p[1] < 0 or p[1] > H - SPRITE:
                p[3] = -p[3]
                p[1] += 2 * p[3]
            screen.blit(sprite, (p[0], p[1]))

    return {"BM_DisplayAlphaBrush": timed(draw_brushes, seconds), "BM_MoveSprites": timed(move_sprites, seconds)}


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "build", "bench",
                                                               "bench_brushes")
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    jobs = (("BM_DisplayAlphaBrush", "BM_DisplayAlphaBrush"), ("BM_MoveSprites", "BM_MoveSprites"),
            ("BM_MoveSpritesKernelsOnly", "BM_MoveSprites"))
    a, b, ratios = {}, {}, {}
    for _ in range(rounds):
        mine, peer = ours(binary, 0.5), theirs(1.0)
        for name, theirs_name in jobs:
            if name in mine:
                a.setdefault(name, []).append(mine[name])
                b.setdefault(name, []).append(peer[theirs_name])
                ratios.setdefault(name, []).append(mine[name] / peer[theirs_name])
    print(f"{'job':26} {'ours fps':>10} {'pygame fps':>11} {'ratio':>7}   (medians of {rounds} rounds)")
    for name, _ in jobs:
        if name in a:
            print(f"{name:26} {statistics.median(a[name]):10.2f} {statistics.median(b[name]):11.2f} "
                  f"{statistics.median(ratios[name]):7.2f}")


if __name__ == "__main__":
    main()
