#!/usr/bin/env bash
# Cross-builds Sorvane for 64-bit Windows with MinGW-w64 into build-win/: the VST3 bundle, the
# renderer (sorvane-render.exe), the Windows tests, and Sorvane-windows-x64.zip (the bundle and
# an install note). Installs what it needs first. The image and FLAC libraries that the framework
# takes from the system on Linux are cross-built once from Debian's source packages into
# build-win/deps/prefix; later runs reuse them.
set -euo pipefail
cd "$(dirname "$0")/.."

root=$PWD
out=$root/build-win
deps=$out/deps
prefix=$deps/prefix
toolchain=$root/cmake/MinGW-w64-x86_64.cmake
jobs=$(nproc)
[ "$jobs" -gt 2 ] && jobs=2

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

# Debian 12's JUCE 7.0.5 (JUCE 8 no longer builds with MinGW); the cross compiler and what the
# libraries' builds need; GoogleTest's sources; Wine, and SoX to make the renderer's test
# inputs, for tools/check-windows.sh.
bash tools/install-deps.sh juce-modules-source juce-tools \
    g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev nasm zip dpkg-dev \
    googletest wine wine64 sox libsox-fmt-base

# `apt-get source` needs a deb-src entry for the suite the machine runs.
ensureSourceEntry()
{
    apt-cache showsrc libpng1.6 2>/dev/null | grep -q '^Package:' && return 0

    local codename mirror keyring=/usr/share/keyrings/debian-archive-keyring.gpg
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    mirror=$(grep -hoE 'https?://[^ ]+' /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
                 /etc/apt/sources.list.d/*.sources 2>/dev/null | grep -E '/debian/?$' | head -n 1 || true)
    mirror=${mirror:-http://deb.debian.org/debian}

    echo "build-windows: adding a deb-src entry for $codename ($mirror)"
    {
        echo "Types: deb-src"
        echo "URIs: $mirror"
        echo "Suites: $codename"
        echo "Components: main"
        [ -f "$keyring" ] && echo "Signed-By: $keyring"
    } | $sudo tee /etc/apt/sources.list.d/sorvane-deb-src.sources >/dev/null
    $sudo apt-get -o DPkg::Lock::Timeout=900 update -qq
}

# Builds one Debian source package with its own CMake build into the prefix.
buildSource()
{
    local package=$1; shift
    local src
    src=$(find "$deps/src" -mindepth 1 -maxdepth 1 -type d -name "$package-*" | head -n 1)
    [ -n "$src" ] || { echo "build-windows: no unpacked source for $package" >&2; exit 1; }

    local log=$deps/build/$package.log
    mkdir -p "$deps/build"
    if ! { cmake -S "$src" -B "$deps/build/$package" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
                 -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "$@" \
           && cmake --build "$deps/build/$package" -j"$jobs" \
           && cmake --install "$deps/build/$package"; } >"$log" 2>&1; then
        tail -n 30 "$log" >&2
        echo "build-windows: building $package failed (log: $log)" >&2
        exit 1
    fi
}

buildLibraries()
{
    ensureSourceEntry
    rm -rf "$deps"
    mkdir -p "$deps/src"
    (cd "$deps/src" && apt-get -o DPkg::Lock::Timeout=900 source -qq libpng1.6 libjpeg-turbo flac 2>&1 \
                           | grep -v -e 'unsandboxed' -e '^dpkg-source: info' || true)

    local zlib=(-DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include)

    echo "build-windows: libpng"
    buildSource libpng1.6 -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF "${zlib[@]}"

    echo "build-windows: libjpeg-turbo"
    buildSource libjpeg-turbo -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DREQUIRE_SIMD=ON \
                -DCMAKE_ASM_NASM_COMPILER=nasm

    echo "build-windows: flac"
    buildSource flac -DBUILD_SHARED_LIBS=OFF -DWITH_OGG=OFF -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF \
                -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF

    # The framework's JPEG loader includes libjpeg's internal jpegint.h, which libjpeg-turbo does
    # not install (Debian's packaging does); take it from the same source tree.
    cp "$(find "$deps/src" -maxdepth 2 -path '*libjpeg-turbo-*/jpegint.h' | head -n 1)" "$prefix/include/"

    # libjpeg-turbo's Windows jconfig.h leaves out its `boolean` typedef once Windows' rpcndr.h
    # has defined one, but the framework reads jpeglib.h inside its own namespace, where it needs
    # libjpeg's own. Both are unsigned char, so define it whenever jconfig.h is read.
    sed -i 's/^#ifndef __RPCNDR_H__\b.*$/#if 1 \/\/ boolean is wanted inside the framework'"'"'s namespace too/' \
        "$prefix/include/jconfig.h"
    grep -q "^#if 1 // boolean" "$prefix/include/jconfig.h" \
        || { echo "build-windows: jconfig.h has no rpcndr.h guard to adjust" >&2; exit 1; }

    touch "$prefix/.complete"
}

if [ -f "$prefix/.complete" ]; then
    echo "build-windows: libpng, libjpeg-turbo and flac for MinGW already in $prefix"
else
    buildLibraries
fi

echo "build-windows: Sorvane"
cmake -S . -B "$out" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
      -DSORVANE_WINDOWS_DEPS="$prefix" >/dev/null
cmake --build "$out" -j"$jobs"

# The download: the bundle and a note saying where it goes.
bundle=$out/Sorvane_artefacts/Release/VST3/Sorvane.vst3
stage=$out/zip
rm -rf "$stage" "$out/Sorvane-windows-x64.zip"
mkdir -p "$stage"
cp -r "$bundle" "$stage/"
version=$(sed -n 's/^project (Sorvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
sed 's/$/\r/' > "$stage/INSTALL.txt" <<EOF
Sorvane $version by Keltrid - VST3 plug-in for 64-bit Windows

Install: copy the folder Sorvane.vst3 into
    C:\Program Files\Common Files\VST3
then rescan plug-ins in your host and insert Sorvane (Keltrid) on a mono or stereo track.

Uninstall: delete C:\Program Files\Common Files\VST3\Sorvane.vst3
EOF
(cd "$stage" && zip -q -r -X "$out/Sorvane-windows-x64.zip" Sorvane.vst3 INSTALL.txt)

echo
echo "Sorvane for 64-bit Windows is built:"
echo "  VST3      $bundle"
echo "  Renderer  $out/tools/render/sorvane-render.exe"
echo "  Zip       $out/Sorvane-windows-x64.zip"
