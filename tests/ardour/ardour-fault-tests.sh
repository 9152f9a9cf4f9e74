#!/usr/bin/env bash
# How the Ardour checks judge a crash or hang: classify-stacks.sh on stacks read from real cores
# (Ardour 8's butler crash and Ardour 7's heap corruption at a session's end, with Sorvane's
# threads idle; Ardour 7's export crashes with its ACE EQ alone; Ardour 8's hang at an export's
# start, with Sorvane and with ACE EQ; a snapshot while Ardour 8 closes a session) and on two
# made in their shape (a crash in Sorvane's processBlock, one in Ardour's export code); then
# read-core.sh on a core made here. Needs no build.
set -euo pipefail
me=ardour-fault-tests
here=$(cd "$(dirname "$0")" && pwd)
scripts=$here/../../scripts/checks/ardour
stacks=$here/stacks
known=$scripts/known-ardour-faults

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail () { echo "$me: FAILED: $*" >&2; failures=$((failures + 1)); }

# The same crash in the LV2 bundle; and a list of faults that knows the hang fixture's.
sed 's|/\.vst3/Sorvane\.vst3/Contents/x86_64-linux/Sorvane\.so|/.lv2/Sorvane.lv2/libSorvane.so|' \
    "$stacks/sorvane-crash.txt" >"$scratch/sorvane-lv2-crash.txt"
grep -q 'Sorvane.lv2/libSorvane.so' "$scratch/sorvane-lv2-crash.txt" || fail "the LV2 fixture was not made"
{ cat "$known"; echo 'hang session-close-hang AutomationList::~AutomationList.* < .*Session::destroy'; } >"$scratch/known-with-hang"

# stacks | known faults | crashed or hung | what the verdict must start with
cases=(
    "$stacks/sorvane-crash.txt|$known|crashed|sorvane: a frame of Sorvane's is on the thread that crashed: KTSorvaneAudioProcessor::processBlock"
    "$scratch/sorvane-lv2-crash.txt|$known|crashed|sorvane: "
    # Sorvane's idle threads elsewhere in the core do not make Ardour's own fault ours.
    "$stacks/butler-crash.txt|$known|crashed|ardour: butler-task-list-after-destroy"
    # Ardour 7's heap found corrupted at the session's end, with Sorvane's LV2 build idle beside
    # it; and the ways it showed with ACE EQ alone.
    "$stacks/export-teardown-crash.txt|$known|crashed|ardour: heap-corrupted-at-session-end"
    "$stacks/session-end-malloc-crash.txt|$known|crashed|ardour: heap-corrupted-at-session-end"
    "$stacks/export-profile-segv.txt|$known|crashed|ardour: simple-export-teardown"
    "$stacks/export-timespan-crash.txt|$known|crashed|ardour: export-timespan-teardown"
    "$stacks/export-crash.txt|$known|crashed|unexplained: a crash in ARDOUR::ExportGraphBuilder::Intermediate::prepare_post_processing()"
    # A known crash is matched on the thread that crashed only, never on a hang's threads.
    "$stacks/butler-crash.txt|$known|hung|unexplained: a hang, with 0 thread(s)"
    "$stacks/session-close-hang.txt|$known|hung|unexplained: a hang, with 1 thread(s) in Sorvane's code"
    # Ardour 8's export start waiting on its butler: with Sorvane's VST3, and with ACE EQ alone.
    "$stacks/export-start-hang.txt|$known|hung|ardour: export-start-butler-wait"
    "$stacks/export-start-hang-ace.txt|$known|hung|ardour: export-start-butler-wait"
    "$stacks/session-close-hang.txt|$scratch/known-with-hang|hung|ardour: session-close-hang"
    # A hang's pattern never explains a crash.
    "$stacks/session-close-hang.txt|$scratch/known-with-hang|crashed|unexplained: a crash in "
)
for row in "${cases[@]}"; do
    IFS='|' read -r file list kind expected <<<"$row"
    got=$(bash "$scripts/classify-stacks.sh" "$file" "$list" "$kind") || { fail "${file##*/} ($kind): exit $?"; continue; }
    [[ $got == "$expected"* ]] || fail "${file##*/} ($kind): got '$got', expected '$expected…'"
done

# Wrong use: a clear message and exit 2.
: >"$scratch/empty.txt"
for args in "" "$stacks/butler-crash.txt $known" "$stacks/butler-crash.txt $known froze" "$scratch/missing $known crashed" \
            "$stacks/butler-crash.txt $scratch/missing crashed"; do
    status=0
    # shellcheck disable=SC2086
    bash "$scripts/classify-stacks.sh" $args >/dev/null 2>"$scratch/err" || status=$?
    [ "$status" -eq 2 ] && grep -q '^classify-stacks: ' "$scratch/err" || fail "classify-stacks.sh $args: exit $status, $(cat "$scratch/err")"
done
got=$(bash "$scripts/classify-stacks.sh" "$scratch/empty.txt" "$known" crashed)
[ "$got" = "unexplained: the core holds no stack" ] || fail "an empty stacks file: got '$got'"

# read-core.sh on a real core: a sleep aborted here names its signalled thread first.
pattern=$(cat /proc/sys/kernel/core_pattern)
if [[ $pattern == '|'* ]]; then
    echo "$me: note: the kernel hands cores to '$pattern', not to a file: read-core.sh not tried"
else
    (cd "$scratch" && ulimit -S -c unlimited && exec sleep 30) &
    sleeper=$!
    sleep 0.5
    kill -ABRT "$sleeper"
    wait "$sleeper" 2>/dev/null || true
    core=$(ls "$scratch"/core* 2>/dev/null | head -n 1)
    if [ -z "$core" ]; then
        fail "no core from an aborted sleep in $scratch (core_pattern '$pattern', hard limit $(ulimit -H -c))"
    else
        bash "$scripts/read-core.sh" "$core" "$(command -v sleep)" >"$scratch/sleep-stacks.txt"
        head -n 1 "$scratch/sleep-stacks.txt" | grep -qx '== the thread that received the signal' \
            && sed -n 2p "$scratch/sleep-stacks.txt" | grep -q 'nanosleep' \
            && grep -q '^== every thread' "$scratch/sleep-stacks.txt" \
            || fail "read-core.sh on a sleep's core: $(head -n 4 "$scratch/sleep-stacks.txt")"
    fi
fi
status=0
bash "$scripts/read-core.sh" "$scratch/missing" /bin/sh >/dev/null 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "read-core.sh on a missing core: exit $status"

if [ "$failures" -ne 0 ]; then
    echo "$me: $failures check(s) failed" >&2
    exit 1
fi
echo "$me: ${#cases[@]} verdicts and the core reader as expected"
