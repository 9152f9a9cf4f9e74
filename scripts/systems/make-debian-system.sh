#!/usr/bin/env bash
# Makes a minimal Debian system of another release (bullseye, bookworm, trixie or sid) to run
# Sorvane's built binaries in: debootstrap's minbase from Debian's registry, plus what a user's
# desktop running a DAW has beside it (X, font and sound libraries, fontconfig) and the hosts that
# scripts/checks/check-systems.sh runs the plug-in in (Ardour, Debian's LV2 tools). It does not have the
# build machine's development packages, so a library the binaries need and the system lacks
# shows as missing there.
# With --build, it makes instead the system the released Linux binaries are built against (a
# sysroot for scripts/build/build-release-linux.sh): the release's C library, GCC's C++ runtime and the
# framework's development headers, with no hosts, for x86-64 and, beside them as Debian's multiarch
# packages, for arm64. Its absolute library links are made relative, so that a linker given it as
# sysroot never reaches the build machine's own libraries.
# With --arch arm64, the system is Debian's for 64-bit ARM: debootstrap's second stage, apt and
# everything run in it go through qemu-user-static (scripts/systems/use-qemu.sh registers it).
#
#   make-debian-system.sh [--build | --arch arm64] SUITE [DIR]
#
# DIR defaults to the cache, ${SORVANE_SYSTEMS_CACHE:-${XDG_CACHE_HOME:-~/.cache}/sorvane/systems}/SUITE
# (SUITE-build with --build, SUITE-arm64 with --arch arm64).
# A finished system carries a marker naming what it was made with; one that has it, with the
# same suite and packages, is reused as it is; one without (a run stopped halfway) or made from
# another list is made again. The system is made beside DIR and moved in place only when
# finished. apt's downloaded .debs and lists are removed, so DIR holds only the system. Prints
# DIR's full path on its last line.
set -euo pipefail
me=make-debian-system

usage () { echo "$me: usage: make-debian-system.sh [--build | --arch arm64] bullseye|bookworm|trixie|sid [DIR]" >&2; exit 2; }
build=0
arch=amd64
case ${1:-} in
    --build) build=1; shift ;;
    --arch) [ "${2:-}" = arm64 ] || { echo "$me: --arch takes arm64 (amd64 is the default)" >&2; usage; }
            arch=arm64; shift 2 ;;
esac
[ $# -ge 1 ] && [ $# -le 2 ] || usage
suite=$1
mirror=$(bash "$(dirname "$0")/../build/debian-mirror.sh")

# What a desktop with a DAW has: the libraries the framework links or loads at run time (X and
# its extensions, FreeType, fontconfig, ALSA), a font, and the hosts. Names differ by release:
# trixie renamed libraries for 64-bit time (libasound2t64), and each release has its Ardour.
desktop=(libfreetype6 libfontconfig1 fontconfig fonts-dejavu-core libx11-6 libxext6 libxrandr2
         libxinerama1 libxcursor1 libxcomposite1 libxrender1)
hosts=(ardour lilv-utils jalv jackd2)
case $suite in
    bullseye) desktop+=(libasound2); ardourVersion=6 ;;
    bookworm) desktop+=(libasound2); ardourVersion=7 ;;
    trixie) desktop+=(libasound2t64); ardourVersion=8 ;;
    sid) desktop+=(libasound2t64); ardourVersion=any ;;
    *) echo "$me: unknown suite '$suite' (bullseye, bookworm, trixie or sid)" >&2; usage ;;
esac
name=$suite
[ "$arch" = amd64 ] || name=$suite-$arch
foreignArch=""
if [ "$build" -eq 1 ]; then
    # The release's compiler and C++ runtime, and the headers the framework compiles against.
    # The compiler itself comes from the build machine; GCC is here for its runtime and headers.
    # GoogleTest: the host tests run on the release systems too.
    name=$suite-build
    desktop=(libc6-dev)
    hosts=(g++ libstdc++-10-dev libfreetype-dev libfontconfig1-dev libx11-dev libxext-dev libxrandr-dev
           libxinerama-dev libxcursor-dev libxcomposite-dev libxrender-dev libasound2-dev libgl-dev
           libgtest-dev libgmock-dev)
    # The same for the arm64 build, as multiarch packages of the same versions: libraries and
    # headers only, since the compiler is the build machine's.
    foreignArch=arm64
    hosts+=(libc6-dev:arm64 libstdc++-10-dev:arm64 libfreetype-dev:arm64 libfontconfig1-dev:arm64
            libx11-dev:arm64 libxext-dev:arm64 libxrandr-dev:arm64 libxinerama-dev:arm64
            libxcursor-dev:arm64 libxcomposite-dev:arm64 libxrender-dev:arm64 libasound2-dev:arm64
            libgl-dev:arm64 libgtest-dev:arm64 libgmock-dev:arm64)
    [ "$suite" = bullseye ] || { echo "$me: --build makes bullseye only (its GCC 10 runtime is named here)" >&2; exit 2; }
    ardourVersion=none
fi

[ "$(id -u)" -eq 0 ] || { echo "$me: needs root (debootstrap and chroot)" >&2; exit 2; }
command -v debootstrap >/dev/null || { echo "$me: debootstrap missing; scripts/build/install-deps.sh installs it" >&2; exit 1; }
[ "$arch" = amd64 ] || bash "$(dirname "$0")/use-qemu.sh"

