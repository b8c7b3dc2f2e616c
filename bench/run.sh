#!/usr/bin/env bash
# Builds and runs the benchmarks: decoding (with Pillow on the same run-length
# files), the PNG encoders, and whole conversions against the peers.
#   bench/run.sh [--smoke|--full]   (--smoke: small pictures, short runs, Pillow as
#                                    the only peer; prints the tables, meets no number)
# BENCH_CPUS=10-13 pins every converting process to those processors;
# BENCH_BEFORE=path/to/an/older/qotga adds it to the end-to-end table.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQOTGA_BENCH=ON -DQOTGA_TESTS=OFF >/dev/null
cmake --build build-bench
OUT=build-bench/results
mkdir -p $OUT
ARGS=(--csv $OUT/results.csv --write-files $OUT/files)
SIZE=4096 REPEAT=3 PEERS=ffmpeg,pillow,imagemagick,graphicsmagick
if [ "${1:-}" = "--smoke" ]; then
    ARGS+=(--size 256 --benchmark_min_time=0.01)
    SIZE=256 REPEAT=1 PEERS=pillow
fi
build-bench/bench/decode_bench "${ARGS[@]}" --benchmark_format=console | tee $OUT/table.txt | sed -n '/^[0-9]* x [0-9]*, Mpx/,$p'
echo
/usr/bin/python3 bench/pillow_rle.py $OUT/results.csv $OUT/files
echo
build-bench/bench/png_bench --size $SIZE --repeat $REPEAT
echo
build-bench/bench/make_bench_images $OUT/pictures $SIZE >/dev/null
/usr/bin/python3 bench/end_to_end.py --qotga build-bench/qohost/qotga --images $OUT/pictures --repeat $REPEAT \
    --tools $PEERS --out $OUT/converted ${BENCH_CPUS:+--cpus "$BENCH_CPUS"} ${BENCH_BEFORE:+--before "$BENCH_BEFORE"}
