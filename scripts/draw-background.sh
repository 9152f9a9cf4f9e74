#!/usr/bin/env bash
# Redraws the window's background picture, Resources/background.png, with our own generator
# (programs/artwork) and the fonts of Debian's font packages. The same packages give the same file.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build/install-deps.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j2 --target sorvane-artwork
build/programs/artwork/sorvane-artwork Resources/background.png
