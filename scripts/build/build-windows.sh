#!/usr/bin/env bash
# Cross-builds Sorvane for 64-bit Windows with MinGW-w64 into build-win/: the VST3 bundle,
# Sorvane.clap, the renderer (sorvane-render.exe), the Windows tests, and Sorvane-windows-x64.zip
# (the two plug-ins and an install note). Installs what it needs first. The image and FLAC
# libraries are cross-built once from Debian's source packages by scripts/build/build-libs.sh;
# later runs reuse them.
set -euo pipefail
cd "$(dirname "$0")/../.."

root=$PWD
out=$root/build-win
toolchain=$root/cmake/MinGW-w64-x86_64.cmake
jobs=$(nproc)
[ "$jobs" -gt 2 ] && jobs=2

bash scripts/build/install-deps.sh --windows

prefix=$(bash scripts/build/build-libs.sh windows)

echo "build-windows: Sorvane"
cmake -S . -B "$out" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
      -DSORVANE_WINDOWS_DEPS="$prefix" >/dev/null
cmake --build "$out" -j"$jobs"

# The download: the two plug-ins and a note saying where they go.
bundle=$out/Sorvane_artefacts/Release/VST3/Sorvane.vst3
clap=$out/Sorvane_artefacts/Release/CLAP/Sorvane.clap
stage=$out/zip
rm -rf "$stage" "$out/Sorvane-windows-x64.zip"
mkdir -p "$stage"
cp -r "$bundle" "$clap" "$stage/"
version=$(sed -n 's/^project (Sorvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
sed 's/$/\r/' > "$stage/INSTALL.txt" <<EOF
Sorvane $version by Keltrid - VST3 and CLAP plug-in for 64-bit Windows

Install: copy the folder Sorvane.vst3 into
    C:\Program Files\Common Files\VST3
and, for CLAP hosts, the file Sorvane.clap into
    C:\Program Files\Common Files\CLAP
then rescan plug-ins in your host and insert Sorvane (Keltrid) on a mono or stereo track.

Uninstall: delete C:\Program Files\Common Files\VST3\Sorvane.vst3
and C:\Program Files\Common Files\CLAP\Sorvane.clap
EOF
(cd "$stage" && zip -q -r -X "$out/Sorvane-windows-x64.zip" Sorvane.vst3 Sorvane.clap INSTALL.txt)

echo
echo "Sorvane for 64-bit Windows is built:"
echo "  VST3      $bundle"
echo "  CLAP      $clap"
echo "  Renderer  $out/renderer/sorvane-render.exe"
echo "  Zip       $out/Sorvane-windows-x64.zip"