cache=${SORVANE_SYSTEMS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/sorvane/systems}
dir=${2:-$cache/$name}
mkdir -p "$(dirname "$dir")"
dir=$(cd "$(dirname "$dir")" && pwd)/$(basename "$dir")
runIn="$(cd "$(dirname "$0")" && pwd)/run-in-system.sh"

# One maker per system at a time: a second run waits, then finds it finished.
exec 9>"$dir.lock"
flock 9

marker=.sorvane-system
# Changing this text (the package lists, the layout below) makes every cached system stale.
fingerprint="suite=$name ardour=$ardourVersion layout=2 packages=${desktop[*]} ${hosts[*]}"
if [ -f "$dir/$marker" ] && [ "$(head -n 1 "$dir/$marker")" = "$fingerprint" ]; then
    echo "$me: $name: reusing $dir (made $(sed -n 2p "$dir/$marker"))" >&2
    echo "$dir"
    exit 0
fi
[ -e "$dir" ] && echo "$me: $name: $dir is unfinished or was made from another list; making it again" >&2

partial="$dir.partial"
rm -rf "$partial"
started=$SECONDS

# The libraries come with debootstrap's first pass (one download, no apt run); the hosts, with
# their many dependencies, through apt, which resolves alternatives and virtual packages that
# debootstrap's --include does not.
echo "$me: $name: debootstrap minbase into $partial" >&2
# Neither step may hang the run (a stalled download, a package script stuck under emulation):
# each is stopped after 30 minutes, five times what the arm64 system takes on a busy machine.
timeout -k 10 1800 debootstrap --arch="$arch" --variant=minbase --include="$(IFS=,; echo "${desktop[*]}")" \
    "$suite" "$partial" "$mirror" >"$partial.log" 2>&1 \
    || { tail -n 30 "$partial.log" >&2; echo "$me: $name: debootstrap failed (log: $partial.log)" >&2; exit 1; }
echo "$me: $name: debootstrap took $((SECONDS - started)) s" >&2
# The packages before the hosts: scripts/checks/check-systems.sh tells which libraries only a host brings.
"$runIn" "$partial" dpkg-query -W -f '${Package}\n' >"$partial/.sorvane-base-packages"

# Packages are only installed here, never run as services.
printf '#!/bin/sh\nexit 101\n' >"$partial/usr/sbin/policy-rc.d"
chmod 755 "$partial/usr/sbin/policy-rc.d"
echo "deb $mirror $suite main" >"$partial/etc/apt/sources.list"
[ -z "$foreignArch" ] || "$runIn" "$partial" dpkg --add-architecture "$foreignArch"

stage=$SECONDS
echo "$me: $name: installing ${hosts[*]}" >&2
# A Release file's Valid-Until (sid's lasts about a week) is not checked: the registry's copy may be
# older than this machine's clock; its signature still is.
timeout -k 10 1800 "$runIn" "$partial" sh -c '
    set -e
    apt-get -qq -o Acquire::Languages=none -o Acquire::Check-Valid-Until=false update
    apt-get -qq -o DPkg::Use-Pty=0 install -y --no-install-recommends "$@"
    apt-get clean
' sh "${hosts[@]}" >>"$partial.log" 2>&1 \
    || { tail -n 30 "$partial.log" >&2; echo "$me: $name: installing the hosts failed (log: $partial.log)" >&2; exit 1; }
echo "$me: $name: apt-get install took $((SECONDS - stage)) s" >&2

# Keep only the system: no downloaded packages, no package lists.
rm -rf "$partial"/var/cache/apt/archives/*.deb "$partial"/var/cache/apt/*.bin "$partial"/var/lib/apt/lists/*
rm -f "$partial/usr/sbin/policy-rc.d"
if [ "$build" -eq 1 ]; then
    # Debian links many development libraries and the loader absolutely (libdl.so -> /lib/...);
    # made relative, they resolve inside the system wherever it is.
    find "$partial"/usr/lib* "$partial"/lib* -xdev -type l -lname '/*' 2>/dev/null | while IFS= read -r link; do
        target=$(readlink "$link")
        ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$partial$target")" "$link"
    done
    for triplet in x86_64-linux-gnu aarch64-linux-gnu; do
        compgen -G "$partial/usr/lib/gcc/$triplet/10/libstdc++.a" >/dev/null \
            || { echo "$me: $name: no GCC 10 libstdc++.a for $triplet after installing the build packages" >&2; exit 1; }
    done
elif [ "$ardourVersion" = 6 ]; then
    # Debian's Ardour 6 has no Lua tool; its program and session tools are there.
    compgen -G "$partial/usr/bin/ardour6*" >/dev/null || { echo "$me: $name: no ardour6 after installing Ardour" >&2; exit 1; }
else
    # sid moves to a new Ardour on its own: any ardourN-lua will do there.
    pattern=$ardourVersion
    [ "$pattern" != any ] || pattern='[0-9]*'
    compgen -G "$partial/usr/bin/ardour$pattern-lua" >/dev/null \
        || { echo "$me: $name: no ardour$ardourVersion-lua after installing Ardour" >&2; exit 1; }
fi

printf '%s\n%s\n' "$fingerprint" "$(date -u +%Y-%m-%dT%H:%M:%SZ)" >"$partial/$marker"
# Packages' versions, for reports.
"$runIn" "$partial" dpkg-query -W -f '${Package} ${Version}\n' >"$partial/.sorvane-packages"
rm -rf "$dir"
mv "$partial" "$dir"
mv "$partial.log" "$dir.log"
echo "$me: $name: made $dir in $((SECONDS - started)) s ($(du -sh "$dir" | cut -f1))" >&2
echo "$dir"
