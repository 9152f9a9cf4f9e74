#!/usr/bin/env bash
# Runs the built VST3 and LV2 bundles in Debian's Ardour (7 by default), headless: Ardour's own Lua session
# tool on its dummy audio backend, in a home folder of its own under BUILD_DIR that holds the
# bundles in ~/.vst3 and ~/.lv2. For each format: Ardour lists the plug-in; a session's export
# through it equals sorvane-render run on the same session's export with the plug-in deactivated;
# the settings survive saving and reopening; a Mix automation lane shows in the audio; a mono
# track works. Then times a session of 32 tracks with the plug-in beside the same session with
# Ardour's own ACE EQ. A crash or hang of Ardour with Sorvane loaded fails, unless its core shows
# one of Ardour's own faults. The steps are in scripts/checks/ardour/check.lua.
#
#   check-ardour.sh [--ardour VERSION] [--run-in PREFIX [--sysroot ROOT]] [--scale-runs N] [BUILD_DIR]
#
# --ardour picks the Ardour release (default 7, Debian 12's). --run-in runs Ardour, and only
# Ardour, through a command prefix, e.g. scripts/systems/run-in-system.sh to use another Debian release's
# Ardour (scripts/checks/check-systems.sh does): BUILD_DIR must then be visible at the same path there.
# The renderer and the comparisons still run here. PREFIX is split at spaces. --sysroot names the
# root of the system it runs Ardour in, to read the cores Ardour leaves there. --scale-runs makes
# and exports the 32-track sessions N times over (default once): a soak of Ardour with many
# instances.
set -euo pipefail
usage="check-ardour.sh [--ardour VERSION] [--run-in PREFIX [--sysroot ROOT]] [--scale-runs N] [BUILD_DIR]"
ardourVersion=7
runPrefix=()
sysroot=""
scaleRuns=1
while [ $# -gt 0 ]; do
    case $1 in
        --ardour)
            [[ ${2:-} =~ ^[0-9]+$ ]] || { echo "check-ardour: --ardour needs a major version, such as 8" >&2; exit 2; }
            ardourVersion=$2; shift 2 ;;
        --run-in)
            [ -n "${2:-}" ] || { echo "check-ardour: --run-in needs a command prefix" >&2; exit 2; }
            read -ra runPrefix <<<"$2"; shift 2 ;;
        --sysroot)
            [ -d "${2:-}" ] || { echo "check-ardour: --sysroot needs a system's root folder" >&2; exit 2; }
            sysroot=$(cd "$2" && pwd); shift 2 ;;
        --scale-runs)
            [[ ${2:-} =~ ^[1-9][0-9]{0,2}$ ]] || { echo "check-ardour: --scale-runs needs a count from 1 to 999" >&2; exit 2; }
            scaleRuns=$2; shift 2 ;;
        -*) echo "check-ardour: unknown option $1 (usage: $usage)" >&2; exit 2 ;;
        *) break ;;
    esac
