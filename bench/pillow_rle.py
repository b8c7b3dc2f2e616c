#!/usr/bin/python3
"""Times Pillow's run-length decoder on the files decode_bench wrote, and
prints them beside the module's figures from the same run.

    decode_bench --csv results.csv --write-files files
    bench/pillow_rle.py results.csv files
"""
import csv
import os
import sys
import time

from PIL import Image


def pillow_rate(path, repeats=5):
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        with Image.open(path) as im:
            im.load()  # native mode: no conversion to RGBA
            pixels = im.width * im.height
        best = min(best, time.perf_counter() - start)
    return pixels / best / 1e6


def main():
    results, files = sys.argv[1], sys.argv[2]
    print("| kind | module rows | user view | stb_image | Pillow | rows/Pillow |")
    print("|---|---|---|---|---|---|")
    with open(results) as f:
        for row in csv.DictReader(f):
            kind = row["kind"]
            if "/rle/" not in kind:
                continue
            path = os.path.join(files, kind.replace("/", "_") + ".tga")
            rows = float(row["rows"])
            try:
                pillow = pillow_rate(path)
            except (OSError, ValueError) as e:  # a kind this Pillow does not read
                print(f"| {kind} | {rows:.0f} | {float(row['user']):.0f} | {float(row['stb']):.0f} | - ({e}) | - |")
                continue
            print(f"| {kind} | {rows:.0f} | {float(row['user']):.0f} | {float(row['stb']):.0f} | {pillow:.0f} | {rows / pillow:.2f} |")


if __name__ == "__main__":
    main()
