#!/usr/bin/env bash
# Shows that the released Linux VST3 plug-in builds reproducibly: the last commit, built from
# clean as scripts/build/build-release-linux.sh builds it (against Debian 11) in folders of different
# names and depths, gives the same Sorvane.so byte for byte. Otherwise it
# prints how many bytes differ, where the first ones are (offset and ELF section) and fails.
# Uncommitted changes are not part of it: commit first.
#
# Two builds are compared: a clone built from clean with ccache off, and either a second such
# clone or, with --against, a release build folder of this checkout (the test command's
# build-release/, which it has just built). That folder counts only if it was configured from
# this checkout at its last commit, against Debian 11, with the path maps, and the checkout has
# no uncommitted changes; if not, or if its Sorvane.so differs, a second clone is built and the
# two clones decide. All builds share the cache holding the framework's source, the static
# libraries and the Debian 11 system they are built against; the path maps the build sets make
# where that cache, the checkout and the build folder are not matter.
# Each build's time is printed: each one as long as a fresh build of the framework.
#
#   check-reproducible.sh [--work DIR] [--against BUILD_DIR]
#       --work: a new folder for the clones (a fresh folder under /tmp by default, removed after)
set -euo pipefail
me=check-reproducible
usage () { echo "$me: usage: check-reproducible.sh [--work DIR] [--against BUILD_DIR]" >&2; exit 2; }

work=""
against=""
while [ $# -gt 0 ]; do
    case $1 in
        --work) [ -n "${2:-}" ] || usage; work=$2; shift 2 ;;
        --against)
            [ -n "${2:-}" ] || usage
            [ -d "$2" ] || { echo "$me: no build folder $2" >&2; exit 2; }
            against=$(cd "$2" && pwd); shift 2 ;;
        *) echo "$me: unknown argument $1" >&2; usage ;;
    esac
done
source=$(cd "$(dirname "$0")/../.." && pwd)
if [ -z "$work" ]; then
    work=$(mktemp -d /tmp/sorvane-reproducible.XXXXXX)
    trap 'rm -rf "$work"' EXIT
else
    [ ! -e "$work" ] || { echo "$me: $work exists; give a new folder" >&2; exit 2; }
    mkdir -p "$work"
    work=$(cd "$work" && pwd)
fi
uncommitted=$(git -C "$source" status --porcelain --untracked-files=no)
[ -z "$uncommitted" ] \
    || echo "$me: note: uncommitted changes are not part of the builds (they build $(git -C "$source" rev-parse --short HEAD))"

# Both clones build this very commit, even if another is made meanwhile.
revision=$(git -C "$source" rev-parse HEAD)

started=$SECONDS
figures=()
so=Sorvane_artefacts/Release/VST3/Sorvane.vst3/Contents/x86_64-linux/Sorvane.so
sysroot=$(bash "$source/scripts/systems/make-debian-system.sh" --build bullseye | tail -n 1)
clones=("$work/one/sorvane" "$work/second/deeper/other-name")
buildClone () {
    local clone=$1 stage=$SECONDS
    echo "== $me: building in $clone"
    git clone -q --no-hardlinks "$source" "$clone"
    git -C "$clone" checkout -q --detach "$revision"
    # Configured as scripts/build/build-release-linux.sh configures the release. Configuring builds the
    # framework's helper tool, which writes source files but is no part of the plug-in: it may
    # come from ccache; the plug-in's compiles may not.
    (cd "$clone" \
        && cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release \
                 "-DCMAKE_TOOLCHAIN_FILE=$clone/cmake/Linux-bullseye-x86_64.cmake" "-DSORVANE_SYSROOT=$sysroot" \
                 >"$clone.configure.log" 2>&1 \
        && CCACHE_DISABLE=1 cmake --build build-release -j"$(nproc)" --target Sorvane_VST3 >"$clone.build.log" 2>&1) \
        || { tail -n 30 "$clone.configure.log" "$clone.build.log" 2>/dev/null >&2; echo "$me: the build in $clone failed" >&2; exit 1; }
    [ -f "$clone/build-release/$so" ] || { echo "$me: no $so in $clone/build-release" >&2; exit 1; }
    figures+=("build in $clone: $((SECONDS - stage)) s")
}

