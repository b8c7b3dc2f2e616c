#!/usr/bin/python3
"""TGA to PNG, whole processes, side by side: qotga against ffmpeg, Pillow,
ImageMagick and GraphicsMagick (those installed), at each tool's defaults and
at equal settings (zlib level 2, Sub filter), on every kind of picture that
make_bench_images writes.

    bench/end_to_end.py --qotga build-bench/qohost/qotga --images DIR [--repeat N] [--tools a,b] [--out DIR]

Repetitions are interleaved (every tool once per kind, then again), wall
time and peak resident memory are taken per process (wait4), and the ratios
to qotga are formed within each repetition. Prints a Markdown table.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

PILLOW_DEFAULT = "from PIL import Image; import sys; Image.open(sys.argv[1]).save(sys.argv[2])"
# Pillow has no filter option; compress_level is its zlib level.
PILLOW_LEVEL2 = "from PIL import Image; import sys; Image.open(sys.argv[1]).save(sys.argv[2], compress_level=2)"


def tools(qotga):
    t = {"qotga": {"default": [qotga, "convert", "{in}", "-o", "{out}"],
                   "level2": [qotga, "convert", "--level", "2", "{in}", "-o", "{out}"]}}
    if shutil.which("ffmpeg"):
        base = ["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", "{in}"]
        t["ffmpeg"] = {"default": base + ["{out}"],
                       "level2": base + ["-compression_level", "2", "-pred", "sub", "{out}"]}
    t["pillow"] = {"default": ["/usr/bin/python3", "-c", PILLOW_DEFAULT, "{in}", "{out}"],
                   "level2": ["/usr/bin/python3", "-c", PILLOW_LEVEL2, "{in}", "{out}"]}
    im = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else None
    if im:  # -quality 21: zlib level 2, filter 1 (Sub)
        t["imagemagick"] = {"default": [im, "{in}", "{out}"], "level2": [im, "{in}", "-quality", "21", "{out}"]}
    if shutil.which("gm"):
        t["graphicsmagick"] = {"default": ["gm", "convert", "{in}", "{out}"],
                               "level2": ["gm", "convert", "{in}", "-quality", "21", "{out}"]}
    return t


def run(cmd, src, dst, rss_file):
    argv = [a.replace("{in}", src).replace("{out}", dst) for a in cmd]
    if os.path.exists(dst):
        os.remove(dst)
    # GNU time reports the peak: a child forked from this interpreter would
    # carry the interpreter's own peak into its figure.
    argv = ["/usr/bin/time", "-f", "%M", "-o", rss_file] + argv
    start = time.perf_counter()
    p = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    wall = time.perf_counter() - start
    if p.returncode != 0 or not os.path.exists(dst):
        raise RuntimeError(f"{' '.join(argv)} failed: {p.stderr.decode(errors='replace').strip()}")
    with open(rss_file) as f:
        rss_kib = int(f.read().split()[-1])
    return wall, rss_kib / 1024.0, os.path.getsize(dst)


def same_pixels(a, b):
    from PIL import Image
    with Image.open(a) as x, Image.open(b) as y:
        return x.size == y.size and x.convert("RGBA").tobytes() == y.convert("RGBA").tobytes()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qotga", required=True)
    ap.add_argument("--images", required=True)
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--tools", default="")
    ap.add_argument("--settings", default="default,level2")
    ap.add_argument("--out", default="/tmp/qotga-end-to-end")
    args = ap.parse_args()
    all_tools = tools(os.path.abspath(args.qotga))
    names = [n for n in all_tools if not args.tools or n == "qotga" or n in args.tools.split(",")]
    settings = args.settings.split(",")
    os.makedirs(args.out, exist_ok=True)
    images = sorted(f for f in os.listdir(args.images) if f.endswith(".tga"))
    # Photo-like kinds first, noise last, in make_bench_images order within each.
    images.sort(key=lambda f: (f.startswith("noise"), f))
    print(f"tools: {', '.join(names)}; {args.repeat} interleaved repetitions; "
          "times in s (median), peak RSS in MiB (median), ratio = tool / qotga per repetition (median, min-max)")
    peers = [n for n in names if n != "qotga"]
    for setting in settings:
        print()
        print(f"### {'each tool at its defaults' if setting == 'default' else 'equal settings: zlib level 2, Sub filter'}")
        print()
        head = "| kind | qotga s | qotga MiB | " + " | ".join(f"{p} s | {p} MiB | {p}/qotga" for p in peers)
        head += " | fastest of ffmpeg, Pillow / qotga (min) | size vs qotga |"
        print(head)
        print("|" + "---|" * (head.count("|") - 1))
        for image in images:
            src = os.path.join(args.images, image)
            kind = image[:-4].replace("_", "/")
            results = {n: [] for n in names}
            for _ in range(args.repeat):
                for n in names:
                    dst = os.path.join(args.out, f"{n}.png")
                    results[n].append(run(all_tools[n][setting], src, dst, os.path.join(args.out, "rss.txt")))
                    if n != "qotga":
                        os.replace(dst, os.path.join(args.out, f"{n}-{kind.replace('/', '_')}.png"))
                    else:
                        os.replace(dst, os.path.join(args.out, f"qotga-{kind.replace('/', '_')}.png"))
            q = results["qotga"]
            cells = [kind, f"{statistics.median(r[0] for r in q):.3f}", f"{statistics.median(r[1] for r in q):.0f}"]
            for p in peers:
                ratios = [results[p][i][0] / q[i][0] for i in range(args.repeat)]
                cells += [f"{statistics.median(r[0] for r in results[p]):.3f}",
                          f"{statistics.median(r[1] for r in results[p]):.0f}",
                          f"{statistics.median(ratios):.2f} ({min(ratios):.2f}-{max(ratios):.2f})"]
            fast = [n for n in ("ffmpeg", "pillow") if n in results]
            best = [min(results[n][i][0] for n in fast) / q[i][0] for i in range(args.repeat)] if fast else [0]
            cells.append(f"{min(best):.2f}")
            sizes = " ".join(f"{p[:2]} {results[p][0][2] / q[0][2]:.2f}" for p in peers)
            cells.append(sizes)
            print("| " + " | ".join(cells) + " |")
            sys.stdout.flush()
            # The speed means nothing unless the pixels are the same.
            mine = os.path.join(args.out, f"qotga-{kind.replace('/', '_')}.png")
            for p in peers:
                theirs = os.path.join(args.out, f"{p}-{kind.replace('/', '_')}.png")
                if p in ("pillow", "ffmpeg") and not same_pixels(mine, theirs):
                    # ffmpeg widens 5-bit channels by shifting, qotga and Pillow by scaling.
                    print(f"  note: {kind}: qotga's pixels differ from {p}'s")


if __name__ == "__main__":
    main()
