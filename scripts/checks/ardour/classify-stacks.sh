#!/usr/bin/env bash
# Says whose fault a crash or hang of Ardour was, from its stacks as read-core.sh prints them:
#
#   classify-stacks.sh STACKS KNOWN_FAULTS crashed|hung
#
# Prints one line: "sorvane: ..." when a frame of Sorvane's is on the thread that crashed;
# "ardour: NAME" when the stacks match one of Ardour's own faults in KNOWN_FAULTS (for a crash,
# the thread that crashed; for a hang, any thread); "unexplained: ..." otherwise.
set -euo pipefail
[ $# -eq 3 ] && [[ $3 == crashed || $3 == hung ]] \
    || { echo "classify-stacks: usage: classify-stacks.sh STACKS KNOWN_FAULTS crashed|hung" >&2; exit 2; }
stacks=$1 known=$2 kind=$3
[ -f "$stacks" ] || { echo "classify-stacks: no stacks file $stacks" >&2; exit 2; }
[ -f "$known" ] || { echo "classify-stacks: no list of known faults $known" >&2; exit 2; }

# Each thread's frames on one line, innermost first, joined by " < ".
flatten () {
    awk '/^(==|Thread )/ { if (line != "") print line; line = ""; next }
         /^#[0-9]/ { sub(/^#[0-9]+ +(0x[0-9a-f]+ in )?/, ""); line = line == "" ? $0 : line " < " $0 }
         END { if (line != "") print line }'
}
# A flattened thread's frames, one per line.
frames () {
    awk -F ' < ' '{ for (i = 1; i <= NF; i++) print $i }' <<<"$1"
}
# Frames without their library or source file.
bare () {
    sed -E 's/ (at|from) [^ ]+$//; s/^ +//; s/ +$//'
}
signalled=$(sed -n '/^== the thread/,/^== every/p' "$stacks" | flatten | head -n 1)
all=$(sed -n '/^== every/,$p' "$stacks" | flatten)
[ -n "$signalled" ] || { echo "unexplained: the core holds no stack"; exit 0; }

ours='/Sorvane\.(vst3|lv2)/'
if [ "$kind" = crashed ] && grep -qE "$ours" <<<"$signalled"; then
    frame=$(frames "$signalled" | grep -m 1 -E "$ours" | bare)
    echo "sorvane: a frame of Sorvane's is on the thread that crashed: $frame"
    exit 0
fi

kindWord=crash
[ "$kind" = crashed ] || kindWord=hang
while read -r entryKind name pattern; do
    [ "$entryKind" = "$kindWord" ] || continue
    if [ "$kind" = crashed ]; then
        grep -qE "$pattern" <<<"$signalled" && { echo "ardour: $name"; exit 0; }
    else
        grep -qE "$pattern" <<<"$all" && { echo "ardour: $name"; exit 0; }
    fi
done < <(grep -vE '^[[:space:]]*(#|$)' "$known")

if [ "$kind" = crashed ]; then
    echo "unexplained: a crash in $(frames "$signalled" | bare | head -n 3 | paste -sd '|' | sed 's/|/ < /g')"
else
    echo "unexplained: a hang, with $(grep -cE "$ours" <<<"$all" || true) thread(s) in Sorvane's code"
fi
