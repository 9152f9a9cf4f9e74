#!/usr/bin/env bash
# Builds and runs the benchmark: processBlock against a hand-written loop of the same arithmetic
# (the scalar floor), at 48 kHz stereo in blocks of 512. Arguments go to Google Benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j2 --target SorvaneBenchmarks
build/tools/bench/SorvaneBenchmarks --benchmark_repetitions=5 --benchmark_display_aggregates_only=true "$@"
