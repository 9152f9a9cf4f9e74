#!/usr/bin/env bash
# Checks that Debian's LV2 tools find the built bundle under its URI and read its ports.
set -euo pipefail
buildDir=${1:-build}
uri="https://keltrid.com/plugins/sorvane"
# The built bundle itself: copies of it elsewhere under the build folder (the Ardour check's home)
# may be older.
bundle=$buildDir/Sorvane_artefacts/Release/LV2/Sorvane.lv2
[ -d "$bundle" ] || { echo "check-lv2: no $bundle (build first)" >&2; exit 1; }

# /usr/lib/lv2 holds LV2's own vocabulary (lv2-dev), where the class names come from.
export LV2_PATH="$(cd "$(dirname "$bundle")" && pwd):/usr/lib/lv2"
lv2ls | grep -qx "$uri" || { echo "check-lv2: $uri not listed by lv2ls (LV2_PATH=$LV2_PATH)" >&2; lv2ls >&2; exit 1; }
info=$(lv2info "$uri")
echo "$info" | grep -q 'Name:.*Sorvane' || { echo "check-lv2: lv2info shows no name" >&2; echo "$info" >&2; exit 1; }

# What hosts show of the plug-in: its class (a category in their browsers), its maker, and no
# e-mail address, since there is none to give (an empty mailbox shows as the file's own URL).
echo "$info" | sed '/^[[:space:]]*UIs:/q' | sed -n 's/^[[:space:]]*\(Class\|Author\|Author Homepage\|Author Email\):[[:space:]]*/check-lv2: lv2info \1: /p'
echo "$info" | grep -q '^[[:space:]]*Class:[[:space:]]*Equaliser Plugin$' \
    || { echo "check-lv2: lv2info does not file the plug-in under Equaliser Plugin" >&2; echo "$info" >&2; exit 1; }
echo "$info" | grep -q '^[[:space:]]*Author:[[:space:]]*Keltrid$' || { echo "check-lv2: lv2info shows no author Keltrid" >&2; exit 1; }
if echo "$info" | grep -q 'Author Email'; then
    echo "check-lv2: lv2info shows an e-mail address for the author" >&2; echo "$info" >&2; exit 1
fi
# No nameless preset: the framework lists the plug-in's one unnamed program as a factory preset,
# which the build drops (cmake/Lv2Turtle.cmake). lv2info prints each preset's label on a line of
# its own under "Presets:", up to an empty line; a label of nothing leaves a line of blanks.
presets=$(echo "$info" | awk '/^[[:space:]]*Presets:/ { on = 1; next } on && /^$/ { exit } on')
if echo "$presets" | grep -qE '^[[:space:]]+$'; then
    echo "check-lv2: lv2info lists a preset with an empty label" >&2; echo "$info" >&2; exit 1
fi
echo "check-lv2: lv2info lists $(echo "$presets" | grep -c '[^[:space:]]' || true) preset(s), none without a name"
description=$(sed -n 's/^[[:space:]]*doap:description "\(.*\)" ;$/\1/p' "$bundle/dsp.ttl")
echo "check-lv2: description: $description"
[ "${#description}" -gt 40 ] || { echo "check-lv2: the bundle's description is just '$description'" >&2; exit 1; }
ports=$(echo "$info" | grep -c '^[[:space:]]*Port [0-9]*:' || true)
echo "check-lv2: $uri listed, lv2info reads $ports ports"
[ "$ports" -ge 4 ] || { echo "check-lv2: expected at least 4 ports" >&2; echo "$info" >&2; exit 1; }
echo "$info" | sed -n 's/^[[:space:]]*Symbol:[[:space:]]*/check-lv2: lv2info port /p'

# jalv runs the plug-in as a JACK client for a few seconds on a server with the dummy driver (no
# sound card), with parameters set through their properties: the framework's LV2 parameters are
# patch:Set messages on the atom port, which jalv names by the last part of their URI.
if ! command -v jalv >/dev/null || ! command -v jackd >/dev/null; then
    echo "check-lv2: jalv or jackd missing; scripts/build/install-deps.sh installs them" >&2
    exit 1
fi

work=$(mktemp -d)
server="sorvane-check-$$"
jackd -n "$server" --no-realtime -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
jackPid=$!
trap 'kill "$jackPid" 2>/dev/null; wait "$jackPid" 2>/dev/null; rm -rf "$work"' EXIT

export JACK_DEFAULT_SERVER="$server"
for _ in $(seq 50); do
    jack_lsp >/dev/null 2>&1 && break
    sleep 0.1
done

# jalv reads commands from its input and quits at its end, so the sleep is how long it runs.
set +e
(echo controls; sleep 3) | timeout -k 5 30 jalv -d -n sorvane-check -c sorvane_lowClean=50 -c sorvane_mix=75 "$uri" \
    >"$work/jalv.out" 2>"$work/jalv.err"
status=$?
set -e

sent=$(grep -c 'a patch:Set' "$work/jalv.out" || true)
problems=$(grep -iE 'error|unknown|fail|warning' "$work/jalv.err" || true)
if [ "$status" -ne 0 ] || [ "$sent" -lt 2 ] || [ -n "$problems" ]; then
    echo "check-lv2: jalv exited with $status, sent $sent patch:Set messages" >&2
    cat "$work/jalv.out" "$work/jalv.err" "$work/jackd.log" >&2
    exit 1
fi
grep -E '^(Plugin|JACK Name|Sample rate|Block length):' "$work/jalv.out" | sed 's/^/check-lv2: jalv /'
grep -A3 'a patch:Set' "$work/jalv.out" | grep -E 'property|value' | paste - - | tr -s ' \t' ' ' | sed 's/^/check-lv2: jalv sent patch:Set/'
echo "check-lv2: jalv ran the plug-in for 3 s on JACK's dummy driver and exited cleanly"
