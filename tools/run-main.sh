#!/usr/bin/env bash
# Installs what is needed, builds the VST3, LV2 and Standalone plug-ins, and says where they are.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target Sorvane_VST3 Sorvane_LV2 Sorvane_Standalone

artefacts="$PWD/build/Sorvane_artefacts/Release"
echo
echo "Sorvane is built:"
echo "  VST3        $artefacts/VST3/Sorvane.vst3"
echo "  LV2         $artefacts/LV2/Sorvane.lv2"
echo "  Standalone  $artefacts/Standalone/Sorvane"
