#!/usr/bin/python3
"""TGA to PNG, whole processes, side by side: qotga against ffmpeg, Pillow,
ImageMagick and GraphicsMagick (those installed), at each tool's defaults and
at equal settings (zlib level 2, Sub filter), on every kind of picture that
make_bench_images writes.

    bench/end_to_end.py --qotga build-bench/qohost/qotga --images DIR [--repeat N] [--tools a,b]
                        [--before OLD_QOTGA] [--cpus LIST] [--settings default,level2] [--out DIR]

qotga runs twice per repetition (and `qotga check` once, for the time the
PNG writer adds): as it runs by default (it compresses on up
to four threads when it converts one file) and with --threads 1, so that it
can be compared with the single-threaded peers thread for thread; its CPU
time (user + system) is shown beside its wall time. --before adds an older
qotga (e.g. one built from main) to compare speed and file size with.
--cpus pins every process to those processors (taskset), so that the tools
share the same few cores.

Repetitions are interleaved (every tool once per kind, then again), wall
time, CPU time and peak resident memory are taken per process (GNU time),
and the ratios are formed within each repetition. Prints Markdown tables.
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
PEERS = ("ffmpeg", "pillow", "imagemagick", "graphicsmagick")


def tools(qotga, before):
    # qotga's level 2 is its own encoder (a filter chosen per row); the
    # peers' level 2 + Sub is zlib's, as the older qotga's was.
    t = {"qotga": {"default": [qotga, "convert", "{in}", "-o", "{out}"],
                   "level2": [qotga, "convert", "--level", "2", "{in}", "-o", "{out}"]},
         "qotga-1t": {"default": [qotga, "convert", "--threads", "1", "{in}", "-o", "{out}"],
                      "level2": [qotga, "convert", "--threads", "1", "--level", "2", "{in}", "-o", "{out}"]}}
    if before:
        t["before"] = {"default": [before, "convert", "{in}", "-o", "{out}"],
                       "level2": [before, "convert", "--level", "2", "{in}", "-o", "{out}"]}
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


def run(cmd, src, dst, stats_file, cpus):
    argv = [a.replace("{in}", src).replace("{out}", dst or "") for a in cmd]
    if dst and os.path.exists(dst):
        os.remove(dst)
    if cpus:
        argv = ["taskset", "-c", cpus] + argv
    # GNU time reports the peak: a child forked from this interpreter would
    # carry the interpreter's own peak into its figure.
    argv = ["/usr/bin/time", "-f", "%M %U %S", "-o", stats_file] + argv
    start = time.perf_counter()
    p = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    wall = time.perf_counter() - start
    if p.returncode != 0 or (dst and not os.path.exists(dst)):
        raise RuntimeError(f"{' '.join(argv)} failed: {p.stderr.decode(errors='replace').strip()}")
    with open(stats_file) as f:
        rss_kib, user, system = f.read().split()[-3:]
    return {"wall": wall, "rss": int(rss_kib) / 1024.0, "cpu": float(user) + float(system),
            "size": os.path.getsize(dst) if dst else 0}


def same_pixels(a, b):
    from PIL import Image
    with Image.open(a) as x, Image.open(b) as y:
        return x.size == y.size and x.convert("RGBA").tobytes() == y.convert("RGBA").tobytes()


def med(values):
    return statistics.median(values)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qotga", required=True)
    ap.add_argument("--before", default="")
    ap.add_argument("--images", required=True)
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--tools", default="", help="peers to run (default: all installed)")
    ap.add_argument("--settings", default="default,level2")
    ap.add_argument("--cpus", default="")
    ap.add_argument("--out", default="/tmp/qotga-end-to-end")
    args = ap.parse_args()
    all_tools = tools(os.path.abspath(args.qotga), os.path.abspath(args.before) if args.before else "")
    names = [n for n in all_tools if n not in PEERS or not args.tools or n in args.tools.split(",")]
    peers = [n for n in names if n in PEERS]
    fast_peers = [n for n in ("ffmpeg", "pillow") if n in names]
    os.makedirs(args.out, exist_ok=True)
    images = sorted(f for f in os.listdir(args.images) if f.endswith(".tga"))
    images.sort(key=lambda f: (f.startswith("noise"), f))
    print(f"tools: {', '.join(names)}; {args.repeat} interleaved repetitions"
          f"{'; pinned to processors ' + args.cpus if args.cpus else ''}. "
          "qotga compresses on up to 4 threads by default; qotga-1t is the same with --threads 1; "
          "the peers are single-threaded.")
    for setting in args.settings.split(","):
        timing, memory = [], []
        for image in images:
            src = os.path.join(args.images, image)
            kind = image[:-4].replace("_", "/")
            results = {n: [] for n in names}
            checks = []
            for _ in range(args.repeat):
                for n in names:
                    dst = os.path.join(args.out, f"{n}-{image[:-4]}.png")
                    results[n].append(run(all_tools[n][setting], src, dst, os.path.join(args.out, "stats.txt"),
                                          args.cpus))
                # The same decoding with nothing written: what the PNG writer adds is the rest.
                checks.append(run([os.path.abspath(args.qotga), "check", "{in}"], src, None,
                                  os.path.join(args.out, "stats.txt"), args.cpus))
            q, q1 = results["qotga"], results["qotga-1t"]
            row = [kind, f"{med(r['wall'] for r in q):.3f} ({med(r['cpu'] for r in q):.2f})",
                   f"{med(r['wall'] for r in q1):.3f} ({med(r['cpu'] for r in q1):.2f})"]
            if "before" in names:
                row.append(f"{med(r['wall'] for r in results['before']):.3f}")
            row += [f"{med(r['wall'] for r in results[p]):.3f}" for p in peers]
            for mine in (q, q1):
                if fast_peers:
                    best = [min(results[p][i]["wall"] for p in fast_peers) / mine[i]["wall"] for i in range(args.repeat)]
                    row.append(f"{med(best):.2f} (min {min(best):.2f})")
            if "before" in names:
                speedup = [results["before"][i]["wall"] / q1[i]["wall"] for i in range(args.repeat)]
                row.append(f"{med(speedup):.2f} (min {min(speedup):.2f})")
            row.append(f"{med(r['wall'] for r in checks):.3f}")
            for mine in (q, q1):
                share = [1 - checks[i]["wall"] / mine[i]["wall"] for i in range(args.repeat)]
                row.append(f"{med(share):.2f} (max {max(share):.2f})")
            timing.append(row)
            size_base = results["before"][0]["size"] if "before" in names else q[0]["size"]
            memory.append([kind] + [f"{med(r['rss'] for r in results[n]):.0f}" for n in names] +
                          [f"{q[0]['size'] / 1e6:.2f}"] +
                          [f"{results[n][0]['size'] / size_base:.3f}" for n in names if n != "qotga-1t"])
            # The speed means nothing unless the pixels are the same.
            mine = os.path.join(args.out, f"qotga-{image[:-4]}.png")
            for n in [p for p in peers if p in ("pillow", "ffmpeg")] + [n for n in names if n == "before"]:
                if not same_pixels(mine, os.path.join(args.out, f"{n}-{image[:-4]}.png")):
                    # ffmpeg widens 5-bit channels by shifting, qotga and Pillow by scaling.
                    print(f"  note: {kind}: qotga's pixels differ from {n}'s", file=sys.stderr)
            for n in names:
                os.remove(os.path.join(args.out, f"{n}-{image[:-4]}.png"))
            print(f"  {setting} {kind} done", file=sys.stderr)
        print()
        print(f"### {'each tool at its defaults' if setting == 'default' else 'equal settings: level 2 (peers and the older qotga: zlib level 2, Sub filter)'}")
        print()
        print("Wall time in s, median (CPU time, user + system, in brackets); ratios per repetition, median (min). "
              "qotga check decodes the same file and writes nothing; the writer's share is 1 - check / convert "
              "per repetition, median (max):")
        print()
        head = ["kind", "qotga (up to 4 threads)", "qotga 1 thread"] + (["before"] if "before" in names else []) + peers
        head += ["fastest of " + ", ".join(fast_peers) + " / qotga", "same / qotga 1 thread"] if fast_peers else []
        head += ["before / qotga 1 thread"] if "before" in names else []
        head += ["qotga check", "writer's share (up to 4 threads)", "writer's share (1 thread)"]
        print("| " + " | ".join(head) + " |")
        print("|" + "---|" * len(head))
        for row in timing:
            print("| " + " | ".join(row) + " |")
        print()
        base = "before" if "before" in names else "qotga"
        print(f"Peak resident memory in MiB (median); qotga's PNG size in MB; sizes against {base}'s:")
        print()
        head = ["kind"] + [f"{n} MiB" for n in names] + ["qotga MB"] + [f"{n} size" for n in names if n != "qotga-1t"]
        print("| " + " | ".join(head) + " |")
        print("|" + "---|" * len(head))
        for row in memory:
            print("| " + " | ".join(row) + " |")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