# Why the given build folder cannot stand for a clean build of the last commit, if it cannot.
unfit () {
    local cache=$against/CMakeCache.txt
    [ -f "$cache" ] || { echo "it holds no CMake build"; return; }
    local home
    home=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$cache")
    # The same folder, whichever way a link names it.
    [ -n "$home" ] && [ "$home" -ef "$source" ] || { echo "it was configured from another checkout"; return; }
    grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$cache" || { echo "it is not a Release build"; return; }
    grep -q '^CMAKE_TOOLCHAIN_FILE:[A-Z]*=.*/Linux-bullseye-x86_64\.cmake$' "$cache" \
        || { echo "it is not a release build against Debian 11"; return; }
    grep -qx 'SORVANE_REPRODUCIBLE:BOOL=ON' "$cache" || { echo "it was configured without the path maps"; return; }
    [ -z "$uncommitted" ] || { echo "the checkout has uncommitted changes"; return; }
    grep -qx "export SOURCE_DATE_EPOCH=$(git -C "$source" log -1 --format=%ct)" "$against/compiler-launcher" 2>/dev/null \
        || { echo "it was configured before the last commit"; return; }
    [ -f "$against/$so" ] || { echo "it holds no built VST3 plug-in"; return; }
}

buildClone "${clones[0]}"
a=${clones[0]}/build-release/$so
b=""
if [ -n "$against" ]; then
    why=$(unfit)
    if [ -z "$why" ] && cmp -s "$a" "$against/$so"; then
        b=$against/$so
    elif [ -z "$why" ]; then
        echo "$me: note: $against/$so differs from the clean build; building a second clone to see whether the clean builds agree"
    else
        echo "$me: note: $against does not stand for a clean build of the last commit ($why); building a second clone"
    fi
fi
if [ -z "$b" ]; then
    buildClone "${clones[1]}"
    b=${clones[1]}/build-release/$so
fi

echo "== $me: figures"
printf '%s\n' "${figures[@]}" "took $((SECONDS - started)) s in all"
if cmp -s "$a" "$b"; then
    echo "$me: Sorvane.so is the same, byte for byte, in ${a%/$so} and ${b%/$so} ($(stat -c %s "$a") bytes, sha256 $(sha256sum "$a" | cut -c1-16))"
    exit 0
fi

# Where they differ: the count, then the first differing offsets with the section holding each.
echo "$me: Sorvane.so differs between the builds: $(stat -c %s "$a") and $(stat -c %s "$b") bytes, $(cmp -l "$a" "$b" 2>/dev/null | wc -l) bytes differ" >&2
sections=$(readelf -S -W "$a" | awk '/^ *\[ *[0-9]+\] +[^ ]/ && !/NULL|NOBITS/ { sub(/^ *\[ *[0-9]+\] */, ""); print $1, $4, $5 }')
cmp -l "$a" "$b" 2>/dev/null | head -n 20 | while read -r offset x y; do
    offset=$((offset - 1))
    where=$(echo "$sections" | while read -r name off size; do
        [ "$size" != "" ] || continue
        if [ $((16#$off)) -le "$offset" ] && [ "$offset" -lt $((16#$off + 16#$size)) ]; then echo "$name"; fi
    done | head -n 1)
    printf '%s: offset 0x%x (%s): byte %03o vs %03o (octal)\n' "$me" "$offset" "${where:-outside the sections}" "0$x" "0$y" >&2
done
strings -a -n 8 "$a" | grep -F -e "$work" -e "$source" | head -n 5 | sed "s/^/$me: a build path in the binary: /" >&2 || true
exit 1
