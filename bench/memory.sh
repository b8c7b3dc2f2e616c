#!/usr/bin/env bash
# Peak resident memory of qotga convert on a 16384 x 16384 32-bit run-length
# file stored bottom row first: its rows must be held to write the PNG top row
# first. Measured with /usr/bin/time -v with the default budget (the rows
# stored would not fit it: the encoder's compressed pieces wait in a
# temporary file) and with a budget that fits the worst case of those pieces
# (they are held in memory).
#   bench/memory.sh [QOTGA [MODULE]]   (default: build/qohost/qotga, build/qotgard/vorodid70.so)
set -euo pipefail
cd "$(dirname "$0")/.."
QOTGA=${1:-build/qohost/qotga}
export QOTGA_MODULE=${2:-build/qotgard/vorodid70.so}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# 128 repeat packets of 128 pixels per row, colours varying by row and packet.
python3 - "$WORK/big.tga" <<'PY'
import struct, sys
w = h = 16384
with open(sys.argv[1], "wb") as f:
    f.write(bytes([0, 0, 10]) + struct.pack("<HHB", 0, 0, 0) + struct.pack("<HHHH", 0, 0, w, h) + bytes([32, 0x08]))
    for y in range(h):
        f.write(b"".join(bytes([0xFF, (y + p) & 255, (y * 3 + p) & 255, (p * 5) & 255, 128 + (p & 127)])
                         for p in range(w // 128)))
PY
echo "input: $(du -h "$WORK/big.tga" | cut -f1) on disk, 16384 x 16384, 32-bit, run-length, bottom row first"

measure() {  # label, qotga options...
    local label=$1; shift
    /usr/bin/time -v "$QOTGA" convert "$@" "$WORK/big.tga" -o "$WORK/big.png" 2>"$WORK/time.txt" >/dev/null || {
        cat "$WORK/time.txt"; return 1; }
    local rss elapsed
    rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$WORK/time.txt")
    elapsed=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$WORK/time.txt")
    printf '%-34s peak resident %6.1f MiB, %s\n' "$label" "$(awk -v k="$rss" 'BEGIN { print k / 1024 }')" "$elapsed"
}
measure "default budget (256 MiB): pieces in a file"
measure "--memory 2G: pieces in memory" --memory 2G
