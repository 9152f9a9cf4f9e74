#!/usr/bin/env bash
# Builds and runs the benchmarks, and prints figures only (nothing passes or fails on them):
#  1. processBlock at 48 kHz stereo in blocks of 16 to 2048 samples, beside two references of
#     the same arithmetic at 32 and 512: the plain per-sample loop over the framework's filter
#     objects, and a hand-written loop with every state in a local variable (the scalar floor);
#  2. sorvane-render over 60 s of 48 kHz stereo at --block 16, 32 and 512 (whole-process times);
#  3. what one instance costs: memory, create and prepare, the editor's first and second paint.
# Arguments go to Google Benchmark (for example --benchmark_filter=plainLoop).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build/install-deps.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target SorvaneBenchmarks SorvaneInstanceCosts sorvane-render >/dev/null

echo "== processBlock by block size, and the two references"
build/benchmarks/SorvaneBenchmarks --benchmark_repetitions=5 --benchmark_display_aggregates_only=true "$@"

echo
echo "== sorvane-render over 60 s of 48 kHz stereo (median wall time of 5 runs)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
renderer=build/renderer/sorvane-render
"$renderer" --demo --mix 0 "$work/demo.wav" >/dev/null        # 6 s, passed through unchanged
sox -V1 "$work/demo.wav" "$work/input.wav" repeat 9                 # 60 s
seconds() { local start end; start=$(date +%s.%N); "$@" >/dev/null; end=$(date +%s.%N); awk "BEGIN { print $end - $start }"; }
declare -A median
for block in 512 32 16; do
    times=()
    for _ in 1 2 3 4 5; do
        times+=("$(seconds "$renderer" --block "$block" --low-clean 50 --mid-clean 50 --high-clean 50 "$work/input.wav" "$work/out-$block.wav")")
    done
    median[$block]=$(printf '%s\n' "${times[@]}" | sort -g | sed -n 3p)
done
for block in 512 32 16; do
    awk -v b="$block" -v t="${median[$block]}" -v r="${median[512]}" \
        'BEGIN { printf "  --block %-5s %6.3f s   %5.2f x the time at 512\n", b, t, t / r }'
done
for block in 32 16; do
    cmp -s "$work/out-512.wav" "$work/out-$block.wav" && same="the same bytes as" || same="DIFFERENT from"
    echo "  output at --block $block: $same the output at 512"
done

echo
echo "== what one instance costs"
build/benchmarks/SorvaneInstanceCosts
