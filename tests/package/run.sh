#!/usr/bin/env bash
# Installs, packages and uses the project the way a host author and a
# distribution do, and checks each result:
#   - a full install to a temporary prefix, used by a separate host project
#     through find_package with components, through pkg-config, and through
#     add_subdirectory of the source tree;
#   - an install of the headers alone: COMPONENTS headers is found, COMPONENTS
#     module is reported missing without stopping the configure;
#   - the three Debian packages from one cpack run: files, dependencies, no
#     maintainer scripts, stripped binaries, and lintian when it is installed.
#   tests/package/run.sh   (from anywhere; builds in build-package/)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
OUT=$ROOT/build-package
WORK=$OUT/work
HERE=$ROOT/tests/package
SAMPLE=$ROOT/examples/sample.tga
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}
rm -rf "$WORK"
mkdir -p "$WORK"

fail() { echo "package test: $*" >&2; exit 1; }
configure() { cmake -G Ninja "$@" >"$WORK/configure.log" 2>&1 || { cat "$WORK/configure.log" >&2; return 1; }; }
build() { cmake --build "$1" -j "$JOBS" >"$WORK/build.log" 2>&1 || { cat "$WORK/build.log" >&2; fail "cannot build $1"; }; }

SANITIZE="-fsanitize=address,undefined -fno-sanitize-recover=all"
# A stream layout other than the default, so that a host that does not get
# the module's layout from the package declares a stream the module misreads.
LAYOUT="-DQOTGA_STREAM_OPS_BEFORE_OPEN=2 -DQOTGA_STREAM_OPS_BETWEEN_READ_AND_SEEK=3"
# shellcheck disable=SC2086
configure -S "$ROOT" -B "$OUT" -DCMAKE_INSTALL_PREFIX=/usr -DQOTGA_TESTS=OFF -DQOTGA_HOST=ON $LAYOUT
build "$OUT"
VERSION=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$OUT/CMakeCache.txt")
ARCHDIR=lib/$(g++ -print-multiarch)

