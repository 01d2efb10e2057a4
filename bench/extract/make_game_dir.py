#!/usr/bin/env python3
"""Writes a game folder for `enqx-release build` whose package is about 300 MB of LZMA2:
   package/textures/  150 MB of incompressible data (64 KiB to 8 MiB per file)
   package/text/      300 MB of word-like text that LZMA2 packs about 2.4 to 1
   package/scripts/   2,250 small files (1 to 64 KiB, about 72 MB), the cost per item
   data/              k5.rpk and data.rpk, small
Deterministic: the same seed gives the same bytes.
usage: make_game_dir.py GAME_DIR [SCALE]   (SCALE 1.0 = the sizes above)"""
import os
import random
import sys

MB = 1 << 20


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def text_block(rng, words, size):
    out = []
    n = 0
    while n < size:
        line = " ".join(rng.choices(words, k=12)) + " %d\n" % rng.randrange(100000)
        out.append(line)
        n += len(line)
    return "".join(out).encode()[:size]


def main():
    root = sys.argv[1]
    scale = float(sys.argv[2]) if len(sys.argv) > 2 else 1.0
    rng = random.Random(20240613)
    letters = "abcdefghijklmnopqrstuvwxyz"
    words = ["".join(rng.choices(letters, k=rng.randrange(2, 11))) for _ in range(20000)]

    left = int(150 * MB * scale)
    i = 0
    while left > 0:
        size = min(left, rng.randrange(64 * 1024, 8 * MB))
        write(f"{root}/package/textures/t{i:04d}.dds", rng.randbytes(size))
        left -= size
        i += 1

    left = int(300 * MB * scale)
    i = 0
    while left > 0:
        size = min(left, rng.randrange(1 * MB, 16 * MB))
        write(f"{root}/package/text/s{i:04d}.txt", text_block(rng, words, size))
        left -= size
        i += 1

    for i in range(int(2250 * scale)):
        size = rng.randrange(1024, 64 * 1024)
        write(f"{root}/package/scripts/d{i // 100:02d}/f{i:05d}.lua", text_block(rng, words, size))

    write(f"{root}/data/k5.rpk", rng.randbytes(1 * MB))
    write(f"{root}/data/data.rpk", rng.randbytes(1 * MB))


main()
