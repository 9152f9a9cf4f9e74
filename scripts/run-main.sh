#!/usr/bin/env bash
# Installs what is needed, builds the VST3, LV2, CLAP and Standalone plug-ins and the command-line
# renderer, renders the built-in demo mix through the plug-in, and says where everything is.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build/install-deps.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target Sorvane_VST3 Sorvane_LV2 Sorvane_CLAP Sorvane_Standalone sorvane-render

# The demo before and after: at Mix 0 with every Clean at 0 the plug-in passes it unchanged.
renderer="$PWD/build/renderer/sorvane-render"
demo="$PWD/build/demo"
mkdir -p "$demo"
"$renderer" --demo --mix 0 "$demo/demo-before.wav" >/dev/null
"$renderer" --demo --low-clean 60 --mid-clean 50 --high-clean 30 --plot "$demo/demo-after.png" "$demo/demo-after.wav" >/dev/null

artefacts="$PWD/build/Sorvane_artefacts/Release"
echo
echo "Sorvane is built:"
echo "  VST3        $artefacts/VST3/Sorvane.vst3"
echo "  LV2         $artefacts/LV2/Sorvane.lv2"
echo "  CLAP        $artefacts/CLAP/Sorvane.clap"
echo "  Standalone  $artefacts/Standalone/Sorvane"
echo "  Renderer    $renderer"
echo
echo "The demo mix rendered through Sorvane (48 kHz stereo WAV, 6 s):"
echo "  before  $demo/demo-before.wav"
echo "  after   $demo/demo-after.wav   (Low Clean 60 %, Mid Clean 50 %, High Clean 30 %, Mix 100 %)"
echo "  plot    $demo/demo-after.png   (the bells' response and the spectra before and after)"
