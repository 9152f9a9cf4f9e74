#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: through CTest the unit tests, the editor's
# window tests (on a virtual X server they start themselves) and the host tests (the built VST3
# and LV2 bundles loaded by file, and the CLAP plug-in through a CLAP host of our own); the unit
# tests once more under ThreadSanitizer; the saved-state fuzzer, the fuzzers of the VST3, LV2 and
# CLAP state, the Standalone settings and the renderer's input files, and the window tests
# under the address and undefined-behaviour sanitizers; the release
# build of the Linux binaries against Debian 11 (glibc 2.31), for x86-64 and, cross-built, for
# 64-bit ARM; the Linux binaries' library needs; the LV2 bundle in Debian's LV2 tools and in jalv;
# both bundles in Ardour; installing and uninstalling; the released binaries in Debian 11, 12, 13
# and unstable systems, and the ARM ones in Debian 11's arm64 system under qemu;
# the Windows build (cross-built with MinGW-w64) under Wine: its DLL, its renderer against
# Linux's, its tests; the release downloads, installed and removed on Linux, in Debian 13 and 11
# and under Wine; and the released VST3 plug-in built again from a clean clone, byte for byte the
# same.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each stage's time, printed at the end (also when a stage fails): figures, not checks.
stageName="install"
stageStart=$SECONDS
stageTimes=()
stage () {
    stageTimes+=("$(printf '%6d s  %s' $((SECONDS - stageStart)) "$stageName")")
    stageName=$1
    stageStart=$SECONDS
    echo "== $1"
}
background=()
declare -A backgroundLog
# A background job that failed is said, with its log's end: what it was making is then made in
# the foreground when it is needed, so the run goes on, only slower.
reportBackground () {
    local pid status
    for pid in "${background[@]}"; do
        [ "$pid" != "$windowsPackages" ] || continue
        kill -0 "$pid" 2>/dev/null && continue
        status=0
        wait "$pid" 2>/dev/null || status=$?
        [ "$status" -eq 0 ] || echo "run-tests: note: the background job of ${backgroundLog[$pid]} failed (exit $status): $(tail -n 2 "${backgroundLog[$pid]}" | tr '\n' ' ')"
    done
}
printTimes () {
    local status=$?
    local pid
    for pid in "${background[@]}"; do kill -- "-$pid" 2>/dev/null || true; done
    stageTimes+=("$(printf '%6d s  %s' $((SECONDS - stageStart)) "$stageName")")
    echo "== stage times ($((SECONDS / 60)) min $((SECONDS % 60)) s in all)"
    printf '%s\n' "${stageTimes[@]}"
    exit "$status"
}
trap printTimes EXIT

bash scripts/build/install-deps.sh

jobs=$(nproc)
# Each fuzzer's time: SORVANE_FUZZ_SECONDS, or 60 s for the saved-state fuzzer, 40 s for the others.
fuzzSeconds=${SORVANE_FUZZ_SECONDS:-60}
entryFuzzSeconds=${SORVANE_FUZZ_SECONDS:-40}