done
[ $# -le 1 ] || { echo "check-ardour: one build folder at most (usage: $usage)" >&2; exit 2; }
buildDir=${1:-build}
source=$(cd "$(dirname "$0")/../.." && pwd)
[ -d "$buildDir" ] || { echo "check-ardour: no build folder $buildDir" >&2; exit 2; }
buildDir=$(cd "$buildDir" && pwd)

vst3=$(find "$buildDir/Sorvane_artefacts" -type d -name 'Sorvane.vst3' | head -n 1)
lv2=$(find "$buildDir/Sorvane_artefacts" -type d -name 'Sorvane.lv2' | head -n 1)
render="$buildDir/renderer/sorvane-render"
compare="$buildDir/programs/ardour-compare/sorvane-compare"
for needed in "$vst3" "$lv2" "$render" "$compare"; do
    [ -e "$needed" ] || { echo "check-ardour: missing ${needed:-a bundle} under $buildDir (build first)" >&2; exit 1; }
done
ardourLua=ardour$ardourVersion-lua
ardourLib=/usr/lib/ardour$ardourVersion
[ ${#runPrefix[@]} -eq 0 ] || echo "check-ardour: Ardour $ardourVersion through: ${runPrefix[*]}"
"${runPrefix[@]}" sh -c "command -v $ardourLua >/dev/null" \
    || { echo "check-ardour: $ardourLua missing${runPrefix:+ in ${runPrefix[*]}}; scripts/build/install-deps.sh installs ardour" >&2; exit 1; }
"${runPrefix[@]}" test -x "$ardourLib/luasession" \
    || { echo "check-ardour: $ardourLib/luasession missing${runPrefix:+ in ${runPrefix[*]}}" >&2; exit 1; }
"${runPrefix[@]}" test -x "$ardourLib/ardour-vst3-scanner" \
    || { echo "check-ardour: $ardourLib/ardour-vst3-scanner missing${runPrefix:+ in ${runPrefix[*]}}" >&2; exit 1; }

# Low Clean, Mid Clean, High Clean, Mix: all different, so a control that reaches the wrong
# setting changes the audio.
settings="60,45,30,80"
renderSettings=(--low-clean 60 --mid-clean 45 --high-clean 30)
# The same settings with Low and Mid Clean swapped: what a mapping fault would sound like.
swappedSettings=(--low-clean 45 --mid-clean 60 --high-clean 30 --mix 80)

# The envelopes and filters carry a trace of whatever ran before an export (Ardour runs the
# plug-in before the range starts; the renderer starts from rest), a few 1e-5 of full scale that
# fades slowly. Exports are compared from settleSeconds on, to within `tolerance`, 1e-4 (-80 dBFS):
# ten times that trace, and still far below any audible difference. The mapping fault above
# moves samples by more than 1e-2.
settleSeconds=0.5
tolerance=0.0001
apart=0.001
# Ardour applies automation at the start of a block of the dummy backend (512 samples at
# 48 kHz, set in check.lua) or where it splits one: the change at 2 s may land up to one block
# either side.
automationAt=2
blockSeconds=0.0107
# A Mix change moves the output over 20 ms from that block on, so the new value holds that long
# after it.
mixRampSeconds=0.02

work="$buildDir/ardour-check"
rm -rf "$work"
mkdir -p "$work/home"
export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache" XDG_DATA_HOME="$HOME/.local/share"
unset LV2_PATH VST3_PATH
config="$XDG_CONFIG_HOME/ardour$ardourVersion"
mkdir -p "$HOME/.vst3" "$HOME/.lv2" "$config/scripts" "$config/export"
cp -r "$vst3" "$HOME/.vst3/"
cp -r "$lv2" "$HOME/.lv2/"
# Ardour trusts its VST3 index only when it is newer than the bundle's files, comparing whole
# seconds: a bundle copied in the same second as the scan would count as changed and be skipped.
find "$HOME/.vst3" "$HOME/.lv2" -exec touch -d '1 minute ago' {} +
cp "$source/scripts/checks/ardour/sorvane_test_signal.lua" "$config/scripts/"
# Ardour reads the steps from here: the one folder it is sure to see, whatever runs it.
mkdir -p "$work/lua"
cp "$source/scripts/checks/ardour/check.lua" "$work/lua/"
cp "$source/scripts/checks/ardour/sorvane-float-wav.format" "$source/scripts/checks/ardour/sorvane-float-wav.preset" "$config/export/"
# Ardour hides its dummy audio backend unless told otherwise.
cat >"$config/config" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
  </Config>
</Ardour>
EOF

# Ardour loads the MIDI name files of its data folder on a thread of its own, and reports the
# empty one Debian's package carries through the error stream the session writes to as well:
# at the same moment as the session's own messages (an export's), or after exit() has destroyed
# that stream when a short session ends first, it writes into freed memory and corrupts the heap
# (valgrind: MidiPatchManager::load_midnams writing into the PBD Transmitter that exit() freed;
# it crashed sessions with Ardour's own ACE EQ or no plug-in at all as with ours). No step uses
# MIDI names, so Ardour gets a data folder without them, links to everything else of its own,
# and is started as its Lua tool starts it, with that folder. What crashes it then is what we test.
ardourData="$work/ardour-data"
mkdir -p "$ardourData/patchfiles"
"${runPrefix[@]}" sh -c 'for entry in /usr/share/ardour'"$ardourVersion"'/*; do
                           [ "${entry##*/}" = patchfiles ] || ln -s "$entry" "$0/"; done' "$ardourData"

# Ardour, and what runs with it, sees only this environment (a prefix such as a chroot may start
# from an empty one).
ardourRun=("${runPrefix[@]}" env HOME="$HOME" XDG_CONFIG_HOME="$XDG_CONFIG_HOME" XDG_CACHE_HOME="$XDG_CACHE_HOME"
           XDG_DATA_HOME="$XDG_DATA_HOME" LD_LIBRARY_PATH="$ardourLib" ARDOUR_DATA_PATH="$ardourData"
           ARDOUR_CONFIG_PATH="/etc/ardour$ardourVersion" ARDOUR_DLL_PATH="$ardourLib" VAMP_PATH="$ardourLib/vamp")

# Ardour finds VST3 plug-ins by its scanner's index in the home folder's cache.
# It exits 0 even when the plug-in does not load: what it lists shows in the list step.
"${ardourRun[@]}" "$ardourLib/ardour-vst3-scanner" -f -q "$HOME/.vst3/Sorvane.vst3" \
    >"$work/vst3-scanner.log" 2>&1 || { echo "check-ardour: the VST3 scanner failed" >&2; cat "$work/vst3-scanner.log" >&2; exit 1; }

# Where the bundles' libraries are, for naming their frames in a core.
bundleLibs=$(find "$HOME/.vst3" "$HOME/.lv2" -name '*.so' -printf '%h\n' | sort -u | paste -sd :)

failures=0
fail () { echo "check-ardour: FAILED: $*" >&2; failures=$((failures + 1)); }

# Runs one step of check.lua and prints its findings. A step counts by what it printed: one
# that did not say it finished runs again, up to four times. Each attempt runs in a folder of its
# own, where Ardour leaves a core when it crashes; one that takes more than two minutes (a step
# takes seconds) is taken to hang and is aborted, leaving a core too. Whose fault it was is read
# from the core (judgeFault): a crash or hang with Sorvane loaded fails the check, unless
# Ardour's own plug-ins bring it down the same way (scripts/checks/ardour/known-ardour-faults);
# those, and any with only Ardour's ACE EQ, are notes, counted by format and printed at the end.
# A step that only gathers figures passes "figures" as its fourth argument: if it never
# finishes, that is said, and nothing else fails.
declare -A ardourFaults=() ardourRuns=()
runStep () {
    local step=$1 format=$2 folder=$3 purpose=${4:-check}
    local log="$folder/$step.log"

    for attempt in 1 2 3 4; do
        case $step in *create) rm -rf "$folder/sessions/check" "$folder/sessions/scale" ;; esac
        local attemptDir="$folder/$step-$attempt"
        rm -rf "$attemptDir"; mkdir -p "$attemptDir"
        # The core limit is raised for Ardour alone, inside whatever runs it; the timeout runs
        # there too, so that its SIGABRT reaches Ardour and nothing that would cut its core short.
        # The subshell drops the shell's own note on a crash ("Aborted"); the status is kept.
        ardourRuns[$format]=$(( ${ardourRuns[$format]:-0} + 1 ))
        local status=0
        (ulimit -S -c 0; timeout -k 10 240 "${ardourRun[@]}" sh -c 'ulimit -S -c "$(ulimit -H -c)"; cd "$0" && exec timeout -s ABRT -k 60 120 "$@"' \
            "$attemptDir" "$ardourLib/luasession" "$work/lua/check.lua" "$step" "$format" "$folder/sessions" "$folder/out" "$settings" \
            >"$log" 2>&1; exit $?) 2>/dev/null || status=$?
        cp "$log" "$attemptDir/"

        local finished=no
        grep -qx "check: done $step" "$log" && finished=yes
        # 124: it hung and was aborted; above 128: it died of a signal.
        if [ "$status" -eq 124 ] || [ "$status" -gt 128 ]; then
            local kind=crashed when=""
            [ "$status" -ne 124 ] || kind=hung
            [ "$finished" = no ] || when=" after finishing"
            judgeFault "$format" "$step" "$attemptDir" "$kind" "$kind$when (exit $status)"
        fi
        rm -f "$attemptDir"/core*

        if [ "$finished" = yes ]; then
            grep '^check: ' "$log" | grep -v '^check: done' | sed "s/^check:/check-ardour: $format/"
            return 0
        fi
        echo "check-ardour: $format $step did not finish (attempt $attempt, exit $status): $(grep '^check: FAILED' "$log" || tail -n 1 "$log")" >&2
    done

    if [ "$purpose" = figures ]; then
        echo "check-ardour: $format $step did not finish in four attempts: no figures for it" >&2
        return 1
    fi

    tail -n 30 "$log" >&2
    fail "$format $step did not finish in four attempts"
    return 1
}

# Says whose fault a crash or hang in attemptDir was, from the core Ardour left there: Sorvane's
# when a frame of ours is on the thread that crashed; Ardour's own when the stacks match one of
# the faults it also has with its own plug-ins; unexplained otherwise, which with Sorvane loaded
# is ours until shown otherwise. KIND is crashed or hung; WHAT says so for the messages. The
# stacks stay in attemptDir/stacks.txt.
judgeFault () {
    local format=$1 step=$2 attemptDir=$3 kind=$4 what=$5
    local core verdict
    core=$(ls -t "$attemptDir"/core* 2>/dev/null | head -n 1)
    if [ -z "$core" ]; then
        verdict="unexplained: it left no core (kernel.core_pattern is '$(cat /proc/sys/kernel/core_pattern)')"
    elif ! bash "$source/scripts/checks/ardour/read-core.sh" ${sysroot:+--sysroot "$sysroot"} --libs "$bundleLibs" \
             "$core" "$ardourLib/luasession" >"$attemptDir/stacks.txt"; then
        verdict="unexplained: its core could not be read"
    else
        verdict=$(bash "$source/scripts/checks/ardour/classify-stacks.sh" "$attemptDir/stacks.txt" \
            "$source/scripts/checks/ardour/known-ardour-faults" "$kind")
    fi
    ardourFaults[$format]=$(( ${ardourFaults[$format]:-0} + 1 ))
    if [ "$format" = ACE ] || [[ $verdict == ardour:* ]]; then
        echo "check-ardour: note: Ardour $what in $format $step; $verdict (stacks in $attemptDir/stacks.txt)"
    else
        sed -n '/^== the thread/,/^== every/p' "$attemptDir/stacks.txt" 2>/dev/null | head -n 25 >&2 || true
        fail "Ardour $what in $format $step with Sorvane loaded; $verdict (stacks in $attemptDir/stacks.txt)"
    fi
}

# The value a step printed for one of Ardour's controls, as "60.00".
controlValue () {
    sed -n "s/^check: control $2 $3 = \([0-9.-]*\) %\$/\1/p" "$1" | head -n 1
}

# Ardour's controls, as a step printed them, must read the given percentages (Low, Mid, High
# Clean, Mix).
checkControls () {
    local log=$1 when=$2 format=$3; shift 3
    local names=("Low Clean" "Mid Clean" "High Clean" "Mix") i=0 expected got
    for expected in "$@"; do
        got=$(controlValue "$log" "${names[$i]}" "$when")
        if ! awk -v a="$got" -v b="$expected" 'BEGIN { exit !(a != "" && a - b < 0.01 && b - a < 0.01) }'; then
            fail "$format: Ardour's ${names[$i]} control reads '${got}' $when, expected $expected"
        fi
        i=$((i + 1))
    done
}

compareFiles () {
    local label=$1; shift
    if ! "$compare" "$@" | sed "s/^sorvane-compare:/check-ardour: $label:/"; then
        fail "$label"
    fi
}

formatChecks () {
    local format=$1
    local folder="$work/$format" out="$work/$format/out"
    mkdir -p "$folder/sessions" "$out"

    echo "== Ardour: $format"
    runStep list "$format" "$folder" || return 0
    # Not listed, nothing else can run: say what the scanner said (it exits 0 either way).
    if ! grep -q "^check: listed Sorvane by Keltrid as $format, category" "$folder/list.log"; then
        fail "$format: Ardour does not list Sorvane by Keltrid as $format"
        [ "$format" != VST3 ] || sed 's/^/check-ardour: VST3 scanner: /' "$work/vst3-scanner.log" >&2
        return 0
    fi

    # A stereo track: export with the plug-in deactivated, then active; the renderer, given the
    # same settings and the dry export, must give what Ardour gave.
    runStep create "$format" "$folder" && runStep wet "$format" "$folder" || return 0
    working+=("$format")
    checkControls "$folder/create.log" "default" "$format" 0 0 0 100
    checkControls "$folder/create.log" "after setting" "$format" 60 45 30 80
    "$render" "${renderSettings[@]}" --mix 80 "$out/dry.wav" "$out/expected.wav" >/dev/null
    "$render" "${swappedSettings[@]}" "$out/dry.wav" "$out/swapped.wav" >/dev/null
    compareFiles "$format export against the renderer" "$out/wet.wav" "$out/expected.wav" --from "$settleSeconds" --within "$tolerance"
    compareFiles "$format export against dry (the plug-in is heard)" "$out/wet.wav" "$out/dry.wav" --from "$settleSeconds" --apart "$apart"
    compareFiles "$format export against a mapping fault" "$out/wet.wav" "$out/swapped.wav" --from "$settleSeconds" --apart "$apart"

    # Saved, closed and reopened: the same audio; the controls as Ardour shows them.
    runStep reopen "$format" "$folder" || return 0
    compareFiles "$format reopened session's export against the first" "$out/reopen.wav" "$out/wet.wav" --from "$settleSeconds" --within "$tolerance"
    if [ "$format" = VST3 ]; then
        checkControls "$folder/reopen.log" "after reopening" "$format" 60 45 30 80
    else
        # Ardour 7 keeps an LV2 property control's value in the control itself, leaves it out
        # of the saved session and never updates it from the plug-in's patch:Set messages: after
        # reopening, its controls read 0 while the plug-in runs the restored settings (the audio
        # above). Pinned, so that a change on either side shows here.
        checkControls "$folder/create.log" "on insert" "$format" 0 0 0 0
        checkControls "$folder/reopen.log" "after reopening" "$format" 0 0 0 0
    fi

    # Automation: Mix 100 % until 2 s, then 0 %: processed before, dry times the trim once the move is over.
    runStep automate "$format" "$folder" || return 0
    "$render" "${renderSettings[@]}" --mix 100 "$out/dry.wav" "$out/mix100.wav" >/dev/null
    "$render" "${renderSettings[@]}" --mix 0 "$out/dry.wav" "$out/mix0.wav" >/dev/null
    local before after
    before=$(awk -v a="$automationAt" -v b="$blockSeconds" 'BEGIN { print a - b }')
    after=$(awk -v a="$automationAt" -v b="$blockSeconds" -v r="$mixRampSeconds" 'BEGIN { print a + b + r }')
    compareFiles "$format automation, before the change" "$out/auto.wav" "$out/mix100.wav" --from "$settleSeconds" --to "$before" --within "$tolerance"
    compareFiles "$format automation, after the change" "$out/auto.wav" "$out/mix0.wav" --from "$after" --within "$tolerance"
    compareFiles "$format automation: Mix 100 % and 0 % differ" "$out/mix100.wav" "$out/mix0.wav" --from "$after" --apart "$apart"

    # A mono track.
    local mono="$work/$format-mono"
    mkdir -p "$mono/sessions" "$mono/out"
    runStep mono-create "$format" "$mono" && runStep mono-wet "$format" "$mono" || return 0
    "$render" "${renderSettings[@]}" --mix 80 "$mono/out/dry.wav" "$mono/out/expected.wav" >/dev/null
    compareFiles "$format mono track against the renderer" "$mono/out/wet.wav" "$mono/out/expected.wav" --from "$settleSeconds" --within "$tolerance"
    compareFiles "$format mono track against dry" "$mono/out/wet.wav" "$mono/out/dry.wav" --from "$settleSeconds" --apart "$apart"
}

scaleFigures () {
    local format=$1 folder="$work/scale-$1-$2"
    # Ardour's own EQ is there for comparison only.
    local purpose=check
    [ "$format" != ACE ] || purpose=figures
    if [ "$format" != ACE ] && [[ " ${working[*]} " != *" $format "* ]]; then
        echo "check-ardour: $format did not run in a session: no 32-track session with it" >&2
        return 0
    fi
    mkdir -p "$folder/sessions" "$folder/out"
    runStep scale-create "$format" "$folder" "$purpose" && runStep scale-export "$format" "$folder" "$purpose" || return 0
    grep -q '^check: 32 tracks came back with their plug-in' "$folder/scale-export.log" \
        || fail "$format: the 32-track session did not come back whole"
}

started=$SECONDS
working=()
formatChecks VST3
formatChecks LV2

echo "== Ardour: 32 stereo tracks, 10 s export (its times are figures; a crash or hang with Sorvane fails)"
for run in $(seq 1 "$scaleRuns"); do
    [ "$scaleRuns" -eq 1 ] || echo "== Ardour: 32 stereo tracks, run $run of $scaleRuns"
    for format in VST3 LV2 ACE; do
        scaleFigures "$format" "$run"
    done
done

echo "check-ardour: took $((SECONDS - started)) s"
for format in VST3 LV2 ACE; do
    echo "check-ardour: note: Ardour crashed or hung ${ardourFaults[$format]:-0} time(s) in ${ardourRuns[$format]:-0} runs with $format sessions"
done
if [ "$failures" -ne 0 ]; then
    echo "check-ardour: $failures check(s) failed; logs in $work" >&2
    exit 1
fi
echo "check-ardour: Sorvane passed every check in Ardour, as VST3 and as LV2"
