#!/usr/bin/env bash
# Shows that the Linux VST3 plug-in builds reproducibly: the last commit, cloned twice into
# folders of different names and depths, each built from clean with ccache off, gives the same
# Sorvane.so byte for byte. Otherwise it prints how many bytes differ, where the first ones are
# (offset and ELF section) and fails. Uncommitted changes are not part of it: commit first.
# Both builds share the cache holding the framework's source and the static libraries; the path
# maps the build sets make where that cache, the checkout and the build folder are not matter.
# Each build's time is printed. Two full framework builds: about as long as two fresh builds.
#
#   check-reproducible.sh [--work DIR]    (a fresh folder under /tmp by default, removed after)
set -euo pipefail
me=check-reproducible
usage () { echo "$me: usage: check-reproducible.sh [--work DIR]" >&2; exit 2; }

work=""
while [ $# -gt 0 ]; do
    case $1 in
        --work) [ -n "${2:-}" ] || usage; work=$2; shift 2 ;;
        *) echo "$me: unknown argument $1" >&2; usage ;;
    esac
done
source=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "$work" ]; then
    work=$(mktemp -d /tmp/sorvane-reproducible.XXXXXX)
    trap 'rm -rf "$work"' EXIT
else
    [ ! -e "$work" ] || { echo "$me: $work exists; give a new folder" >&2; exit 2; }
    mkdir -p "$work"
    work=$(cd "$work" && pwd)
fi
[ -z "$(git -C "$source" status --porcelain --untracked-files=no)" ] \
    || echo "$me: note: uncommitted changes are not part of the builds (they build $(git -C "$source" rev-parse --short HEAD))"

# Both clones build this very commit, even if another is made meanwhile.
revision=$(git -C "$source" rev-parse HEAD)

started=$SECONDS
figures=()
so=build/Sorvane_artefacts/Release/VST3/Sorvane.vst3/Contents/x86_64-linux/Sorvane.so
clones=("$work/one/sorvane" "$work/second/deeper/other-name")
for clone in "${clones[@]}"; do
    stage=$SECONDS
    echo "== $me: building in $clone"
    git clone -q --no-hardlinks "$source" "$clone"
    git -C "$clone" checkout -q --detach "$revision"
    (cd "$clone" \
        && CCACHE_DISABLE=1 cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DSORVANE_REPRODUCIBLE=ON -DSORVANE_BUILD_TESTS=OFF \
               -DSORVANE_BUILD_TOOLS=OFF >"$clone.configure.log" 2>&1 \
        && CCACHE_DISABLE=1 cmake --build build -j"$(nproc)" --target Sorvane_VST3 >"$clone.build.log" 2>&1) \
        || { tail -n 30 "$clone.configure.log" "$clone.build.log" 2>/dev/null >&2; echo "$me: the build in $clone failed" >&2; exit 1; }
    [ -f "$clone/$so" ] || { echo "$me: no $so in $clone" >&2; exit 1; }
    figures+=("build in $clone: $((SECONDS - stage)) s")
done

a=${clones[0]}/$so
b=${clones[1]}/$so
echo "== $me: figures"
printf '%s\n' "${figures[@]}" "took $((SECONDS - started)) s in all"
if cmp -s "$a" "$b"; then
    echo "$me: Sorvane.so is the same in both builds, byte for byte ($(stat -c %s "$a") bytes, sha256 $(sha256sum "$a" | cut -c1-16))"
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
strings -a -n 8 "$a" | grep -F -e "$work" | head -n 5 | sed "s/^/$me: a build path in the binary: /" >&2 || true
exit 1