# The README's host example, as written there.
readme_block() {  # name, output file: the fenced block after "<!-- tgahost/NAME -->"
    awk -v mark="<!-- tgahost/$1 -->" '$0 == mark {found = 1; next}
        found && /^```/ {if (inside) exit; inside = 1; next} inside {print}' "$ROOT/README.md" >"$2"
    [ -s "$2" ] || fail "README.md has no tgahost/$1 block"
}
EXAMPLE=$WORK/example
mkdir -p "$EXAMPLE"
readme_block CMakeLists.txt "$EXAMPLE/CMakeLists.txt"
readme_block host.cpp "$EXAMPLE/host.cpp"

# Inputs: the sample, the sample marked right to left, the sample cut short
# inside its run-length data, and the sample with a postage stamp that runs
# past the end of the file.
FULL=$WORK/full
cmake --install "$OUT" --prefix "$FULL" >/dev/null
MIRRORED=$WORK/mirrored.tga
CUT=$WORK/cut.tga
cp "$SAMPLE" "$MIRRORED"
printf "\\x$(printf %x $(( $(od -An -tu1 -j17 -N1 "$SAMPLE") | 0x10 )))" | dd of="$MIRRORED" bs=1 seek=17 conv=notrunc 2>/dev/null
head -c 400 "$SAMPLE" >"$CUT"
poke() {  # file, offset, 32-bit little-endian value
    printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($3 & 255)) $(($3 >> 8 & 255)) $(($3 >> 16 & 255)) $(($3 >> 24 & 255)))" |
        dd of="$1" bs=1 seek="$2" conv=notrunc 2>/dev/null
}
le32() {  # file, offset
    local v=0 i
    for i in 3 2 1 0; do v=$((v * 256 + $(od -An -tu1 -j$(($2 + i)) -N1 "$1"))); done
    echo $v
}
STAMPCUT=$WORK/stamp-cut.tga
cp "$SAMPLE" "$STAMPCUT"
size=$(stat -c %s "$SAMPLE")
# The stamp moved into the footer: "TR" gives it 84 x 82 pixels, and 16 bytes
# of the file are left for them.
poke "$STAMPCUT" $(($(le32 "$SAMPLE" $((size - 26))) + 486)) $((size - 18))

# What each host build must print for a file is what the installed qotga reports.
expect_line() {  # file
    local info text
    info=$("$FULL/bin/qotga" info --json "$1") || fail "qotga info --json $1 failed"
    text=$("$FULL/bin/qotga" info "$1") || fail "qotga info $1 failed"
    field() { sed -n "s/.*\"$1\":\([^,]*\),.*/\1/p" <<<"$info"; }
    local stamp order mirror=""
    stamp=$(sed -n 's/.*"stamp":\[\([0-9]*\),\([0-9]*\)\].*/stamp \1 x \2/p' <<<"$info")
    # The order the module hands rows over in is in the text only.
    order=$(sed -n 's/^  row order:.*the module delivers them \([a-z]*\) row first$/\1/p' <<<"$text")
    [ -n "$order" ] || fail "qotga info $1 does not say how the module delivers rows: $text"
    [ "$(field rightToLeft)" = true ] && mirror=", right to left"
    echo "$1: $(field width) x $(field height), $(field samples) samples, $order row first, ${stamp:-no stamp}$mirror, by $(sed -n 's/.*"author":"\([^"]*\)".*/\1/p' <<<"$info")"
}
EXPECTED="$(expect_line "$SAMPLE")
$(expect_line "$MIRRORED")"
grep -q "right to left" <<<"$EXPECTED" || fail "the mirrored sample is not right to left: $EXPECTED"
"$FULL/bin/qotga" info --json "$STAMPCUT" | grep -q '"stamp":\[84,82\]' || fail "$STAMPCUT has no 84 x 82 stamp"
status=0
"$FULL/bin/qotga" convert --stamp "$STAMPCUT" -o "$WORK/stamp-cut.png" 2>/dev/null || status=$?
[ "$status" -eq 1 ] || fail "qotga convert --stamp $STAMPCUT: exit status $status, not 1"

check_host() {  # name, module it must load, host
    local name=$1 module=$2 host=$3 out status=0 loaded
    out=$("$host" "$SAMPLE" "$MIRRORED" 2>&1) || fail "$name: $out"
    [ "$out" = "$EXPECTED" ] || fail "$name printed:
$out
  qotga says:
$EXPECTED"
    loaded=$(LD_DEBUG=files "$host" "$SAMPLE" 2>&1 >/dev/null | sed -n 's/.*file=\([^ ]*vorodid70[^ ]*\) .*dynamically loaded.*/\1/p')
    [ -n "$loaded" ] && [ "$(realpath "$loaded")" = "$module" ] || fail "$name loads '$loaded', not $module"
    out=$("$host" "$SAMPLE" "$CUT" 2>&1) || status=$?
    [ "$status" -eq 1 ] || fail "$name: exit status $status with a damaged file"
    grep -qx "$CUT: row [1-9][0-9]* cannot be read" <<<"$out" || fail "$name on the damaged file: $out"
    status=0
    out=$("$host" "$STAMPCUT" 2>&1) || status=$?
    [ "$status" -eq 1 ] && [ "$out" = "$STAMPCUT: the postage stamp cannot be read" ] ||
        fail "$name on the damaged stamp: status $status, $out"
    echo "package test: $name: the README's host reads as qotga does, and names the damaged row and stamp"
}

# find_package with components: the README's CMake project, then one that
# also uses vorodid70::module and vorodid70::qotga
MODULE=$FULL/$ARCHDIR/vorodid70/vorodid70.so
configure -S "$EXAMPLE" -B "$WORK/find" -DCMAKE_PREFIX_PATH="$FULL"
build "$WORK/find"
check_host find_package "$MODULE" "$WORK/find/tgahost"
configure -S "$HERE/consumer" -B "$WORK/targets" -DCMAKE_PREFIX_PATH="$FULL" -DHOST_SOURCE="$EXAMPLE/host.cpp"
build "$WORK/targets"
cmp -s "$WORK/targets/vorodid70.so" "$MODULE" || fail "\$<TARGET_FILE:vorodid70::module> is not the installed module"
[ "$(cat "$WORK/targets/qotga-path.txt")" = "$FULL/bin/qotga" ] || fail "vorodid70::qotga is $(cat "$WORK/targets/qotga-path.txt")"

# pkg-config, with no CMake on the host's side: the README's command, with
# the sanitizers on the host's own code
export PKG_CONFIG_PATH="$FULL/$ARCHDIR/pkgconfig"
[ "$(realpath "$(pkg-config --variable=moduledir vorodid70)")/vorodid70.so" = "$MODULE" ] || fail "pkg-config moduledir"
mkdir -p "$WORK/pc"
# shellcheck disable=SC2046,SC2086
(cd "$EXAMPLE" && c++ -std=c++20 host.cpp -o "$WORK/pc/tgahost" -pthread $(pkg-config --cflags --libs vorodid70) \
    $SANITIZE -DVORODID70_MODULE="\"$(pkg-config --variable=module vorodid70)\"") || fail "cannot build with pkg-config"
check_host pkg-config "$MODULE" "$WORK/pc/tgahost"
unset PKG_CONFIG_PATH

# add_subdirectory: the module and the host targets, none of the project's
# tests, tools or -Werror, built with the includer's flags. Those are the
# sanitizers here, so the module is instrumented too and a buffer the host
# sizes too small for what the module writes into it is caught.
# shellcheck disable=SC2086
configure -S "$HERE/consumer" -B "$WORK/sub" -DVORODID70_SOURCE_DIR="$ROOT" -DHOST_SOURCE="$EXAMPLE/host.cpp" $LAYOUT \
    -DCMAKE_CXX_FLAGS="$SANITIZE" -DCMAKE_EXE_LINKER_FLAGS="$SANITIZE" -DCMAKE_MODULE_LINKER_FLAGS="$SANITIZE"
build "$WORK/sub"
check_host add_subdirectory "$WORK/sub/vorodid70/qotgard/vorodid70.so" "$WORK/sub/tgahost"
cmp -s "$WORK/sub/vorodid70.so" "$WORK/sub/vorodid70/qotgard/vorodid70.so" || fail "\$<TARGET_FILE:vorodid70::module> in the source tree"
targets=$(ninja -C "$WORK/sub" -t targets all)
for t in module_tests host_tests qotga; do
    ! grep -q "^$t:" <<<"$targets" || fail "add_subdirectory builds $t"
done
! grep -q -- "-Werror" "$WORK/sub/build.ninja" || fail "add_subdirectory compiles with -Werror"

# The headers alone
HEADERS=$WORK/headers
cmake --install "$OUT" --component headers --prefix "$HEADERS" >/dev/null
[ ! -e "$HEADERS/$ARCHDIR/vorodid70" ] || fail "the headers component installs the module"
probe() { configure -S "$HERE/probe" -B "$WORK/probe" -DCMAKE_PREFIX_PATH="$HEADERS" "$@"; }
probe -DWANT=headers -DHOW=REQUIRED || fail "COMPONENTS headers not found with only the headers installed"
grep -q "probe: found=1 targets=host;kit module=$" "$WORK/configure.log" || fail "headers only: $(grep probe: "$WORK/configure.log")"
rm -rf "$WORK/probe"
probe -DWANT=module -DHOW=QUIET || fail "COMPONENTS module QUIET stopped the configure"
grep -q "probe: found=0 targets=host;kit module=$" "$WORK/configure.log" || fail "module QUIET: $(grep probe: "$WORK/configure.log")"
rm -rf "$WORK/probe"
! probe -DWANT="headers;module" -DHOW=REQUIRED 2>/dev/null || fail "COMPONENTS module REQUIRED found without the module"
grep -q "components not installed: module" "$WORK/configure.log" || fail "the failure does not name the missing component"
echo "package test: headers only: COMPONENTS headers found, COMPONENTS module missing"

# The Debian packages, from one cpack run started elsewhere. They carry the
# test's stream layout, not the default one: a test's, not for installing,
# so none is left behind (the README's recipe makes the packages to ship).
rm -f "$OUT"/*.deb
trap 'rm -f "$OUT"/*.deb; rm -rf "$OUT/_CPack_Packages"' EXIT
(cd "$WORK" && cpack --config "$OUT/CPackConfig.cmake" >"$WORK/cpack.log" 2>&1) || { cat "$WORK/cpack.log" >&2; fail "cpack failed"; }
[ -z "$(find "$WORK" -maxdepth 1 -name '*.deb')" ] || fail "cpack wrote packages into the current directory"
MODULE_DEB=$OUT/libvorodid70-module_${VERSION}_$(dpkg --print-architecture).deb
DEV_DEB=$OUT/vorodid70-dev_${VERSION}_$(dpkg --print-architecture).deb
TOOLS_DEB=$OUT/qotga_${VERSION}_$(dpkg --print-architecture).deb

files() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | sort | tr '\n' ' '; }
docs() { echo "usr/share/doc/$1/changelog.gz usr/share/doc/$1/copyright"; }
expect_files() {  # package, files...
    local deb=$1; shift
    local want
    want=$(printf '%s\n' "$@" | sort | tr '\n' ' ')
    [ "$(files "$deb")" = "$want" ] || fail "$(basename "$deb") holds: $(files "$deb")
  expected: $want"
}
# shellcheck disable=SC2046
expect_files "$MODULE_DEB" "usr/$ARCHDIR/vorodid70/vorodid70.so" $(docs libvorodid70-module)
# shellcheck disable=SC2046
expect_files "$TOOLS_DEB" usr/bin/qotga usr/share/man/man1/qotga.1.gz $(docs qotga)
headers="$(cd "$ROOT/qotgard/host" && ls -- *.h | sed 's|^|usr/include/qotgard/host/|')
$(cd "$ROOT/hostkit" && ls -- *.h | sed 's|^|usr/include/qotgard/host/kit/|')"
cmakedir=usr/$ARCHDIR/cmake/vorodid70
# shellcheck disable=SC2046
expect_files "$DEV_DEB" $headers "usr/$ARCHDIR/libvorodid70kit.a" "usr/$ARCHDIR/pkgconfig/vorodid70.pc" \
    $cmakedir/vorodid70Config.cmake $cmakedir/vorodid70ConfigVersion.cmake \
    $cmakedir/vorodid70Targets.cmake $cmakedir/vorodid70Targets-release.cmake $(docs vorodid70-dev)

depends() { dpkg-deb -f "$1" Depends | tr ',' '\n' | sed 's/^ *//; s/ *(.*//' | sort | tr '\n' ' '; }
runtimes="libc6 libgcc-s1 libstdc++6"
only() {  # package, allowed dependencies...
    local deb=$1 d; shift
    for d in $(depends "$deb"); do
        [[ " $* " == *" $d "* ]] || fail "$(basename "$deb") depends on $d: $(depends "$deb")"
    done
}
has() {  # package, required dependencies...
    local deb=$1 d; shift
    for d in "$@"; do
        [[ " $(depends "$deb") " == *" $d "* ]] || fail "$(basename "$deb") does not depend on $d: $(depends "$deb")"
    done
}
# shellcheck disable=SC2086
only "$MODULE_DEB" $runtimes
has "$MODULE_DEB" libc6
only "$DEV_DEB" libvorodid70-module
has "$DEV_DEB" libvorodid70-module
# shellcheck disable=SC2086
only "$TOOLS_DEB" $runtimes zlib1g libvorodid70-module
has "$TOOLS_DEB" zlib1g libvorodid70-module
for deb in "$DEV_DEB" "$TOOLS_DEB"; do
    dpkg-deb -f "$deb" Depends | grep -q "libvorodid70-module (= $VERSION)" || fail "$(basename "$deb"): module version not pinned"
done

changelog_version=$(sed -n '1s/^[^ ]* (\([^)]*\)).*/\1/p' "$ROOT/packaging/debian/changelog")
for deb in "$MODULE_DEB" "$DEV_DEB" "$TOOLS_DEB"; do
    scripts=$(dpkg-deb --ctrl-tarfile "$deb" | tar t | sed 's|^\./||' | grep -vx -e control -e md5sums -e '' || true)
    [ -z "$scripts" ] || fail "$(basename "$deb") has maintainer scripts: $scripts"
    [ "$(dpkg-deb -f "$deb" Version)" = "$changelog_version" ] || fail "$(basename "$deb"): changelog is for $changelog_version"
    [ "$(dpkg-deb -f "$deb" Description | wc -l)" -gt 2 ] || fail "$(basename "$deb"): no extended description"
done

unpacked=$WORK/unpacked
dpkg-deb -x "$MODULE_DEB" "$unpacked"
dpkg-deb -x "$TOOLS_DEB" "$unpacked"
for elf in "$unpacked/usr/$ARCHDIR/vorodid70/vorodid70.so" "$unpacked/usr/bin/qotga"; do
    ! readelf -S "$elf" | grep -q -e '\.symtab' -e '\.debug_' || fail "$elf is not stripped"
done
echo "package test: $(basename "$MODULE_DEB") $(basename "$DEV_DEB") $(basename "$TOOLS_DEB"): contents and dependencies as expected"

if command -v lintian >/dev/null; then
    status=0
    report=$(lintian --fail-on error,warning "$MODULE_DEB" "$DEV_DEB" "$TOOLS_DEB" 2>&1) || status=$?
    grep -v "running with root privileges" <<<"$report" || true
    [ "$status" -eq 0 ] || fail "lintian reports errors or warnings"
    echo "package test: lintian: no errors, no warnings"
else
    echo "package test: lintian is not installed; skipped"
fi
