#!/usr/bin/env bash
# Checks that Sorvane's Windows installer and uninstaller, under Wine, delete nothing of anyone
# else's and fail honestly:
#   - the bundle's path, or a folder inside it, a link to someone's folder: that folder stays as
#     it was through the install and the uninstall (Wine takes a Unix symbolic link to a folder
#     in drive_c for a reparse point, as Windows does a junction);
#   - a copy of uninstall.exe run in another folder, or an uninstaller with no install registered,
#     removes nothing, exits non-zero, and the real install stays registered and whole;
#   - an install that cannot write a file exits non-zero, registers nothing and leaves the drive
#     as it found it;
#   - a plain silent install and uninstall leave the drive as they found it.
#
#   check-windows-installer.sh [--work DIR] SETUP   (build/installer-check by default)
#
# scripts/checks/check-release.sh runs it on the release's installer; any installer made by
# packaging/windows/make-windows-installer.sh, from a stand-in stage too, can be checked.
set -euo pipefail
me=check-windows-installer
usage () { echo "$me: usage: check-windows-installer.sh [--work DIR] SETUP" >&2; exit 2; }

cd "$(dirname "$0")/../.."
work=build/installer-check
while [ $# -gt 0 ]; do
    case $1 in
        --work) [ -n "${2:-}" ] || usage; work=$2; shift 2 ;;
        -*) echo "$me: unknown option $1" >&2; usage ;;
        *) break ;;
    esac
