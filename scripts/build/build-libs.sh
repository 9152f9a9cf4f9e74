#!/usr/bin/env bash
# Builds the image and codec libraries the framework needs, as static libraries, from Debian 12's
# source packages (`apt-get source`), and prints the prefix that holds them. Debian's JUCE source
# leaves out the copies JUCE bundles, and Debian's own static archives are not position-independent,
# so neither can go into a plug-in that must run on other systems than the one that built it.
#
#   bash scripts/build/build-libs.sh linux     zlib, libpng, libjpeg-turbo and FLAC, position-independent,
#                                      for the Linux plug-ins and tools
#   bash scripts/build/build-libs.sh linux-bullseye
#                                      the same for the released Linux binaries: built with
#                                      cmake/Linux-bullseye-x86_64.cmake against the Debian 11
#                                      system in $SORVANE_SYSROOT (or the cache's)
#   bash scripts/build/build-libs.sh linux-bullseye-aarch64
#                                      the same for the released 64-bit ARM binaries, cross-built
#                                      with cmake/Linux-bullseye-aarch64.cmake
#   bash scripts/build/build-libs.sh windows   libpng, libjpeg-turbo and FLAC cross-built with MinGW-w64
#                                      (zlib is Debian's MinGW package)
#
# Built once into ${SORVANE_CACHE:-${XDG_CACHE_HOME:-~/.cache}/sorvane}/libs-PLATFORM-KEY, where
# KEY names the source versions, this script's own content and the toolchain's; later runs reuse it. Messages go to
# standard error, so `prefix=$(bash scripts/build/build-libs.sh linux)` takes just the folder.
set -euo pipefail
cd "$(dirname "$0")/../.."

say() { echo "build-libs: $*" >&2; }

platform=${1:-}
case $platform in
    linux|linux-bullseye|linux-bullseye-aarch64|windows) ;;
    *) say "usage: bash scripts/build/build-libs.sh linux|linux-bullseye|linux-bullseye-aarch64|windows"; exit 2 ;;
esac

# The release builds' toolchains and the Debian 11 system they build against.
toolchain=""
triplet=x86_64-linux-gnu
case $platform in
    linux-bullseye) toolchain=cmake/Linux-bullseye-x86_64.cmake ;;
    linux-bullseye-aarch64) toolchain=cmake/Linux-bullseye-aarch64.cmake; triplet=aarch64-linux-gnu ;;
esac
if [ -n "$toolchain" ]; then
    sysroot=${SORVANE_SYSROOT:-${SORVANE_SYSTEMS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/sorvane/systems}/bullseye-build}
    [ -f "$sysroot/.sorvane-system" ] \
        || { say "no Debian 11 build system in $sysroot: scripts/systems/make-debian-system.sh --build bullseye makes it"; exit 1; }
    sysroot=$(cd "$sysroot" && pwd)
fi

root=$PWD
cache=${SORVANE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/sorvane}
jobs=$(nproc)
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

packages=(libpng1.6 libjpeg-turbo flac)
[ "$platform" != windows ] && packages=(zlib "${packages[@]}")

# `apt-get source` needs a deb-src entry for the suite the machine runs.
ensureSourceEntry()
{
    apt-cache showsrc libpng1.6 2>/dev/null | grep -q '^Package:' && return 0

    local codename mirror keyring=/usr/share/keyrings/debian-archive-keyring.gpg
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    mirror=$(bash scripts/build/debian-mirror.sh)

    say "adding a deb-src entry for $codename ($mirror)"
    {
        echo "Types: deb-src"
        echo "URIs: $mirror"
        echo "Suites: $codename"
        echo "Components: main"
        [ -f "$keyring" ] && echo "Signed-By: $keyring"
    } | $sudo tee /etc/apt/sources.list.d/sorvane-deb-src.sources >/dev/null
    $sudo apt-get -o DPkg::Lock::Timeout=900 update -qq
}

ensureSourceEntry

# The cache's name changes with the sources' versions and with this script, so an update of
# either builds afresh instead of reusing libraries made another way.
versions=$(for p in "${packages[@]}"; do apt-cache showsrc "$p" | sed -n 's/^Version: //p' | sort -V | tail -n 1; done)
toolchainKey=""
if [ -n "$toolchain" ]; then
    toolchainKey=$(cat "$toolchain" cmake/Linux-bullseye.cmake; head -n 1 "$sysroot/.sorvane-system"; clang --version | head -n 1)
fi
key=$( { echo "${packages[*]}"; echo "$versions"; cat "$0" cmake/MinGW-w64-x86_64.cmake; echo "$toolchainKey"; } \
       | sha256sum | cut -c1-12)
out=$cache/libs-$platform-$key
prefix=$out/prefix

if [ -f "$out/.complete" ]; then
    echo "$prefix"
    exit 0
fi

rm -rf "$out"
mkdir -p "$out/src" "$out/build"

