#!/usr/bin/env bash
# Builds the fuzz targets, makes each target's seed corpus in its own input
# format (with the files of ../shared/tga-suite when present), and runs each
# target for a bounded time.
#   fuzz/run.sh [seconds per target] [--coverage]
# Fails on any finding; the crashing input is left in build-fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=${1:-60}
COVERAGE=${2:-}
CXX=$(command -v clang++-14 || command -v clang++)
cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER="$CXX" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQOTGA_FUZZ=ON -DQOTGA_TESTS=OFF >/dev/null
cmake --build build-fuzz -j "${JOBS:-$(nproc)}"
WORK=build-fuzz/work
rm -rf "$WORK" && mkdir -p "$WORK/suite" build-fuzz/findings
if [ -d ../shared/tga-suite ]; then find ../shared/tga-suite -name '*.tga' -exec cp {} "$WORK/suite/" \; ; fi
build-fuzz/fuzz/fuzz_make_seeds "$WORK/seeds" "$WORK/suite"
status=0
for t in lifecycle call_order assembly png_encoder; do
    mkdir -p "$WORK/corpus_$t" "$WORK/seeds/$t"
    if ! build-fuzz/fuzz/fuzz_$t -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix=build-fuzz/findings/$t- \
        "$WORK/corpus_$t" "$WORK/seeds/$t" >"$WORK/log_$t.txt" 2>&1; then
        echo "fuzz_$t: FINDING" >&2
        tail -40 "$WORK/log_$t.txt" >&2
        status=1
    fi
    echo "fuzz_$t: $(grep -o 'number_of_executed_units: [0-9]*' "$WORK/log_$t.txt" | tail -1)"
done
if [ "$COVERAGE" = "--coverage" ]; then
    cmake -S . -B build-fuzz-cov -G Ninja -DCMAKE_CXX_COMPILER="$CXX" -DQOTGA_FUZZ=ON -DQOTGA_FUZZ_COVERAGE=ON \
        -DQOTGA_TESTS=OFF >/dev/null
    cmake --build build-fuzz-cov -j "${JOBS:-$(nproc)}"
    rm -f build-fuzz-cov/*.profraw
    for t in lifecycle call_order assembly; do
        LLVM_PROFILE_FILE="build-fuzz-cov/$t.profraw" build-fuzz-cov/fuzz/fuzz_$t -runs=0 \
            "$WORK/corpus_$t" "$WORK/seeds/$t" >/dev/null 2>&1
    done
    llvm-profdata-14 merge -o build-fuzz-cov/all.profdata build-fuzz-cov/*.profraw
    llvm-cov-14 report build-fuzz-cov/fuzz/fuzz_lifecycle -object build-fuzz-cov/fuzz/fuzz_call_order \
        -object build-fuzz-cov/fuzz/fuzz_assembly -instr-profile=build-fuzz-cov/all.profdata \
        "$PWD/qotgard" | tail -25
fi
exit $status
