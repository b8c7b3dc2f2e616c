#!/usr/bin/env bash
# Cross-builds vorodid70.dll for 32-bit Windows, checks its export and import
# tables, builds the MSVC-ABI host test with clang, and runs it under Wine.
#   tests/windows/run.sh   (from anywhere; needs the Linux build in build/ for the fixtures)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
cd "$ROOT"
OUT=build-win
cmake -S . -B $OUT -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release \
    -DQOTGA_TESTS=OFF -DQOTGA_HOST=OFF >/dev/null
cmake --build $OUT
DLL=$OUT/qotgard/vorodid70.dll

exports=$(objdump -p $DLL | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk '/^\t\[/ {print $NF}' | tr '\n' ' ')
imports=$(objdump -p $DLL | awk '/DLL Name:/ {print $3}' | sort | tr '\n' ' ')
echo "exports: $exports"
echo "imports: $imports"
[ "$exports" = "moduleIdentify newQoFileAnalyzer " ] || { echo "unexpected exports" >&2; exit 1; }
for dll in $imports; do
    case "$dll" in KERNEL32.dll|msvcrt.dll) ;; *) echo "unexpected import $dll" >&2; exit 1 ;; esac
done

# The host test, laid out as Microsoft's compiler lays it out.
HOST=$OUT/msvc-host
mkdir -p $HOST
FLAGS="--target=i686-pc-windows-msvc -O2 -std=c++20 -ffreestanding -fno-exceptions -fno-rtti -fno-stack-protector
       -fno-threadsafe-statics -nostdinc++ -mno-stack-arg-probe -Wall -Werror -Itests/windows/shim -Iqotgard"
clang++-14 $FLAGS -c tests/windows/MsvcHostTest.cpp -o $HOST/host.obj
clang++-14 $FLAGS -c tests/windows/MsvcRuntime.cpp -o $HOST/runtime.obj
llvm-dlltool-14 -m i386 -k -d tests/windows/kernel32.def -l $HOST/kernel32.lib
llvm-dlltool-14 -m i386 -d tests/windows/msvcrt.def -l $HOST/msvcrt.lib
lld-link-14 /nologo /subsystem:console /nodefaultlib /entry:mainCRTStartup /out:$HOST/host.exe \
    $HOST/host.obj $HOST/runtime.obj $HOST/kernel32.lib $HOST/msvcrt.lib

build/tests/windows_fixtures $HOST
cp $DLL $HOST/

export WINEPREFIX="$ROOT/$OUT/wineprefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$WINEPREFIX"
# Wine's services inherit stdio of the first process: start them detached.
wineserver -p
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
timeout 120 wineboot -i </dev/null >/dev/null 2>&1 || true
cd $HOST
timeout 60 wine host.exe </dev/null