say "downloading the sources of ${packages[*]}"
(cd "$out/src" && apt-get -o DPkg::Lock::Timeout=900 source -qq "${packages[@]}" 2>&1 \
                       | grep -v -e 'unsandboxed' -e '^dpkg-source: info' -e '^gpgv:' -e 'public key' >&2 || true)

common=(-DCMAKE_BUILD_TYPE=Release "-DCMAKE_INSTALL_PREFIX=$prefix" "-DCMAKE_INSTALL_LIBDIR=$prefix/lib")
if [ "$platform" = windows ]; then
    common+=("-DCMAKE_TOOLCHAIN_FILE=$root/cmake/MinGW-w64-x86_64.cmake")
    zlib=(-DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include)
else
    # Position-independent, to go into the plug-ins' shared objects.
    common+=(-DCMAKE_POSITION_INDEPENDENT_CODE=ON)
    [ -z "$toolchain" ] || common+=("-DCMAKE_TOOLCHAIN_FILE=$root/$toolchain" "-DSORVANE_SYSROOT=$sysroot")
    zlib=("-DZLIB_LIBRARY=$prefix/lib/libz.a" "-DZLIB_INCLUDE_DIR=$prefix/include")
fi

# Builds one unpacked source package with its own CMake build into the prefix.
buildSource()
{
    local package=$1; shift
    local src
    src=$(find "$out/src" -mindepth 1 -maxdepth 1 -type d -name "$package-*" | head -n 1)
    [ -n "$src" ] || { say "no unpacked source for $package"; exit 1; }

    say "$package"
    local log=$out/build/$package.log
    if ! { cmake -S "$src" -B "$out/build/$package" "${common[@]}" "$@" \
           && cmake --build "$out/build/$package" -j"$jobs" \
           && cmake --install "$out/build/$package"; } >"$log" 2>&1; then
        tail -n 30 "$log" >&2
        say "building $package failed (log: $log)"
        exit 1
    fi
}

if [ "$platform" != windows ]; then
    # Debian's zlib source has no Windows files, which zlib's CMake build wants: use its own
    # configure script, which builds in the source tree.
    say "zlib"
    src=$(find "$out/src" -mindepth 1 -maxdepth 1 -type d -name "zlib-*" | head -n 1)
    zlibEnv=("CFLAGS=-O2 -fPIC")
    if [ -n "$toolchain" ]; then
        zlibEnv=(CC=clang "CFLAGS=-O2 -fPIC --target=$triplet --sysroot=$sysroot --gcc-toolchain=$sysroot/usr")
        # Cross-built: contraction off as in its toolchain file, and the target's own archiver.
        [ "$triplet" = x86_64-linux-gnu ] \
            || zlibEnv=(CC=clang "${zlibEnv[1]} -ffp-contract=off" "AR=$triplet-ar" "RANLIB=$triplet-ranlib")
    fi
    if ! (cd "$src" && env "${zlibEnv[@]}" ./configure --static --prefix="$prefix" --libdir="$prefix/lib" \
              && make -j"$jobs" libz.a && make install) >"$out/build/zlib.log" 2>&1; then
        tail -n 30 "$out/build/zlib.log" >&2
        say "building zlib failed (log: $out/build/zlib.log)"
        exit 1
    fi
fi

buildSource libpng1.6 -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF "${zlib[@]}"
buildSource libjpeg-turbo -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DREQUIRE_SIMD=ON \
            -DCMAKE_ASM_NASM_COMPILER=nasm
buildSource flac -DBUILD_SHARED_LIBS=OFF -DWITH_OGG=OFF -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF \
            -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF

# The framework's JPEG loader includes libjpeg's internal jpegint.h, which libjpeg-turbo does
# not install (Debian's packaging does); take it from the same source tree.
cp "$(find "$out/src" -maxdepth 2 -path '*libjpeg-turbo-*/jpegint.h' | head -n 1)" "$prefix/include/"

if [ "$platform" = windows ]; then
    # libjpeg-turbo's Windows jconfig.h leaves out its `boolean` typedef once Windows' rpcndr.h
    # has defined one, but the framework reads jpeglib.h inside its own namespace, where it needs
    # libjpeg's own. Both are unsigned char, so define it whenever jconfig.h is read.
    sed -i 's/^#ifndef __RPCNDR_H__\b.*$/#if 1 \/\/ boolean is wanted inside the framework'"'"'s namespace too/' \
        "$prefix/include/jconfig.h"
    grep -q "^#if 1 // boolean" "$prefix/include/jconfig.h" \
        || { say "jconfig.h has no rpcndr.h guard to adjust"; exit 1; }
fi

# Each library's licence goes with it, for the notices that ship beside the binaries.
for package in "${packages[@]}"; do
    src=$(find "$out/src" -mindepth 1 -maxdepth 1 -type d -name "$package-*" | head -n 1)
    mkdir -p "$prefix/share/licenses/$package"
    cp "$src/debian/copyright" "$prefix/share/licenses/$package/copyright"
done

# Only the installed libraries are kept.
rm -rf "$out/src" "$out/build"
touch "$out/.complete"
say "${packages[*]} for $platform in $prefix"
echo "$prefix"
