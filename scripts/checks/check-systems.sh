#!/usr/bin/env bash
# Runs Sorvane's built Linux binaries on the Debian releases a user may have: 11 (bullseye, the
# oldest the released build supports: glibc 2.31), 12 (bookworm), 13 (trixie) and unstable (sid),
# each a minimal system made by scripts/systems/make-debian-system.sh (cached between runs) holding what a
# desktop with a DAW has, nothing from this build machine.
# A copy of the VST3, LV2 and CLAP plug-ins and of sorvane-render goes into /opt/sorvane there. In each:
#   - ldd finds every library the four binaries need;
#   - sorvane-render runs, and its renders (the built-in demo, and a WAV made here) are the same,
#     byte for byte, as the same renders here by the reference build's renderer (--reference, the
#     developer build/ for the released build; by default the checked build's own); it draws its
#     window into a PNG;
#   - Debian's LV2 tools list the bundle, and jalv runs it (headless, on JACK's dummy driver);
#   - the host tests load both bundles through the framework's hosting and compare their output
#     under automation with the processor's own, and load Sorvane.clap through our CLAP host,
#     its renders equal to sorvane-render's there;
#   - the VST3 bundle loads in Ardour: on trixie, scripts/checks/check-ardour.sh with its Ardour 8 in the
#     system (both bundles, their exports against the renderer); on bullseye (Ardour 6),
#     bookworm and sid, what Ardour's VST3 scanner lists.
# A suite named SUITE-arm64 (bullseye-arm64) is Debian's system for 64-bit ARM, run here under
# qemu-user-static, for a build of the aarch64 binaries (scripts/build/build-release-linux.sh
# --arch aarch64): the same checks, with the renders still equal to the x86-64 reference's, and
# every step's time limit longer, since everything there runs emulated.
# Any failure fails the run, except that sid's system failing to build or install (unstable
# changes daily) is only a warning. Each stage is timed (figures, not checks).
#
#   check-systems.sh [--suites "bullseye bookworm trixie sid"] [--reference BUILD_DIR] BUILD_DIR
# (for an aarch64 build, the suites are "bullseye-arm64" unless given)
set -euo pipefail
me=check-systems
usage () { echo "$me: usage: check-systems.sh [--suites \"bullseye bookworm trixie sid\"] [--reference BUILD_DIR] BUILD_DIR" >&2; exit 2; }

suites=""
reference=""
while [ $# -gt 0 ]; do
    case $1 in
        --suites) [ -n "${2:-}" ] || usage; suites=$2; shift 2 ;;
        --reference)
            [ -x "${2:-}/renderer/sorvane-render" ] || { echo "$me: --reference needs a build folder with sorvane-render" >&2; usage; }
            reference=$(cd "$2" && pwd); shift 2 ;;
        -*) echo "$me: unknown option $1" >&2; usage ;;
        *) break ;;
    esac