stage "build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
# What waits on downloads more than on the processors goes on beside the builds: the other Debian
# releases' systems (each is reused once made; check-systems waits for one still being made), the
# Debian 11 system the release is built against, and the Windows build's packages. Each runs in a
# process group of its own, stopped if this run ends first; their logs are in build/background/.
mkdir -p build/background
for job in "systems/make-debian-system.sh --build bullseye" "systems/make-debian-system.sh bullseye" \
           "systems/make-debian-system.sh bookworm" "systems/make-debian-system.sh trixie" "systems/make-debian-system.sh sid" \
           "systems/make-debian-system.sh --arch arm64 bullseye" "build/install-deps.sh --windows"; do
    log=${job#*/}
    setsid bash -c "bash scripts/$job" >"build/background/${log// /-}.log" 2>&1 </dev/null &
    background+=($!)
    backgroundLog[$!]=build/background/${log// /-}.log
done
windowsPackages=$!
cmake --build build -j"$jobs"

# First, so that a broken build shows in minutes, not after the longer stages.
stage "unit, window and host tests"
ctest --test-dir build --output-on-failure --timeout 600 -j"$jobs"

stage "release build of the Linux binaries, against Debian 11"
bash scripts/build/build-release-linux.sh build-release

stage "release build of the aarch64 Linux binaries, cross-built against Debian 11"
bash scripts/build/build-release-linux.sh --arch aarch64 build-release-aarch64

stage "the Linux binaries' libraries"
bash scripts/checks/check-binaries.sh build
bash scripts/checks/check-binaries.sh build-release
bash scripts/checks/check-binaries.sh build-release-aarch64

stage "LV2 bundle in lv2ls, lv2info and jalv"
bash scripts/checks/check-lv2.sh build

stage "VST3 and LV2 bundles in Ardour, headless"
bash scripts/checks/check-ardour.sh build

stage "CLAP plug-in in Qtractor, headless"
bash scripts/checks/check-qtractor.sh build

stage "install and uninstall"
bash scripts/checks/check-install.sh build

stage "the released binaries on Debian 11, 12, 13 and unstable"
reportBackground
# Their renders must equal, byte for byte, the developer build's on this machine.
bash scripts/checks/check-systems.sh --reference build build-release

stage "the aarch64 binaries on Debian 11 for arm64, under qemu"
# The same checks, every step bounded in time; the renders must equal the x86-64 build's.
bash scripts/checks/check-systems.sh --suites bullseye-arm64 --reference build build-release-aarch64

stage "saved-state fuzzer (${fuzzSeconds} s)"
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORVANE_FUZZ=ON \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz -j"$jobs" --target SorvaneStateFuzzer SorvaneWindowTests \
      SorvaneVst3StateFuzzer SorvaneLv2StateFuzzer SorvaneClapStateFuzzer SorvaneStandaloneSettingsFuzzer \
      SorvaneRenderInputFuzzer
# Runs one fuzzer for a bounded time on its corpus in build-fuzz/, which keeps what earlier runs
# found, topped up with the committed seeds. A crash fails the run; the input that caused it is
# left in build-fuzz/ (crash-…, oom-…, timeout-…).
runFuzzer () {
    local fuzzer=$1 seeds=$2 seconds=$3
    shift 3
    mkdir -p "build-fuzz/$seeds"
    cp tests/fuzz/"$seeds"/* "build-fuzz/$seeds/"
    "build-fuzz/tests/fuzz/$fuzzer" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        -artifact_prefix=build-fuzz/ "$@" "build-fuzz/$seeds" 2>&1 | tail -n 12
}
runFuzzer SorvaneStateFuzzer corpus "$fuzzSeconds" -max_len=131072

stage "entry-point fuzzers: VST3, LV2 and CLAP state, Standalone settings, renderer input (5 x ${entryFuzzSeconds} s)"
# What hosts hand the format wrappers before the plug-in sees it. The VST3, LV2 and CLAP fuzzers
# load the plug-ins built in build-fuzz, the settings fuzzer runs the framework's standalone holder.
runFuzzer SorvaneVst3StateFuzzer corpus-vst3 "$entryFuzzSeconds" -max_len=131072
runFuzzer SorvaneLv2StateFuzzer corpus-lv2 "$entryFuzzSeconds" -max_len=131072
runFuzzer SorvaneClapStateFuzzer corpus-clap "$entryFuzzSeconds" -max_len=131072
# Up to 256 KiB: the seeds nest deeper than any stack holds.
runFuzzer SorvaneStandaloneSettingsFuzzer corpus-standalone "$entryFuzzSeconds" -max_len=262144
# The renderer's input files, checked and then read: what is accepted must read as reported.
runFuzzer SorvaneRenderInputFuzzer corpus-render "$entryFuzzSeconds" -max_len=65536

stage "editor window and life-cycle tests under the address sanitizer"
ctest --test-dir build-fuzz --output-on-failure --timeout 600

stage "unit tests and CLAP instances on several threads under ThreadSanitizer"
# The tree builds no VST3 or LV2 bundle, only Sorvane.clap (its client is a few files on the
# shared code the unit tests compile anyway) and a host of its C API that makes instances on
# several threads while the main thread destroys others.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORVANE_SANITIZE_THREAD=ON \
      -DSORVANE_BUILD_PLUGIN=OFF -DSORVANE_BUILD_TOOLS=OFF >/dev/null
cmake --build build-tsan -j"$jobs" --target SorvaneTests SorvaneClapThreadTests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" build-tsan/tests/SorvaneTests --gtest_brief=1
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" xvfb-run -a -s "-screen 0 1280x800x24" \
    build-tsan/tests/SorvaneClapThreadTests --gtest_brief=1

stage "Windows build"
# Its packages were being installed beside the builds; if that failed, build-windows.sh tries again.
wait "$windowsPackages" || { echo "run-tests: installing the Windows build's packages failed:"; tail -n 5 build/background/install-deps.sh---windows.log; }
bash scripts/build/build-windows.sh

stage "Windows checks and tests under Wine"
# The Windows host test compares its saved state with the one the Linux host test wrote above.
bash scripts/checks/check-windows.sh build build-win

stage "release downloads: made, then installed and removed"
bash packaging/make-release.sh --linux-build build-release --linux-aarch64-build build-release-aarch64 --windows-build build-win
bash scripts/checks/check-release.sh

stage "the released VST3 plug-in built again from a clean clone: the same bytes"
bash scripts/checks/check-reproducible.sh --against build-release

# Again at the end, so that the run closes on the full count of the Linux tests (the CI reads
# the last summary line); it takes about half a minute.
stage "unit, window and host tests, the closing count"
ctest --test-dir build --output-on-failure --timeout 600 -j"$jobs"
