#!/usr/bin/env bash
# Runs the built CLAP plug-in in Debian's Qtractor (0.9.31 on Debian 12), headless: Xvfb for its
# window, a JACK server with the dummy driver for its audio. Qtractor's own scanner must list the
# plug-in; then each session below, written here with one monitored audio track holding the
# plug-in, is opened, saved (SIGUSR1, Qtractor's own save-in-place) and closed (SIGTERM), and
# what Qtractor saved of the plug-in must be what the table says. scripts/checks/qtractor/session.py
# writes and reads the sessions. No Debian 12 package ships a CLAP plug-in to run beside ours.
#
#   check-qtractor.sh [BUILD_DIR]
set -euo pipefail
[ $# -le 1 ] || { echo "check-qtractor: one build folder at most (usage: check-qtractor.sh [BUILD_DIR])" >&2; exit 2; }
buildDir=${1:-build}
source=$(cd "$(dirname "$0")/../.." && pwd)
[ -d "$buildDir" ] || { echo "check-qtractor: no build folder $buildDir" >&2; exit 2; }
buildDir=$(cd "$buildDir" && pwd)
clap=$(find "$buildDir/Sorvane_artefacts" -type f -name 'Sorvane.clap' 2>/dev/null | head -n 1 || true)
[ -n "$clap" ] || { echo "check-qtractor: no Sorvane.clap under $buildDir/Sorvane_artefacts (build first)" >&2; exit 1; }
for tool in qtractor jackd jack_lsp Xvfb xdotool cc /usr/bin/python3; do
    command -v "$tool" >/dev/null || { echo "check-qtractor: $tool missing; scripts/build/install-deps.sh installs it" >&2; exit 1; }
done
scanner=$(ls /usr/lib/*/qtractor/qtractor_plugin_scan 2>/dev/null | head -n 1 || true)
[ -n "$scanner" ] || { echo "check-qtractor: Qtractor's plug-in scanner missing; scripts/build/install-deps.sh installs qtractor" >&2; exit 1; }
sessionTool=(/usr/bin/python3 "$source/scripts/checks/qtractor/session.py")

work="$buildDir/qtractor-check"
rm -rf "$work"
mkdir -p "$work/home/.config/rncbc.org"
# A copy: a rebuild while Qtractor runs must not swap the library under it.
cp "$clap" "$work/Sorvane.clap"
clap="$work/Sorvane.clap"

# Qtractor will not start without the kernel's ALSA sequencer, which virtual machines lack.
cc -shared -fPIC -O1 -Wall -o "$work/seq-standin.so" "$source/scripts/checks/qtractor/seq-standin.c" -lasound

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
# Qtractor would keep the plug-in's output for its own window and save every 10 minutes; its
# messages (what it opened, what it did not find) go to a file instead.
cat >"$XDG_CONFIG_HOME/rncbc.org/Qtractor.conf" <<EOF
[AutoSave]
Enabled=false

[Options]
Display\\StdoutCapture=false
Logging\\MessagesLog=true
Logging\\MessagesLogPath=$work/messages.log
EOF

xvfbPid="" jackPid="" qtractorPid=""
cleanUp () {
    # Qtractor itself first: a session with unsaved changes would wait for an answer.
    [ -z "$qtractorPid" ] || kill -KILL $(pgrep -P "$qtractorPid") 2>/dev/null || true
    for pid in $qtractorPid $jackPid $xvfbPid; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
}
trap cleanUp EXIT

# A display and a JACK server of this run's own.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfbPid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "check-qtractor: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")"
export JACK_DEFAULT_SERVER="sorvane-qtractor-$$" JACK_NO_START_SERVER=1
jackd -n "$JACK_DEFAULT_SERVER" --no-realtime -d dummy -r 48000 -p 512 >"$work/jackd.log" 2>&1 &
jackPid=$!
for _ in $(seq 50); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
jack_lsp >/dev/null 2>&1 || { echo "check-qtractor: jackd did not start" >&2; cat "$work/jackd.log" >&2; exit 1; }

failures=0
fail () { echo "check-qtractor: FAILED: $*" >&2; failures=$((failures + 1)); }

# What Qtractor's scanner reports when a plug-in is added to a track: name, audio ins:outs,
# MIDI ins:outs, parameters in:out, GUI (an editor), EXT (a state), the file, its index.
listing=$(echo "CLAP:$clap" | timeout 30 "$scanner" 2>"$work/scan.err" || true)
echo "check-qtractor: scanner: $listing"
IFS='|' read -r kind name audio midi controls flags file index _ <<<"$listing"
[ "$kind|$name|$audio|$midi|$controls|$flags|$file|$index" = "CLAP|Sorvane|2:2|0:0|4:0|GUI,EXT,RT|$clap|0" ] \
    || { fail "Qtractor's scanner lists '$listing'"; cat "$work/scan.err" >&2; }

since () { awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }'; }

# Qtractor's title names the session's file, and says when it has unsaved changes.
isModified () {
    local window titles=""
    for window in $(xdotool search --name . 2>/dev/null); do
        titles+=$(xdotool getwindowname "$window" 2>/dev/null)$'\n'
    done
    grep -qF "$1 [modified]" <<<"$titles"
}

# Has Qtractor save SESSION in place (SIGUSR1): true once it has. The file's time is set back
# first, to tell the save from what was there.
saveSession () {
    local pid=$1 session=$2
    touch -d @0 "$session"
    kill -USR1 "$pid"
    for _ in $(seq 200); do
        [ "$(stat -c %Y "$session")" -gt 0 ] && grep -q '^</session>' "$session" && return 0
        sleep 0.1
    done
    return 1
}

# Opens SESSION in Qtractor, saves it in place and closes it (SIGTERM); what it saved of the
# plug-in goes to SESSION's name with .saved, its messages to .messages. Qtractor says "Open
# session" once the session, the plug-in with it, is loaded, and only then takes SIGUSR1 for a
# save (before, it would ask for a session name). A plug-in that restores a state asks its host
# to read the parameter values again, as the format asks; Qtractor counts the values it then
# reads as edits and marks the session modified: it is then saved again, since Qtractor would
# otherwise ask about unsaved changes at closing.
runQtractor () {
    local label=$1 session=$2 log="$work/$1.log" messages="$work/messages.log" started=$EPOCHREALTIME
    local loaded="" saved="" status=0 pid="" problem attempt
    modifiedOnOpening=no
    rm -f "$messages"
    LD_PRELOAD="$work/seq-standin.so" timeout -k 5 60 qtractor "$session" >"$log" 2>&1 &
    qtractorPid=$!
    for _ in $(seq 300); do
        kill -0 "$qtractorPid" 2>/dev/null || break
        pid=$(pgrep -P "$qtractorPid" -x qtractor || true)
        if [ -n "$pid" ] && grep -qF "Open session: \"$session\"" "$messages" 2>/dev/null; then
            loaded=$(since "$started")
            break
        fi
        sleep 0.1
    done
    if [ -n "$loaded" ]; then
        sleep 1
        ! isModified "$session" || modifiedOnOpening=yes
        for attempt in 1 2 3; do
            saveSession "$pid" "$session" || break
            saved=$(since "$started")
            sleep 0.5
            if ! isModified "$session"; then
                break
            fi
            saved=""
        done
        kill -TERM "$pid"
    fi
    wait "$qtractorPid" || status=$?
    qtractorPid=""
    mv "$messages" "$work/$label.messages" 2>/dev/null || true
    echo "check-qtractor: $label: opened after ${loaded:--} s, saved after ${saved:--} s, closed (exit $status) after $(since "$started") s"
    problem=""
    if [ -z "$loaded" ]; then problem="did not open the session"
    elif [ -z "$saved" ]; then problem="did not save the session, or it stayed modified"
    elif [ "$status" -ne 0 ]; then problem="exited with $status"
    fi
    if [ -n "$problem" ]; then
        fail "$label: Qtractor $problem"
        grep -v XRUN "$work/$label.messages" | tail -n 20 >&2 || true
        tail -n 20 "$log" >&2
        return 1
    fi
    "${sessionTool[@]}" read "$session" >"${session%.qtr}.saved"
}

# The saved session must hold the plug-in once, active, with its four parameters under their
# names, and those and its state at VALUES (Low, Mid, High Clean, Mix).
checkSaved () {
    local label=$1 saved values=$3 names=("Low Clean" "Mid Clean" "High Clean" "Mix") ids=(lowClean midClean highClean mix)
    local expected i
    saved=$(cat "$2")
    IFS=, read -ra expected <<<"$values"
    [ "$(grep -c '^plugin ' <<<"$saved")" -eq 1 ] && grep -qx 'plugin CLAP Sorvane 1' <<<"$saved" \
        || { fail "$label: the saved session does not hold Sorvane once, active; it holds, and Qtractor said:"
             echo "$saved" >&2; grep -v XRUN "$work/$label.messages" >&2 || true; return; }
    for i in 0 1 2 3; do
        grep -qE "^param $i ${names[$i]} = ${expected[$i]}(\.0+)?$" <<<"$saved" \
            || fail "$label: saved ${names[$i]} (index $i) is not ${expected[$i]}: $(grep "^param $i " <<<"$saved" || echo missing)"
        grep -qE "^state ${ids[$i]} = ${expected[$i]}(\.0+)?$" <<<"$saved" \
            || fail "$label: the saved state's ${ids[$i]} is not ${expected[$i]}: $(grep "^state ${ids[$i]} " <<<"$saved" || echo missing)"
    done
}

# A session that opens modified, with nothing changed by anyone, asks about saving at closing.
# Qtractor takes the plug-in's parameter changes reported from process calls as edits: the
# plug-in reports a restored state's settings that way.
noteModified () {
    [ "$modifiedOnOpening" = no ] \
        || echo "check-qtractor: note: $1: Qtractor marked the session modified on opening (it takes the values a restored state reports as edits)"
}

# label | the session's parameter values | its plug-in state (none, values or garbage) | saved values.
# Qtractor 0.9.31 sends a session's parameter values to a CLAP plug-in as events for its first
# process call, and clears its event queue just before that call: the plug-in starts from its
# defaults or from its state, which is how Qtractor itself restores one. Pinned, so that a change
# on either side shows. Garbage is refused by the plug-in, which keeps its defaults.
cases=(
    "values-only|60,45,30,80|none|0,0,0,100"
    "state|0,0,0,100|60,45,30,80|60,45,30,80"
    "garbage-state|0,0,0,100|garbage|0,0,0,100"
)
started=$SECONDS
for row in "${cases[@]}"; do
    IFS='|' read -r label params state expected <<<"$row"
    session="$work/$label.qtr"
    stateArg=()
    [ "$state" = none ] || stateArg=("$state")
    "${sessionTool[@]}" write "$session" "$clap" "$params" "${stateArg[@]}"
    if runQtractor "$label" "$session"; then
        checkSaved "$label" "$work/$label.saved" "$expected"
        sed -n 's/^param [0-9] //p' "$work/$label.saved" | paste -sd ';' | sed "s/;/, /g; s/^/check-qtractor: $label: saved /"
        noteModified "$label"
    fi
done
# The session Qtractor wrote, state and all, opened once more.
cp "$work/state.qtr" "$work/reopened.qtr"
if [ -f "$work/state.saved" ] && runQtractor reopened "$work/reopened.qtr"; then
    checkSaved reopened "$work/reopened.saved" 60,45,30,80
    noteModified reopened
fi

echo "check-qtractor: took $((SECONDS - started)) s for $(( ${#cases[@]} + 1 )) sessions"
if [ "$failures" -ne 0 ]; then
    echo "check-qtractor: $failures check(s) failed; logs in $work" >&2
    exit 1
fi
echo "check-qtractor: Qtractor lists Sorvane.clap, and saves and restores its settings through its state"
