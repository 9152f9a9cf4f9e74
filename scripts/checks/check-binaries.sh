#!/usr/bin/env bash
# Checks that the Linux binaries need nothing from the system they run on but what every Linux
# desktop that runs a DAW has: the C library and its loader, libm, libgcc_s, FreeType and
# fontconfig (the framework's X11 libraries are opened at run time, not linked). The C++ runtime
# and the codec and image libraries are linked in. Prints each binary's NEEDED entries and the
# highest glibc symbol version it asks for, and fails on anything outside that set, on any
# libstdc++ symbol version (which would mean the runtime was not linked in), and on a glibc
# version above the floor: for the released build (scripts/build/build-release-linux.sh, against Debian 11)
# glibc 2.31, so that the downloads load on Debian 11 and Ubuntu 20.04 on; for a developer build on
# this machine Debian 12's 2.36.
#
#   check-binaries.sh [BUILD_DIR]   (build/ by default; build-release/ for what ships)
set -euo pipefail
buildDir=${1:-build}
[ -d "$buildDir" ] || { echo "check-binaries: no build folder '$buildDir'" >&2; exit 2; }

maxGlibc=2.36
floor="Debian 12's"
release=0
if grep -q '^CMAKE_TOOLCHAIN_FILE:[A-Z]*=.*/Linux-bullseye-x86_64\.cmake$' "$buildDir/CMakeCache.txt" 2>/dev/null; then
    maxGlibc=2.31
    floor="Debian 11's"
    release=1
fi
allowed=(libc.so.6 libm.so.6 libgcc_s.so.1 ld-linux-x86-64.so.2 libfreetype.so.6 libfontconfig.so.1
         libpthread.so.0 libdl.so.2 librt.so.1)

artefacts=$buildDir/Sorvane_artefacts/Release
binaries=("$artefacts/VST3/Sorvane.vst3/Contents/x86_64-linux/Sorvane.so"
          "$artefacts/LV2/Sorvane.lv2/libSorvane.so"
          "$buildDir/renderer/sorvane-render")
# The release tree builds only what ships.
[ "$release" -eq 1 ] || binaries+=("$artefacts/Standalone/Sorvane")

failures=0
fail() { echo "check-binaries: FAILED: $*" >&2; failures=$((failures + 1)); }

for binary in "${binaries[@]}"; do
    [ -f "$binary" ] || { fail "$binary missing (build first)"; continue; }
    name=${binary#"$buildDir/"}

    permitted=("${allowed[@]}")
    # The Standalone application plays through ALSA, which every Linux desktop with sound has.
    [ "$(basename "$binary")" = Sorvane ] && permitted+=(libasound.so.2)

    needed=$(objdump -p "$binary" | awk '$1 == "NEEDED" { print $2 }')
    versions=$(objdump -T "$binary" | grep -oE '\((GLIBC|GLIBCXX|CXXABI)_[0-9.]+\)' | tr -d '()' | sort -u)
    glibc=$(echo "$versions" | sed -n 's/^GLIBC_//p' | sort -V | tail -n 1)

    echo "check-binaries: $name needs $(echo "$needed" | tr '\n' ' ')(glibc ${glibc:-none})"

    for library in $needed; do
        [[ " ${permitted[*]} " == *" $library "* ]] || fail "$name needs $library, outside what every desktop has"
    done

    if echo "$versions" | grep -qE '^(GLIBCXX|CXXABI)_'; then
        fail "$name needs the system's libstdc++ ($(echo "$versions" | grep -E '^(GLIBCXX|CXXABI)_' | sort -V | tail -n 1))"
    fi

    if [ -n "$glibc" ] && [ "$(printf '%s\n%s\n' "$glibc" "$maxGlibc" | sort -V | tail -n 1)" != "$maxGlibc" ]; then
        fail "$name needs glibc $glibc, newer than $floor $maxGlibc"
    fi
done

[ "$failures" -eq 0 ] || exit 1
echo "check-binaries: every binary needs only the system's C library, FreeType and fontconfig (glibc $maxGlibc or newer)"
