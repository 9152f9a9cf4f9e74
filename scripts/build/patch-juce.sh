#!/usr/bin/env bash
# Makes a copy of a JUCE tree with our fixes to the framework applied, and prints its folder: the
# patches in patches/juce/ and those in patches/juce/MAJOR/ for the tree's major version (where
# the code a fix changes lives in another file), all in the order of their names. Every framework the build uses goes through here: Debian 13's 8.0.6 source
# for Linux, Debian 12's 7.0.5 for Windows, and a checkout given with -DSORVANE_JUCE_DIR.
#
#   patch-juce.sh [--keyed] SOURCE_TREE DESTINATION
#
# SOURCE_TREE is left as it is. DESTINATION is made anew when the fixes or the source changed
# (a stamp inside it records both) and reused otherwise. --keyed appends the stamp's hash to
# DESTINATION's name instead, so that a shared cache never replaces a tree that another build,
# of another commit, may be compiling from. The files a fix touches get Unix line
# endings first (Debian's JUCE source has Windows ones), so the fixes are plain text. A fix that
# does not apply stops it with the fix's name, and nothing is left in DESTINATION.
# Messages go to standard error, so `dir=$(bash scripts/build/patch-juce.sh SRC DEST)` takes the folder.
set -euo pipefail

say() { echo "patch-juce: $*" >&2; }

keyed=no
[ "${1:-}" != --keyed ] || { keyed=yes; shift; }
[ $# -eq 2 ] || { say "usage: patch-juce.sh [--keyed] SOURCE_TREE DESTINATION"; exit 2; }
source=$(cd "$1" && pwd) || { say "no folder $1"; exit 1; }
destination=$2
patches=$(cd "$(dirname "$0")/../../patches/juce" && pwd)

[ -f "$source/modules/juce_core/juce_core.h" ] || { say "$source holds no JUCE source tree"; exit 1; }
command -v patch >/dev/null || { say "the patch program is missing (Debian package patch)"; exit 1; }
major=$(sed -n 's/^#define JUCE_MAJOR_VERSION[[:space:]]*\([0-9]*\).*/\1/p' "$source/modules/juce_core/system/juce_StandardHeader.h")
[ -n "$major" ] || { say "$source: no JUCE_MAJOR_VERSION in juce_StandardHeader.h"; exit 1; }

fixes=()
while read -r name; do
    fixes+=("$patches/$name")
done < <(cd "$patches" && { ls -- *.patch; [ ! -d "$major" ] || ls -- "$major"/*.patch; } | awk -F/ '{ print $NF "\t" $0 }' | sort | cut -f2)
[ ${#fixes[@]} -gt 0 ] || { say "no fixes in $patches"; exit 1; }

stamp="source $source
$(cd "$patches" && sha256sum "${fixes[@]#"$patches"/}")"
[ "$keyed" = no ] || destination="$destination-$(printf '%s' "$stamp" | sha256sum | cut -c1-12)"

if [ -f "$destination/.sorvane-fixes" ] && [ "$(cat "$destination/.sorvane-fixes")" = "$stamp" ]; then
    echo "$destination"
    exit 0
fi

partial="$destination.partial"
rm -rf "$destination" "$partial"
mkdir -p "$(dirname "$destination")"
cp -a "$source" "$partial"
rm -f "$partial/.complete"

for fix in "${fixes[@]}"; do
    name=${fix#"$patches"/}
    # The files a fix touches, from its +++ lines.
    while read -r file; do
        [ -f "$partial/$file" ] || { say "$name: the framework at $source has no $file"; rm -rf "$partial"; exit 1; }
        sed -i 's/\r$//' "$partial/$file"
    done < <(sed -n 's|^+++ b/\([^[:space:]]*\).*|\1|p' "$fix")

    if ! patch -d "$partial" -p1 --batch --forward --no-backup-if-mismatch --reject-file=- --quiet <"$fix" >&2; then
        say "$name does not apply to the framework at $source: its code there differs from what the fix expects; update the fix (see patches/README.md)"
        rm -rf "$partial"
        exit 1
    fi
done

printf '%s\n' "$stamp" >"$partial/.sorvane-fixes"
mv "$partial" "$destination"
say "${#fixes[@]} fixes for JUCE $major applied to a copy of $source in $destination"
echo "$destination"
