#!/usr/bin/env bash
# Cross-builds vorodid70.dll for 32-bit Windows and checks the binary (exports,
# imports, no thread-local storage or start-up code, no time stamp, no
# symbols, the same bytes from a second build, vzeroupper on leaving the AVX2
# kernels), then builds the MSVC-ABI host test with clang and runs it under
# Wine: once with the default stream layout, once with the DLL and the host
# both built for another one.
#   tests/windows/run.sh   (from anywhere; needs the Linux build in build/ for the fixtures)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
cd "$ROOT"
OUT=build-win
HOSTDIR=$OUT/msvc-host

export WINEPREFIX="$ROOT/$OUT/wineprefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
# A server left by a killed run makes the next one exit 2 without a word.
if [ -d "$WINEPREFIX" ]; then timeout 20 wineserver -k >/dev/null 2>&1 || true; fi
trap 'timeout 20 wineserver -k >/dev/null 2>&1 || true' EXIT

dll() {  # build directory, extra cmake options...
    local dir=$1; shift
    cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release \
        -DQOTGA_TESTS=OFF -DQOTGA_HOST=OFF "$@" >/dev/null
    cmake --build "$dir" >/dev/null
}
dll $OUT
dll $OUT-again
dll $OUT-layout -DQOTGA_STREAM_OPS_BEFORE_OPEN=2 -DQOTGA_STREAM_OPS_BETWEEN_READ_AND_SEEK=3
DLL=$OUT/qotgard/vorodid70.dll

fail() { echo "run.sh: $*" >&2; exit 1; }
headers=$(objdump -p $DLL)
exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$headers" | awk '/^\t\[/ {print $NF}' | tr '\n' ' ')
imports=$(awk '/DLL Name:/ {print $3}' <<<"$headers" | sort | tr '\n' ' ')
echo "exports: $exports"
echo "imports: $imports"
[ "$exports" = "moduleIdentify newQoFileAnalyzer " ] || fail "unexpected exports"
for d in $imports; do
    case "$d" in KERNEL32.dll|msvcrt.dll) ;; *) fail "unexpected import $d" ;; esac
done
grep -q '^Time/Date[[:space:]]*Thu Jan  1 00:00:00 1970' <<<"$headers" || fail "the DLL carries a link time stamp"
grep -q '^Entry 9 00000000 00000000 Thread Storage Directory' <<<"$headers" || fail "the DLL has a thread-local storage directory"
sections=$(objdump -h $DLL | awk '$1 ~ /^[0-9]+$/ {print $2}' | tr '\n' ' ')
echo "sections: $sections"
for s in $sections; do
    case "$s" in .tls|.CRT|.ctors|.dtors|.init_array) fail "the DLL has a $s section" ;; esac
done
# Static initialisers would sit in the objects' .ctors sections (the linker
# folds those into .text, where they would simply never run).
initialisers=$(objdump -h $OUT/qotgard/libqotgard_core.a $OUT/qotgard/CMakeFiles/vorodid70.dir/*.obj |
    awk '/file format/ {f=$1} $2 ~ /^\.(ctors|init_array)/ {print f}')
[ -z "$initialisers" ] || fail "static initialisers in $initialisers"
objdump -t $DLL | grep -q 'no symbols' || fail "the DLL is not stripped"
cmp $DLL $OUT-again/qotgard/vorodid70.dll || fail "two builds of the same sources differ"
echo "stripped, no time stamp, no TLS directory, two builds identical ($(stat -c %s $DLL) bytes)"
python3 tests/UpperHalvesCleared.py $OUT/qotgard/CMakeFiles/qotgard_core.dir/reader/RowKernels.cpp.obj

# The host test, laid out as Microsoft's compiler lays it out.
mkdir -p $HOSTDIR
build/tests/windows_fixtures $HOSTDIR/fixtures
llvm-dlltool-14 -m i386 -k -d tests/windows/kernel32.def -l $HOSTDIR/kernel32.lib
llvm-dlltool-14 -m i386 -d tests/windows/msvcrt.def -l $HOSTDIR/msvcrt.lib
host() {  # name, DLL, compiler options...
    local name=$1 dll=$2; shift 2
    local dir=$HOSTDIR/$name
    mkdir -p "$dir"
    local flags="--target=i686-pc-windows-msvc -O2 -std=c++20 -ffreestanding -fno-exceptions -fno-rtti
                 -fno-stack-protector -fno-threadsafe-statics -nostdinc++ -mno-stack-arg-probe -Wall -Werror $*"
    local objs=()
    for src in MsvcHostTest Checks GuardedCall FailingHeap MsvcRuntime; do
        clang++-14 $flags -c tests/windows/$src.cpp -o "$dir/$src.obj"
        objs+=("$dir/$src.obj")
    done
    lld-link-14 /nologo /subsystem:console /nodefaultlib /entry:mainCRTStartup /out:"$dir/host.exe" \
        "${objs[@]}" $HOSTDIR/kernel32.lib $HOSTDIR/msvcrt.lib
    cp "$dll" "$dir/vorodid70.dll"
}
host default $DLL
host second $OUT-layout/qotgard/vorodid70.dll -DHOST_STREAM_UNUSED_BEFORE_OPEN=2 -DHOST_STREAM_UNUSED_BETWEEN_READ_AND_SEEK=3

mkdir -p "$WINEPREFIX"
# Wine's services inherit stdio of the first process: start them detached.
wineserver -p
timeout 120 wineboot -i </dev/null >/dev/null 2>&1 || true
status=0
for name in default second; do
    echo "== host and DLL built for the $name stream layout"
    (cd $HOSTDIR/$name && timeout 300 wine host.exe </dev/null) || status=1
done
exit $status
