#!/usr/bin/python3
"""Times Pillow's run-length decoder on the files decode_bench wrote, and
prints them beside the module's figures from the same run.

Both sides decode the whole image into its own layout (grey levels, indices,
RGB, RGBA) in warm memory: decode_bench's "native" view reuses its buffer,
and Pillow is told to keep freed image blocks (and run once before timing).

    decode_bench --csv results.csv --write-files files
    bench/pillow_rle.py results.csv files
"""
import csv
import os
import sys
import time

from PIL import Image

GROUPS = [("photo", "photo-like pictures (tiles: smooth, textured, grainy and flat areas)"),
          ("stretches", "photo-like pictures (smooth, textured and noisy stretches: many short packets)"),
          ("natural", "run-packet pictures (flat stretches of 6 to 20 pixels only)"),
          ("noise", "noise (128-pixel raw packets)")]


def pillow_rate(path, repeats=5):
    best = float("inf")
    for i in range(repeats + 1):
        start = time.perf_counter()
        with Image.open(path) as im:
            im.load()  # native mode: no conversion to RGBA
            pixels = im.width * im.height
        if i > 0:  # the first run warms Pillow's block cache
            best = min(best, time.perf_counter() - start)
    return pixels / best / 1e6


def main():
    results, files = sys.argv[1], sys.argv[2]
    Image.core.set_blocks_max(64)
    with open(results) as f:
        rows = [r for r in csv.DictReader(f) if "/rle/" in r["kind"]]
    print("Whole images, native layout, warm memory, Mpx/s:")
    print()
    print("| kind | whole image (module + host) | Pillow | whole/Pillow | module rows (one row buffer) |")
    print("|---|---|---|---|---|")
    for prefix, label in GROUPS:
        group = [r for r in rows if r["kind"].startswith(prefix + "/")]
        if not group:
            continue
        print(f"| **{label}** | | | | |")
        for row in group:
            kind = row["kind"]
            path = os.path.join(files, kind.replace("/", "_") + ".tga")
            native = float(row["native"])
            try:
                pillow = pillow_rate(path)
            except (OSError, ValueError) as e:  # a kind this Pillow does not read
                print(f"| {kind} | {native:.0f} | - ({e}) | - | {float(row['rows']):.0f} |")
                continue
            print(f"| {kind} | {native:.0f} | {pillow:.0f} | {native / pillow:.2f} | {float(row['rows']):.0f} |")


if __name__ == "__main__":
    main()
