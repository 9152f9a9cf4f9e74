#!/usr/bin/env bash
# Checks that the Linux binaries need nothing from the system they run on but what every Linux
# desktop that runs a DAW has: the C library and its loader, libm, libgcc_s, FreeType and
# fontconfig (the framework's X11 libraries are opened at run time, not linked). The C++ runtime
# and the codec and image libraries are linked in. Prints each binary's NEEDED entries and the
# highest glibc symbol version it asks for, and fails on anything outside that set, on any
# libstdc++ symbol version (which would mean the runtime was not linked in), on a plug-in
# (VST3, LV2, CLAP) that exports more or less than its format's entry points, on a Sorvane.clap
# that needs other libraries than the VST3, and on a glibc version above the floor: for the
# released build (scripts/build/build-release-linux.sh, against Debian 11)
# glibc 2.31, so that the downloads load on Debian 11 and Ubuntu 20.04 on, for x86-64 and for
# the cross-built aarch64 binaries alike (the same list, with each processor's loader); for a
# developer build on this machine Debian 12's 2.36.
#
#   check-binaries.sh [BUILD_DIR]   (build/ by default; build-release/ and build-release-aarch64/
#                                    for what ships)
set -euo pipefail
buildDir=${1:-build}
[ -d "$buildDir" ] || { echo "check-binaries: no build folder '$buildDir'" >&2; exit 2; }

maxGlibc=2.36
floor="Debian 12's"
release=0
arch=x86_64
toolchain=$(sed -n 's/^CMAKE_TOOLCHAIN_FILE:[A-Z]*=.*\/Linux-bullseye-\([a-z0-9_]*\)\.cmake$/\1/p' "$buildDir/CMakeCache.txt" 2>/dev/null)
if [ -n "$toolchain" ]; then
    maxGlibc=2.31
    floor="Debian 11's"
    release=1
    arch=$toolchain
fi
case $arch in
    x86_64) loader=ld-linux-x86-64.so.2 ;;
    aarch64) loader=ld-linux-aarch64.so.1 ;;
    *) echo "check-binaries: $buildDir is built for $arch, which has no library list here" >&2; exit 2 ;;
esac
allowed=(libc.so.6 libm.so.6 libgcc_s.so.1 "$loader" libfreetype.so.6 libfontconfig.so.1
         libpthread.so.0 libdl.so.2 librt.so.1)

artefacts=$buildDir/Sorvane_artefacts/Release
binaries=("$artefacts/VST3/Sorvane.vst3/Contents/$arch-linux/Sorvane.so"
          "$artefacts/LV2/Sorvane.lv2/libSorvane.so"
          "$artefacts/CLAP/Sorvane.clap"
          "$buildDir/renderer/sorvane-render")
# What each plug-in shows its host (cmake/exports/): its format's entry points, and nothing more.
declare -A entryPoints=([Sorvane.so]="GetPluginFactory ModuleEntry ModuleExit"
                        [libSorvane.so]="lv2_descriptor lv2ui_descriptor" [Sorvane.clap]="clap_entry")
# The release tree builds only what ships.
[ "$release" -eq 1 ] || binaries+=("$artefacts/Standalone/Sorvane")

failures=0
declare -A neededBy=()
fail() { echo "check-binaries: FAILED: $*" >&2; failures=$((failures + 1)); }

for binary in "${binaries[@]}"; do
    [ -f "$binary" ] || { fail "$binary missing (build first)"; continue; }
    name=${binary#"$buildDir/"}

    permitted=("${allowed[@]}")
    # The Standalone application plays through ALSA, which every Linux desktop with sound has.
    [ "$(basename "$binary")" = Sorvane ] && permitted+=(libasound.so.2)

    needed=$(objdump -p "$binary" | awk '$1 == "NEEDED" { print $2 }')
    neededBy[$binary]=$(LC_ALL=C sort <<<"$needed" | tr '\n' ' ')
    versions=$(objdump -T "$binary" | grep -oE '\((GLIBC|GLIBCXX|CXXABI)_[0-9.]+\)' | tr -d '()' | sort -u)
    glibc=$(echo "$versions" | sed -n 's/^GLIBC_//p' | sort -V | tail -n 1)

    echo "check-binaries: $name ($arch) needs $(echo "$needed" | tr '\n' ' ')(glibc ${glibc:-none})"

    for library in $needed; do
        [[ " ${permitted[*]} " == *" $library "* ]] || fail "$name needs $library, outside what every desktop has"
    done

    if echo "$versions" | grep -qE '^(GLIBCXX|CXXABI)_'; then
        fail "$name needs the system's libstdc++ ($(echo "$versions" | grep -E '^(GLIBCXX|CXXABI)_' | sort -V | tail -n 1))"
    fi

    # On ARM a compiler fuses `a * b + c` into one instruction unless told not to; the audio
    # would then round differently from the x86-64 build's. Only FLAC's encoder has fused
    # instructions, written by hand, which choose how a FLAC file is packed, not what it holds.
    if [ "$arch" = aarch64 ]; then
        fused=$(aarch64-linux-gnu-objdump -d --no-show-raw-insn "$binary" \
                | awk '/>:$/ { fn = $2 } /\t(fmadd|fmsub|fnmadd|fnmsub|fmla|fmls)\t/ { print fn }' \
                | sort -u | grep -v '^<FLAC__lpc_' || true)
        [ -z "$fused" ] || fail "$name has fused multiply-adds in $(echo "$fused" | head -n 3 | tr '\n' ' ')(built without -ffp-contract=off?)"
    fi

    if [ -n "$glibc" ] && [ "$(printf '%s\n%s\n' "$glibc" "$maxGlibc" | sort -V | tail -n 1)" != "$maxGlibc" ]; then
        fail "$name needs glibc $glibc, newer than $floor $maxGlibc"
    fi

    wanted=${entryPoints[$(basename "$binary")]:-}
    if [ -n "$wanted" ]; then
        # Defined and not local: the ARM linker lists local section symbols too.
        exported=$(objdump -T "$binary" | awk '/^[0-9a-f]+ / && !/^[0-9a-f]+ l/ && !/\*UND\*/ { print $NF }')
        missing=$(for e in $wanted; do grep -qxF -- "$e" <<<"$exported" || printf '%s ' "$e"; done)
        extra=$(grep -vxF -f <(tr ' ' '\n' <<<"$wanted") <<<"$exported" || true)
        [ -z "$missing" ] || fail "$name does not export $missing"
        [ -z "$extra" ] || fail "$name exports $(wc -l <<<"$extra") symbols beyond its entry points ($wanted), such as $(head -n 3 <<<"$extra" | tr '\n' ' ')"
    fi
done

# Sorvane.clap is the same code as the VST3 behind another entry point: it may need nothing more.
vst3Needs=${neededBy[${binaries[0]}]:-} clapNeeds=${neededBy[${binaries[2]}]:-}
[ ! -f "${binaries[2]}" ] || [ "$clapNeeds" = "$vst3Needs" ] \
    || fail "Sorvane.clap needs $clapNeeds, the VST3 $vst3Needs: not the same libraries"

[ "$failures" -eq 0 ] || exit 1
echo "check-binaries: every binary needs only the system's C library, FreeType and fontconfig (glibc $maxGlibc or newer); the plug-ins export only their entry points"
