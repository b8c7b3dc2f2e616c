#!/usr/bin/env bash
# Builds and runs the project's jobs on Debian 12, installing missing packages.
#   ./build.sh demo      build, then qotga info and convert on examples/sample.tga
#   ./build.sh test      every test: unit and host tests, the same on older
#                        processors, the sanitizer build, the fuzz targets, the
#                        benchmark smoke run, the Windows DLL, the installed
#                        package and the Debian packages
#   ./build.sh unit | processors | sanitize | fuzz | windows | package   one of those
#   ./build.sh bench     the full benchmark (the test job runs a short smoke run)
set -euo pipefail
cd "$(dirname "$0")"
export JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}  # also for the scripts the jobs run
BASE_PACKAGES="cmake ninja-build g++ libgtest-dev libpng-dev zlib1g-dev"

need() {
    local missing=()
    for p in "$@"; do dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p"); done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "build.sh: installing Debian packages: ${missing[*]}" >&2
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

configure() {  # directory, cmake options...
    local dir=$1; shift
    cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir" -j "$JOBS"
}

demo() {
    need $BASE_PACKAGES
    configure build -DQOTGA_TESTS=OFF -DQOTGA_HOST=ON
    build/qohost/qotga info examples/sample.tga
    build/qohost/qotga convert examples/sample.tga -o build/sample.png
    build/qohost/qotga convert --stamp examples/sample.tga -o build/sample-stamp.png
    echo "wrote build/sample.png and build/sample-stamp.png"
}

unit() {
    need $BASE_PACKAGES
    configure build -DQOTGA_TESTS=ON -DQOTGA_HOST=ON
    ctest --test-dir build --output-on-failure -j "$JOBS"
}

# The module's tests, the host's in-process ones and the read-back of every
# kind of PNG qotga writes, once more on processors without AVX-512, without
# AVX2, and with SSE2 alone (QEMU in user mode): each takes code paths this
# machine's processor may never run. (The command-line suites test nothing
# that depends on the processor, and are left out.)
processors() {
    need $BASE_PACKAGES qemu-user
    configure build -DQOTGA_TESTS=ON -DQOTGA_HOST=ON
    local suites='Png*:PixelConvert*:Assembly*:RowStore*:GreyAlphaRows*:Conformance*:Input*:WrittenPng*'
    # Haswell without the features QEMU's emulation lacks, which it would warn of.
    for cpu in Haswell,-pcid,-x2apic,-tsc-deadline,-hle,-invpcid,-rtm Nehalem qemu64; do
        echo "processor ${cpu%%,*}"
        qemu-x86_64 -cpu "$cpu" build/tests/module_tests --gtest_brief=1
        # WrittenPng starts qotga itself: under the same processor.
        QOTGA_TEST_LAUNCHER="qemu-x86_64 -cpu $cpu" \
            qemu-x86_64 -cpu "$cpu" build/tests/host_tests --gtest_brief=1 --gtest_filter="$suites"
    done
}

sanitize() {
    need $BASE_PACKAGES
    configure build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQOTGA_SANITIZE=ON -DQOTGA_TESTS=ON -DQOTGA_HOST=ON
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        ctest --test-dir build-asan --output-on-failure -j "$JOBS"
}

fuzz() {
    need $BASE_PACKAGES clang-14 libclang-rt-14-dev llvm-14
    fuzz/run.sh "${FUZZ_SECONDS:-60}"
}

bench() {
    need $BASE_PACKAGES libbenchmark-dev libstb-dev python3-pil time
    # The peers of the end-to-end table; the smoke run compares with Pillow only.
    [ "${BENCH_MODE:---smoke}" = --full ] && need ffmpeg imagemagick graphicsmagick
    bench/run.sh "${BENCH_MODE:---smoke}"
}

windows() {
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        echo "build.sh: adding the i386 architecture for 32-bit Wine" >&2
        local sudo=""
        [ "$(id -u)" -ne 0 ] && sudo="sudo"
        $sudo dpkg --add-architecture i386
        $sudo apt-get update -qq
    fi
    need $BASE_PACKAGES g++-mingw-w64-i686-win32 clang-14 lld-14 llvm-14 wine wine32 python3
    configure build -DQOTGA_TESTS=ON -DQOTGA_HOST=ON
    tests/windows/run.sh
}

package() {
    need $BASE_PACKAGES pkgconf dpkg-dev lintian
    tests/package/run.sh
}

case "${1:-}" in
    demo) demo ;;
    unit) unit ;;
    processors) processors ;;
    sanitize) sanitize ;;
    fuzz) fuzz ;;
    windows) windows ;;
    package) package ;;
    bench) BENCH_MODE=--full bench ;;
    test) unit; processors; sanitize; fuzz; bench; windows; package ;;
    *) sed -n '2,9p' "$0" >&2; exit 2 ;;
esac