done
[ $# -eq 1 ] || usage
[ -d "$1" ] || { echo "$me: no build folder $1" >&2; exit 2; }
# The build's processor, from its VST3 bundle; every suite must be of it.
arch=$(cd "$1/Sorvane_artefacts/Release/VST3/Sorvane.vst3/Contents" 2>/dev/null && ls -d ./*-linux | head -n 1 | sed 's|^\./\(.*\)-linux$|\1|')
case $arch in
    x86_64) debianArch=amd64 ;;
    aarch64) debianArch=arm64 ;;
    *) echo "$me: $1 holds no x86_64 or aarch64 VST3 bundle (build first)" >&2; exit 1 ;;
esac
if [ -z "$suites" ]; then
    suites="bullseye bookworm trixie sid"
    [ "$debianArch" = amd64 ] || suites="bullseye-$debianArch"
fi
for suite in $suites; do
    case $suite in bullseye|bookworm|trixie|sid|bullseye-arm64|bookworm-arm64|trixie-arm64|sid-arm64) ;;
        *) echo "$me: unknown suite '$suite'" >&2; usage ;; esac
    suiteArch=amd64
    [[ $suite != *-arm64 ]] || suiteArch=arm64
    [ "$suiteArch" = "$debianArch" ] || { echo "$me: $suite is not a system for $1's $arch binaries" >&2; exit 2; }
done
[ "$(id -u)" -eq 0 ] || { echo "$me: needs root (debootstrap, chroot)" >&2; exit 2; }
scripts=$(cd "$(dirname "$0")/.." && pwd)
buildDir=$(cd "$1" && pwd)
uri="https://keltrid.com/plugins/sorvane"

# What is checked is a copy, taken once: the build folder may be rebuilt meanwhile.
work=$(mktemp -d /tmp/sorvane-systems.XXXXXX)
declare -A making
# A system still being made when this stops is stopped too (its half-made copy is made again
# next time).
# After a failure the folder stays, with every log, for a look.
cleanUp () {
    local pid
    for pid in "${making[@]}"; do kill -- "-$pid" 2>/dev/null || true; done
    if [ "${failures:-0}" -eq 0 ]; then rm -rf "$work"; else echo "$me: logs kept in $work" >&2; fi
}
trap cleanUp EXIT
build="$work/build"
mkdir -p "$build/Sorvane_artefacts/Release" "$build/renderer" "$build/programs/ardour-compare"
for needed in Sorvane_artefacts/Release/VST3/Sorvane.vst3 Sorvane_artefacts/Release/LV2/Sorvane.lv2 \
              Sorvane_artefacts/Release/CLAP/Sorvane.clap renderer/sorvane-render programs/ardour-compare/sorvane-compare tests/SorvaneHostTests; do
    [ -e "$buildDir/$needed" ] || { echo "$me: missing $buildDir/$needed (build first)" >&2; exit 1; }
    mkdir -p "$build/$(dirname "$needed")"
    cp -a "$buildDir/$needed" "$build/$(dirname "$needed")/"
done
render="$build/renderer/sorvane-render"
compare="$build/programs/ardour-compare/sorvane-compare"
# The renders every system's must equal: the reference build's, made here.
hereRender=$render
if [ -n "$reference" ]; then
    cp "$reference/renderer/sorvane-render" "$work/reference-render"
    hereRender=$work/reference-render
fi

# The input: two seconds of stereo pink noise with a 50 Hz tone, 24-bit, made here once.
command -v sox >/dev/null || { echo "$me: sox missing; scripts/build/install-deps.sh installs it" >&2; exit 1; }
sox -R -n -r 48000 -c 2 -b 24 "$work/input.wav" synth 2 pinknoise synth 2 sine mix 50 vol 0.5
settings=(--low-clean 60 --mid-clean 45 --high-clean 30 --mix 80)
"$hereRender" "${settings[@]}" "$work/input.wav" "$work/here-input.wav" >/dev/null
"$hereRender" --demo "${settings[@]}" "$work/here-demo.wav" >/dev/null
"$hereRender" "${settings[@]}" --snapshot "$work/here-window.png" >/dev/null

failures=0
warnings=0
figures=()
fail () { echo "$me: FAILED: $*" >&2; failures=$((failures + 1)); }
figure () { figures+=("$1"); echo "$me: $1"; }

# The binaries inside a system: the plug-ins' shared objects and the renderer.
binaries=("/opt/sorvane/vst3/Sorvane.vst3/Contents/$arch-linux/Sorvane.so" /opt/sorvane/clap/Sorvane.clap /opt/sorvane/bin/sorvane-render)
# Under emulation a step takes several times as long: each step's limit and jalv's are longer.
slow=1
[ "$debianArch" = amd64 ] || slow=3

checkSuite () {
    local suite=$1 root changes stage ardour

    echo "== $suite"
    local made=0
    wait "${making[$suite]}" || made=$?
    unset "making[$suite]"
    sed 's/^/  /' "$work/$suite-make.log"
    root=$(tail -n 1 "$work/$suite-make.log")
    if [ "$made" -ne 0 ]; then
        if [ "${suite%-arm64}" = sid ]; then
            echo "$me: WARNING: could not make the sid system today (unstable changes daily); not checked" >&2
            warnings=$((warnings + 1))
        else
            fail "$suite: could not make the system"
        fi
        return 0
    fi
    local how=made
    grep -q ': reusing ' "$work/$suite-make.log" && how=reused
    figure "$suite: system $how in $(cat "$work/$suite-make.seconds") s (beside the others)"
    # Each release has its Ardour (sid moves on by itself): the newest one in the system.
    ardour=$(cd "$root/usr/lib" && ls -d ardour[0-9]* 2>/dev/null | sed 's/^ardour\([0-9]*\)$/\1/' | sort -n | tail -n 1)
    [ -n "$ardour" ] || { fail "$suite: no Ardour in the system"; return 0; }
    echo "$me: $suite: $(grep -E '^(libc6|libstdc\+\+6|libflac[0-9a-z]*|libvorbis0a|libfreetype6|ardour|lilv-utils|jalv) ' "$root/.sorvane-packages" | tr '\n' ' ')"

    # The binaries go in as copies, into the overlay's changes: the cached system stays as it is.
    changes="$work/$suite"
    mkdir -p "$changes/upper/opt/sorvane/vst3" "$changes/upper/opt/sorvane/lv2" "$changes/upper/opt/sorvane/clap" \
             "$changes/upper/opt/sorvane/bin" "$changes/upper/opt/sorvane/check"
    cp -a "$build/Sorvane_artefacts/Release/CLAP/Sorvane.clap" "$changes/upper/opt/sorvane/clap/"
    cp -a "$build/Sorvane_artefacts/Release/VST3/Sorvane.vst3" "$changes/upper/opt/sorvane/vst3/"
    cp -a "$build/Sorvane_artefacts/Release/LV2/Sorvane.lv2" "$changes/upper/opt/sorvane/lv2/"
    cp -a "$render" "$changes/upper/opt/sorvane/bin/"
    cp "$work/input.wav" "$changes/upper/opt/sorvane/check/"
    local lv2so
    lv2so=$(cd "$changes/upper/opt/sorvane/lv2/Sorvane.lv2" && ls ./*.so | head -n 1)
    [ -n "$lv2so" ] || { fail "$suite: no shared object in Sorvane.lv2"; return 0; }
    local all=("${binaries[@]}" "/opt/sorvane/lv2/Sorvane.lv2/${lv2so#./}")

    # No step may hang the run: one that goes on for 5 minutes (15 emulated) is stopped, with all
    # it started, and fails.
    inSystem () { timeout -k 10 $((300 * slow)) "$scripts/systems/run-in-system.sh" --changes "$changes" "$root" "$@"; }
    # Files the check writes in the system: read from here once the run is over.
    local out="$changes/upper/opt/sorvane/check"

    # Every library found. Beside that, which of them only a host's packages brought: a user
    # without that host would miss them (a note, not a failure).
    stage=$SECONDS
    local binary missing hostOnly
    for binary in "${all[@]}"; do
        inSystem sh -c 'ldd "$1" 2>&1; echo "packages:"; for lib in $(ldd "$1" 2>/dev/null | sed -n "s/.*=> \(\/[^ ]*\) .*/\1/p"); do
                             echo "$(dpkg -S "*/${lib##*/}" 2>/dev/null | head -n 1 | cut -d: -f1) ${lib##*/}"; done' sh "$binary" \
            >"$work/$suite-ldd.txt" 2>&1 || true
        missing=$(sed '/^packages:$/q' "$work/$suite-ldd.txt" | grep -E 'not found|not a dynamic|No such file' || true)
        if [ -n "$missing" ]; then
            fail "$suite: ldd $binary:"$'\n'"$missing"
        elif ! grep -q '=> /' "$work/$suite-ldd.txt"; then
            fail "$suite: ldd $binary printed no libraries: $(head -n 3 "$work/$suite-ldd.txt")"
        else
            echo "$me: $suite: ldd $(basename "$binary"): every library found"
        fi
        if [ -f "$root/.sorvane-base-packages" ]; then
            hostOnly=$(sed '1,/^packages:$/d' "$work/$suite-ldd.txt" | while read -r package lib; do
                grep -qx "$package" "$root/.sorvane-base-packages" || echo "$lib ($package)"; done | tr '\n' ' ')
            [ -z "$hostOnly" ] || echo "$me: $suite: note: $(basename "$binary") finds these only because a host brought them: $hostOnly"
        fi
    done
    figure "$suite: ldd in $((SECONDS - stage)) s"

    # The renderer: its help, and renders equal to this machine's.
    stage=$SECONDS
    if inSystem /opt/sorvane/bin/sorvane-render --help >"$work/$suite-help.txt" 2>&1 \
        && grep -q -- '--low-clean' "$work/$suite-help.txt"; then
        echo "$me: $suite: sorvane-render --help runs"
    else
        fail "$suite: sorvane-render --help: $(head -n 3 "$work/$suite-help.txt")"
    fi
    if inSystem sh -c 'cd /opt/sorvane/check && /opt/sorvane/bin/sorvane-render "$@" input.wav input-out.wav \
                       && /opt/sorvane/bin/sorvane-render --demo "$@" demo-out.wav' sh "${settings[@]}" >"$work/$suite-render.log" 2>&1; then
        local name
        for name in input demo; do
            if cmp -s "$out/$name-out.wav" "$work/here-$name.wav"; then
                echo "$me: $suite: sorvane-render's $name render is the same, byte for byte, as here"
            else
                fail "$suite: sorvane-render's $name render differs from this machine's: $("$compare" "$out/$name-out.wav" "$work/here-$name.wav" 2>&1 | tail -n 1)"
            fi
        done
    else
        fail "$suite: sorvane-render did not render: $(tail -n 3 "$work/$suite-render.log")"
    fi
    # The window drawn without a display: the system's FreeType and fontconfig at work. A 700 x
    # 400 PNG is required; the same bytes as here are only reported (fonts may differ).
    if inSystem sh -c 'cd /opt/sorvane/check && /opt/sorvane/bin/sorvane-render "$@" --snapshot window.png' sh "${settings[@]}" \
        >"$work/$suite-snapshot.log" 2>&1 \
        && [ "$(od -A n -t x1 -j 12 -N 12 "$out/window.png" 2>/dev/null | tr -d ' \n')" = 49484452000002bc00000190 ]; then
        if cmp -s "$out/window.png" "$work/here-window.png"; then
            echo "$me: $suite: sorvane-render drew the 700 x 400 window, the same PNG as here"
        else
            echo "$me: $suite: sorvane-render drew the 700 x 400 window (not the same bytes as here)"
        fi
    else
        fail "$suite: sorvane-render --snapshot drew no 700 x 400 PNG: $(tail -n 3 "$work/$suite-snapshot.log")"
    fi
    figure "$suite: renderer in $((SECONDS - stage)) s"

    # LV2: listed and read by Debian's lilv tools.
    stage=$SECONDS
    if inSystem env LV2_PATH=/opt/sorvane/lv2 sh -c "lv2ls | grep -qx '$uri' && lv2info '$uri'" >"$work/$suite-lv2info.txt" 2>&1 \
        && grep -q 'Name:.*Sorvane' "$work/$suite-lv2info.txt"; then
        echo "$me: $suite: lv2ls lists $uri; lv2info reads $(grep -c '^[[:space:]]*Port [0-9]*:' "$work/$suite-lv2info.txt") ports"
    else
        fail "$suite: lilv does not list or read the LV2 bundle: $(tail -n 3 "$work/$suite-lv2info.txt")"
    fi
    # jalv runs it for 3 s as a JACK client, on a server with the dummy driver, two settings sent
    # as patch:Set messages. (Debian's file hosts, lv2file and lv2apply, cannot: they offer none
    # of the features the framework's LV2 build requires, nor its atom port.) jalv 1.6 prints
    # the messages it sends and quits at the end of its input; jalv 1.10 prints neither, but its
    # list of controls shows the two settings taken, and it is stopped after its time; now and
    # then it ignores that request and would run on for good, so it is killed 5 s later.
    if inSystem env LV2_PATH=/opt/sorvane/lv2 URI="$uri" SLOW="$slow" sh -c '
        cd /opt/sorvane/check
        jackd -n sorvane-check --no-realtime -d dummy -r 48000 -p 256 >jackd.log 2>&1 &
        for i in $(seq $((100 * SLOW))); do [ -e /dev/shm/jack_sem.0_sorvane-check_system ] && break; sleep 0.1; done
        status=0
        (sleep $((2 * SLOW)); echo controls; sleep $SLOW) | JACK_DEFAULT_SERVER=sorvane-check timeout -k 5 $((10 * SLOW)) \
            jalv -d -n sorvane-check -c sorvane_lowClean=50 -c sorvane_mix=75 "$URI" >jalv.out 2>jalv.err || status=$?
        [ "$status" -eq 0 ] || [ "$status" -eq 124 ] || [ "$status" -eq 137 ]' \
        >"$work/$suite-jalv.log" 2>&1 \
        && { [ "$(grep -c 'a patch:Set' "$out/jalv.out")" -ge 2 ] \
             || { grep -q 'sorvane_lowClean = 50' "$out/jalv.out" && grep -q 'sorvane_mix = 75' "$out/jalv.out"; }; } \
        && ! grep -qiE 'error|fail' "$out/jalv.err"; then
        echo "$me: $suite: jalv ran the plug-in for $((3 * slow)) s on JACK's dummy driver and set two of its settings"
    else
        fail "$suite: jalv could not run the LV2 plug-in: $(grep -ihE 'error|fail' "$out/jalv.err" "$out/jalv.out" "$work/$suite-jalv.log" 2>/dev/null | head -n 3)"
    fi
    figure "$suite: LV2 in $((SECONDS - stage)) s"

    # Both bundles loaded through the framework's own hosting, as a DAW loads them, and the CLAP
    # through ours: the host tests, their output under automation against the processor's own
    # and sorvane-render's, with the copies in /opt/sorvane. No display: the window tests, those
    # on an X server of their own (Xvfb) and the Standalone's, which starts the application under
    # one, stay on the build machine.
    stage=$SECONDS
    cp -a "$build/tests/SorvaneHostTests" "$changes/upper/opt/sorvane/bin/"
    if inSystem env -u DISPLAY HOME=/opt/sorvane/host-home SORVANE_VST3_BUNDLE=/opt/sorvane/vst3/Sorvane.vst3 \
                SORVANE_LV2_BUNDLE=/opt/sorvane/lv2/Sorvane.lv2 SORVANE_CLAP_BUNDLE=/opt/sorvane/clap/Sorvane.clap \
                SORVANE_RENDER=/opt/sorvane/bin/sorvane-render \
                sh -c 'mkdir -p "$HOME" && /opt/sorvane/bin/SorvaneHostTests --gtest_brief=1 --gtest_filter=-*EditorOpens*:*WindowOpens*:*AKnob*:*WindowScale*:*BareDisplay*:StandaloneApp.*' \
        >"$work/$suite-host-tests.log" 2>&1; then
        echo "$me: $suite: the host tests load the three plug-ins: $(grep -E '^\[  PASSED  \]' "$work/$suite-host-tests.log")"
    else
        fail "$suite: the host tests failed:"$'\n'"$(grep -E 'Failure|FAILED|error' "$work/$suite-host-tests.log" | head -n 8)"
    fi
    figure "$suite: host tests in $((SECONDS - stage)) s"

    # VST3 in Ardour.
    stage=$SECONDS
    if [ "$suite" = trixie ]; then
        # The whole Ardour check, against its Ardour 8; it reads and writes in $build, shown in
        # the system at the same path.
        if bash "$scripts/checks/check-ardour.sh" --ardour "$ardour" \
            --run-in "$scripts/systems/run-in-system.sh --changes $changes --share $build $root" --sysroot "$root" "$build" 2>&1 \
            | sed "s/^/$suite: /"; then
            echo "$me: $suite: scripts/checks/check-ardour.sh passed with Ardour $ardour"
        else
            fail "$suite: scripts/checks/check-ardour.sh failed with Ardour $ardour (logs in $build/ardour-check)"
        fi
    else
        # Ardour's scanner exits 0 whether or not the plug-in loads; what it wrote says.
        inSystem sh -c "export HOME=/opt/sorvane/home; mkdir -p \$HOME; \
            LD_LIBRARY_PATH=/usr/lib/ardour$ardour /usr/lib/ardour$ardour/ardour-vst3-scanner -f /opt/sorvane/vst3/Sorvane.vst3" \
            >"$work/$suite-vst3-scanner.log" 2>&1 || true
        local index
        index=$(find "$changes/upper/opt/sorvane/home/.cache" -name '*.v3i' 2>/dev/null | head -n 1)
        if [ -n "$index" ] && grep -q 'name="Sorvane"' "$index"; then
            echo "$me: $suite: Ardour $ardour's VST3 scanner lists $(grep -o '<VST3Info[^>]*name="Sorvane"[^>]*' "$index" | grep -o 'vendor="[^"]*"\|category="[^"]*"' | tr '\n' ' ')"
        else
            fail "$suite: Ardour $ardour's VST3 scanner does not list Sorvane: $(grep -iE 'error|fail|cannot' "$work/$suite-vst3-scanner.log" | head -n 3)"
        fi
    fi
    figure "$suite: VST3 in Ardour in $((SECONDS - stage)) s"
}

# The systems are made side by side (mostly waiting on downloads), each checked as it is ready.
started=$SECONDS
for suite in $suites; do
    # In a process group of its own (to be stopped whole), timing itself.
    system=("$suite")
    [[ $suite != *-arm64 ]] || system=(--arch arm64 "${suite%-arm64}")
    setsid bash -c 'start=$SECONDS; status=0; "$@" >"$0.log" 2>&1 || status=$?; echo $((SECONDS - start)) >"$0.seconds"; exit $status' \
        "$work/$suite-make" "$scripts/systems/make-debian-system.sh" "${system[@]}" &
    making[$suite]=$!
done
for suite in $suites; do
    checkSuite "$suite"
done

echo "== $me: figures"
printf '%s\n' "${figures[@]}" "took $((SECONDS - started)) s in all"
if [ "$failures" -ne 0 ]; then
    echo "$me: $failures check(s) failed" >&2
    exit 1
fi
[ "$warnings" -eq 0 ] || echo "$me: $warnings warning(s) above"
echo "$me: Sorvane's binaries passed on every Debian release checked"
