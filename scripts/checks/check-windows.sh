#!/usr/bin/env bash
# Checks the Windows build (scripts/build/build-windows.sh) against the Linux one, under Wine on a
# virtual display: the VST3 DLL's and Sorvane.clap's entry points and imports, sorvane-render.exe
# against the Linux sorvane-render on the same files and settings, then the Windows unit and host
# tests.
# Usage: check-windows.sh [LINUX_BUILD [WINDOWS_BUILD]]   (build and build-win by default)
set -euo pipefail
cd "$(dirname "$0")/../.."

linux=$(realpath "${1:-build}")
win=$(realpath "${2:-build-win}")
started=$SECONDS

# shellcheck source=scripts/systems/wine-bounded.sh
. scripts/systems/wine-bounded.sh

# Wine keeps its own C: drive and registry in a prefix; ours lives in the build tree.
export WINEPREFIX=$win/wine WINEDEBUG=-all
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "check-windows: creating the Wine prefix"
    wineboot -i >/dev/null 2>&1
    # Direct3D without OpenGL. JUCE 7.0.5's window code uses CreateDXGIFactory's result without
    # checking it, and Wine's OpenGL-backed Direct3D refused on Xvfb in 2 of 3 host test runs.
    wine reg add 'HKCU\Software\Wine\Direct3D' /v renderer /d no3d /f >/dev/null 2>&1
fi
trap 'wineserver -k 2>/dev/null || true' EXIT

fail() { echo "check-windows: $*" >&2; exit 1; }

echo "== Windows DLLs: VST3 and CLAP entry points, and nothing but Windows' own DLLs imported"
dll=$win/Sorvane_artefacts/Release/VST3/Sorvane.vst3/Contents/x86_64-win/Sorvane.vst3
clap=$win/Sorvane_artefacts/Release/CLAP/Sorvane.clap
exe=$win/renderer/sorvane-render.exe
# What every Windows installation has; the GCC runtime, winpthreads, zlib, libpng, libjpeg or
# FLAC as a DLL would mean a download that does not load on the user's machine.
systemDlls='^(kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|comdlg32|comctl32|imm32|version|winmm|wininet|ws2_32|wsock32|shlwapi|msvcrt|dwmapi|uxtheme|crypt32|rpcrt4|setupapi|usp10|opengl32|dxgi|d2d1|dwrite|shcore|api-ms-win-[a-z0-9-]+)\.dll$'
for binary in "$dll" "$clap" "$exe"; do
    [ -f "$binary" ] || fail "missing $binary: run scripts/build/build-windows.sh"
    imports=$(x86_64-w64-mingw32-objdump -p "$binary" | sed -n 's/^[[:space:]]*DLL Name: //p')
    [ -n "$imports" ] || fail "no import table read from $binary"
    foreign=$(echo "$imports" | tr 'A-Z' 'a-z' | grep -v -E "$systemDlls" || true)
    [ -z "$foreign" ] || fail "$(basename "$binary") imports DLLs that Windows does not have: $foreign"
    echo "$(basename "$binary") imports $(echo "$imports" | tr '\n' ' ')"
done
exports=$(x86_64-w64-mingw32-objdump -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p')
for entry in GetPluginFactory InitDll ExitDll; do
    echo "$exports" | grep -q -E "\] $entry\$" || fail "Sorvane.vst3 does not export $entry"
done
echo "Sorvane.vst3 exports GetPluginFactory, InitDll and ExitDll"
# A CLAP host looks up clap_entry alone; anything else exported would be the code's own.
clapExports=$(x86_64-w64-mingw32-objdump -p "$clap" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *[0-9]*\] //p')
[ "$clapExports" = clap_entry ] || fail "Sorvane.clap exports $(echo "${clapExports:-nothing}" | head -n 5 | tr '\n' ' ')rather than clap_entry alone"
echo "Sorvane.clap exports clap_entry alone"

echo "== sorvane-render.exe against the Linux sorvane-render"
work=$win/render-check
rm -rf "$work"
mkdir -p "$work/linux" "$work/windows"
# Inputs neither renderer made: 16-bit mono at 44.1 kHz, 24-bit stereo FLAC at 96 kHz.
sox -D -n -r 44100 -b 16 -c 1 "$work/mono16.wav" synth 2 sine 60 sine 250 sine 500 pinknoise remix - gain -4
sox -D -n -r 96000 -b 24 -c 2 "$work/stereo24.flac" synth 1.5 sine 55 sine 240 pinknoise remix 1,2 1,3 gain -3

# Each case: a name, then the renderer's arguments, with % for the shared inputs' folder and @ for
# each build's own outputs; Windows gets them as Z: paths. The first case's state seeds the last.
cases=(
    "demo|--demo --low-clean 60 --mid-clean 50 --high-clean 30 --save-state @/demo.state @/demo.wav"
    "demo_block1|--demo --low-clean 100 --mid-clean 100 --high-clean 100 --mix 37.5 --block 1 @/demo_block1.wav"
    "mono16|--low-clean 80 --mid-clean 20 --keep-bit-depth --block 333 %/mono16.wav @/mono16.wav"
    "stereo24|--state @/demo.state --high-clean 75 --keep-bit-depth --save-state @/stereo24.state %/stereo24.flac @/stereo24.wav"
)
for c in "${cases[@]}"; do
    name=${c%%|*}
    args=${c#*|}
    linuxArgs=${args//@/$work/linux}
    winArgs=${args//@/Z:$work/windows}
    # shellcheck disable=SC2086
    "$linux/renderer/sorvane-render" ${linuxArgs//%/$work} >/dev/null 2>&1 \
        || fail "the Linux renderer failed on $name"
    # shellcheck disable=SC2086
    wine "$exe" ${winArgs//%/Z:$work} >/dev/null 2>&1 || fail "sorvane-render.exe failed on $name"
done
for f in "$work"/linux/*; do
    other=$work/windows/$(basename "$f")
    [ -f "$other" ] || fail "sorvane-render.exe wrote no $(basename "$f")"
    cmp -s "$f" "$other" || fail "$(basename "$f") differs between the Linux and the Windows renderer"
done
echo "$(ls "$work/linux" | wc -l) outputs equal bit for bit: $(ls "$work/linux" | tr '\n' ' ')"

# The renderer ran without a display; a Wine server left from it would give the tests a desktop
# without one, where text fields do not get the keyboard.
wineserver -k 2>/dev/null || true

echo "== Windows unit and host tests under Wine"
# One after the other: they share the display, and the host test's editor window could take the
# keyboard focus from the typed-value tests' text fields.
xvfb-run -a -s "-screen 0 1280x800x24" ctest --test-dir "$win" --output-on-failure --timeout 600

echo "check-windows: done in $((SECONDS - started)) s"