done
[ $# -eq 1 ] || usage
[ -f "$1" ] || { echo "$me: no installer $1" >&2; exit 2; }
setup=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
fail () { echo "$me: FAILED: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
# shellcheck source=scripts/systems/wine-bounded.sh
. scripts/systems/wine-bounded.sh
useNewWinePrefix "$work/wine"
drive=$WINEPREFIX/drive_c
vst3Dir="$drive/Program Files/Common Files/VST3"
bundle=$vst3Dir/Sorvane.vst3
appDir="$drive/Program Files/Keltrid/Sorvane"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Sorvane'
winApp='C:\Program Files\Keltrid\Sorvane'

# The drive's files, with sizes and contents' sums; Wine's own temporary files left out.
snapshot () {
    (cd "$drive" && find . -path './users/*/Temp' -prune -o -path './windows' -prune -o -printf '%p %y %s\n' | LC_ALL=C sort
     cd "$drive" && find . \( -path './users/*/Temp' -o -path './windows' \) -prune -o -type f -exec md5sum {} + | LC_ALL=C sort -k 2)
}
registered () { wine reg query "$key" >/dev/null 2>&1; }
# An uninstaller hands over to a copy of itself and exits 0 at once, so that it can delete
# itself; given its folder with _?= it runs in place (and leaves itself), and its exit code is
# seen. NSIS takes _?= only unquoted: the folder goes in its short form, without spaces.
inPlace () { echo "_?=$(wine winepath.exe -s "$winApp" 2>/dev/null | tr -d '\r')"; }
# Runs the installer or an uninstaller; prints its exit code.
run () { local rc=0; wine "$@" >/dev/null 2>&1 || rc=$?; wineserver -w; echo "$rc"; }
# Someone's folder with a file in it, outside Sorvane's places.
seed () { mkdir -p "$1"; echo "someone's $2" >"$1/$2"; }

# Hosts' installers make the VST3 folder; it stays when Sorvane goes.
mkdir -p "$vst3Dir"
startSnapshot=$(snapshot)
cases=0

echo "== $me: a plain silent install and uninstall"
[ "$(run "$setup" /S)" = 0 ] || fail "the silent install exited with an error"
registered || fail "the install registered nothing"
installed=$(cd "$bundle" && find . -type f | LC_ALL=C sort)
[ -n "$installed" ] && [ -f "$appDir/uninstall.exe" ] || fail "the install wrote no bundle or no uninstaller"
[ "$(run "$appDir/uninstall.exe" /S)" = 0 ] || fail "the registered uninstaller exited with an error"
! registered || fail "the uninstall left the Add/Remove Programs entry"
[ "$(snapshot)" = "$startSnapshot" ] || fail "install and uninstall changed the drive:"$'\n'"$(diff <(echo "$startSnapshot") <(snapshot) || true)"
cases=$((cases + 1))

echo "== $me: links to someone's folder are never deleted or written through"
# The linked folder holds files of the names Sorvane's would have there, and one more.
seedFolder () {
    local target=$1 inside=$2 f
    seed "$target" keep.txt
    while IFS= read -r f; do
        f=${f#./}
        [ -z "$inside" ] || [[ $f == "$inside"/* ]] || continue
        mkdir -p "$(dirname "$target/${f#"$inside"/}")"
        echo "someone's" >"$target/${f#"$inside"/}"
    done <<<"$installed"
}
someone () { (cd "$drive/Someone" && find . -printf '%p %y %s\n' | LC_ALL=C sort && find . -type f -exec md5sum {} + | LC_ALL=C sort -k 2); }
# Links to files are not among the cases: Wine shows a Unix link to a file as the file itself.
# (Wine's RMDir on a link to an empty folder removes the folder: the installer leaves links be there.)
# label | the link, inside the bundle (. for the bundle itself) | install first | the folder is empty
linkCases=(
    "the bundle's path a link, at install|.|no|no"
    "the bundle's path a link, at uninstall|.|yes|no"
    "the bundle's path a link to an empty folder, at install|.|no|yes"
    "a folder in an earlier bundle a link, at install|Contents/x86_64-win|no|no"
    "a folder in the bundle a link, at uninstall|Contents/x86_64-win|yes|no"
    "a folder in the bundle a link to an empty folder, at uninstall|Contents/x86_64-win|yes|yes"
)
for entry in "${linkCases[@]}"; do
    IFS='|' read -r label inside installFirst empty <<<"$entry"
    link=$bundle/$inside
    [ "$inside" != . ] || link=$bundle inside=""
    target=$drive/Someone/folder
    if [ "$empty" = yes ]; then mkdir -p "$target"; else seedFolder "$target" "$inside"; fi
    if [ "$installFirst" = yes ]; then
        [ "$(run "$setup" /S)" = 0 ] || fail "$label: the first install failed"
    fi
    rm -rf "$link"
    mkdir -p "$(dirname "$link")"
    ln -s "$target" "$link"
    theirs=$(someone)
    if [ "$installFirst" = yes ]; then
        rc=$(run "$appDir/uninstall.exe" /S)
        [ "$rc" = 0 ] || fail "$label: the uninstaller exited with $rc"
        ! registered || fail "$label: the uninstall left the entry"
        outcome="uninstalled"
    else
        rc=$(run "$setup" /S)
        if [ "$rc" = 0 ]; then
            registered || fail "$label: the install succeeded but registered nothing"
            [ ! -L "$link" ] || fail "$label: the install succeeded through the link"
            outcome="installed after removing the link"
        else
            ! registered || fail "$label: the install failed ($rc) but registered Sorvane"
            outcome="refused with exit code $rc"
        fi
    fi
    [ "$(someone)" = "$theirs" ] || fail "$label: the linked folder changed:"$'\n'"$(diff <(echo "$theirs") <(someone) || true)"
    echo "$me: $label: $outcome; the linked folder is as it was"
    # Back to an empty drive for the next case.
    if registered; then run "$appDir/uninstall.exe" /S >/dev/null; fi
    rm -rf "$bundle" "$drive/Someone" "$drive/Program Files/Keltrid"
    [ "$(snapshot)" = "$startSnapshot" ] || fail "$label: left the drive changed:"$'\n'"$(diff <(echo "$startSnapshot") <(snapshot) || true)"
    cases=$((cases + 1))
done

echo "== $me: only the registered uninstaller acts"
[ "$(run "$setup" /S)" = 0 ] || fail "the install before the uninstaller cases failed"
seed "$drive/Elsewhere" LICENSE.txt
cp "$appDir/uninstall.exe" "$drive/Elsewhere/uninstall.exe"
installedSnapshot=$(snapshot)
# label | program | arguments (one, or none)
uninstallCases=(
    "a copy in another folder|C:\\Elsewhere\\uninstall.exe|_?=C:\\Elsewhere"
    "a copy in another folder, started as Windows starts it|C:\\Elsewhere\\uninstall.exe|"
    "the real one with no install registered|$winApp\\uninstall.exe|$(inPlace)"
)
for entry in "${uninstallCases[@]}"; do
    IFS='|' read -r label program argument <<<"$entry"
    [[ $label == *"no install registered"* ]] && wine reg delete "$key" /f >/dev/null 2>&1
    rc=$(run "$program" /S ${argument:+"$argument"})
    # Started without _?=, the uninstaller hands over to a copy of itself and exits 0 at once.
    [ -z "$argument" ] || [ "$rc" != 0 ] || fail "$label: exited 0"
    [[ $label == *"no install registered"* ]] || registered || fail "$label: unregistered the real install"
    [ "$(snapshot)" = "$installedSnapshot" ] || fail "$label: changed files:"$'\n'"$(diff <(echo "$installedSnapshot") <(snapshot) || true)"
    echo "$me: $label: exit code $rc, nothing removed"
    cases=$((cases + 1))
done
rm -rf "$drive/Elsewhere" "$bundle" "$drive/Program Files/Keltrid"
[ "$(snapshot)" = "$startSnapshot" ] || fail "the uninstaller cases left the drive changed"

echo "== $me: an install that cannot write fails and leaves nothing"
# label | what stands in the way, made by a shell command run in drive_c. (A read-only file does
# not: Wine run by root writes it.) The later the failure, the more the install takes back.
blockCases=(
    "a file named like the VST3 folder|rmdir 'Program Files/Common Files/VST3' && echo someone >'Program Files/Common Files/VST3'"
    "a file named like Keltrid's folder|echo someone >'Program Files/Keltrid'"
    "a folder named like the licence|mkdir -p 'Program Files/Keltrid/Sorvane/LICENSE.txt' && echo someone >'Program Files/Keltrid/Sorvane/LICENSE.txt/keep.txt'"
)
for entry in "${blockCases[@]}"; do
    IFS='|' read -r label make <<<"$entry"
    (cd "$drive" && bash -c "$make")
    blocked=$(snapshot)
    rc=$(run "$setup" /S)
    [ "$rc" != 0 ] || fail "$label: the install exited 0"
    ! registered || fail "$label: the failed install registered Sorvane"
    [ "$(snapshot)" = "$blocked" ] || fail "$label: the failed install left files:"$'\n'"$(diff <(echo "$blocked") <(snapshot) || true)"
    echo "$me: $label: exit code $rc, nothing registered, the drive as before"
    rm -rf "$vst3Dir" "$drive/Program Files/Keltrid"
    mkdir -p "$vst3Dir"
    cases=$((cases + 1))
done
echo "$me: all $cases cases passed"
