#!/usr/bin/env bash
# Builds and runs the benchmark, then Pillow on the same run-length files.
#   bench/run.sh [--smoke|--full]   (--smoke: small pictures, short runs; prints the tables)
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQOTGA_BENCH=ON -DQOTGA_TESTS=OFF >/dev/null
cmake --build build-bench
OUT=build-bench/results
mkdir -p $OUT
ARGS=(--csv $OUT/results.csv --write-files $OUT/files)
if [ "${1:-}" = "--smoke" ]; then ARGS+=(--size 256 --benchmark_min_time=0.01); fi
build-bench/bench/decode_bench "${ARGS[@]}" --benchmark_format=console | tee $OUT/table.txt | sed -n '/^[0-9]* x [0-9]*, Mpx/,$p'
echo
/usr/bin/python3 bench/pillow_rle.py $OUT/results.csv $OUT/files
