#!/usr/bin/env bash
# Checks that Sorvane's Windows installer and uninstaller, under Wine, touch nothing of anyone
# else's and fail honestly:
#   - a plain silent install and uninstall leave the drive as they found it;
#   - a link to someone's folder at any level the installer writes (the VST3 folder, the bundle or
#     a folder in it, the CLAP folder or Sorvane.clap's place, Keltrid's folder, the program
#     folder): the install or reinstall is refused
#     and changes nothing, the uninstall leaves that folder as it was (Wine takes a Unix symbolic
#     link to a folder in drive_c for a reparse point, as Windows does a junction; links to files
#     are not among the cases, as Wine shows those as the files themselves);
#   - /D= a folder of someone's that is not empty, or someone's Sorvane.vst3 or Sorvane.clap, is
#     refused, changing nothing;
#   - a file the user added to the bundle or changed is kept by the uninstaller, and a reinstall
#     that would lose it is refused; a file of the user's beside the program stays through both;
#   - a reinstall that cannot move a file in (one made immutable, as a file in use on Windows; the
#     last one it moves is Sorvane.clap) fails and leaves the earlier install whole and registered;
#     an uninstall that cannot remove the VST3 plug-in or Sorvane.clap exits non-zero and stays
#     listed, to be run again; a reinstall to another /D= moves the
#     install, leaving no uninstaller behind in the earlier folder;
#   - a copy of uninstall.exe run in another folder, or an uninstaller with no install registered,
#     removes nothing, exits non-zero, and the real install stays registered and whole;
#   - an install that cannot write a file exits non-zero, registers nothing and leaves the drive
#     as it found it.
# The immutable files are made with chattr +i (root, on a file system that has it, as ext4 does).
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

# A run stopped early may have left an immutable file.
[ ! -d "$work/wine" ] || chattr -R -i "$work/wine/drive_c" 2>/dev/null || true
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
# shellcheck source=scripts/systems/wine-bounded.sh
. scripts/systems/wine-bounded.sh
useNewWinePrefix "$work/wine"
locked=()
unlockAll () { local p; for p in "${locked[@]}"; do chattr -i "$p"; done; }
trap 'unlockAll; wineserver -k 2>/dev/null || true' EXIT
drive=$WINEPREFIX/drive_c
vst3Rel="Program Files/Common Files/VST3"
bundleRel=$vst3Rel/Sorvane.vst3
appRel="Program Files/Keltrid/Sorvane"
clapRel="Program Files/Common Files/CLAP"
vst3Dir=$drive/$vst3Rel
clapDir=$drive/$clapRel
appDir=$drive/$appRel
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Sorvane'
winApp='C:\Program Files\Keltrid\Sorvane'

# The drive's files, with sizes and contents' sums; Wine's own temporary files left out.
snapshot () {
    (cd "$drive" && find . -path './users/*/Temp' -prune -o -path './windows' -prune -o -printf '%p %y %s\n' | LC_ALL=C sort
     cd "$drive" && find . \( -path './users/*/Temp' -o -path './windows' \) -prune -o -type f -exec md5sum {} + | LC_ALL=C sort -k 2)
}
changes () { diff <(echo "$1") <(snapshot) || true; }
registered () { wine reg query "$key" >/dev/null 2>&1; }
registeredAt () { wine reg query "$key" /v InstallLocation 2>/dev/null | tr -d '\r' | grep -q "REG_SZ *${1//\\/\\\\}\$"; }
# An uninstaller hands over to a copy of itself and exits 0 at once, so that it can delete
# itself; given its folder with _?= it runs in place (and leaves itself), and its exit code is
# seen. NSIS takes _?= only unquoted: the folder goes in its short form, without spaces.
inPlace () { echo "_?=$(wine winepath.exe -s "$1" 2>/dev/null | tr -d '\r')"; }
# Runs the installer or an uninstaller; prints its exit code.
run () { local rc=0; wine "$@" >/dev/null 2>&1 || rc=$?; wineserver -w; echo "$rc"; }
# Someone's folder with a file in it, outside Sorvane's places.
seed () { mkdir -p "$1"; echo "someone's $2" >"$1/$2"; }
# Makes a file immutable: neither written, renamed nor removed, as a file in use on Windows.
lock () { chattr +i "$1" || fail "cannot make $1 immutable (chattr +i needs root and a file system that has it)"; locked+=("$1"); }
unlock () { local p rest=(); chattr -i "$1"; for p in "${locked[@]}"; do [ "$p" = "$1" ] || rest+=("$p"); done; locked=("${rest[@]}"); }
# Back to the drive as it was at the start: no install, no record, the plug-in folders empty.
resetDrive () {
    wine reg delete "$key" /f >/dev/null 2>&1 || true
    wine reg delete 'HKLM\Software\Keltrid' /f >/dev/null 2>&1 || true
    rm -rf "$vst3Dir" "$clapDir" "$drive/Someone" "$drive/Program Files/Keltrid" "$drive/Tools"
    mkdir -p "$vst3Dir" "$clapDir"
    [ "$(snapshot)" = "$startSnapshot" ] || fail "$1: left the drive changed:"$'\n'"$(changes "$startSnapshot")"
}

# Hosts' installers make the VST3 and CLAP folders; they stay when Sorvane goes.
mkdir -p "$vst3Dir" "$clapDir"
startSnapshot=$(snapshot)
cases=0

echo "== $me: a plain silent install and uninstall"
[ "$(run "$setup" /S)" = 0 ] || fail "the silent install exited with an error"
registered || fail "the install registered nothing"
# Every file the install wrote, relative to drive_c, and a copy of each with its times: a
# folder of the user's that holds such copies looks like the install to a careless uninstaller.
installed=$(cd "$drive" && find "$bundleRel" "$clapRel" "$appRel" -type f | LC_ALL=C sort)
grep -q "^$bundleRel/" <<<"$installed" && grep -qx "$clapRel/Sorvane.clap" <<<"$installed" && [ -f "$appDir/uninstall.exe" ] \
    || fail "the install wrote no bundle, no Sorvane.clap or no uninstaller"
mkdir "$work/installed"
(cd "$drive" && tar cf - "$bundleRel" "$clapRel" "$appRel") | (cd "$work/installed" && tar xpf -)
installedSnapshot=$(snapshot)
[ "$(run "$appDir/uninstall.exe" /S)" = 0 ] || fail "the registered uninstaller exited with an error"
! registered || fail "the uninstall left the Add/Remove Programs entry"
! wine reg query 'HKLM\Software\Keltrid' >/dev/null 2>&1 || fail "the uninstall left the record of the installed files"
[ "$(snapshot)" = "$startSnapshot" ] || fail "install and uninstall changed the drive:"$'\n'"$(changes "$startSnapshot")"
cases=$((cases + 1))

echo "== $me: links to someone's folder are never written or deleted through"
# The linked folder holds files of the names Sorvane's would have there, and one more: for an
# install someone's own, for an uninstall or reinstall exact copies of the installed ones.
seedFolder () {
    local target=$1 linkRel=$2 copies=$3 f
    seed "$target" keep.txt
    while IFS= read -r f; do
        [[ $f == "$linkRel"/* ]] || continue
        mkdir -p "$(dirname "$target/${f#"$linkRel"/}")"
        if [ "$copies" = yes ]; then cp -p "$work/installed/$f" "$target/${f#"$linkRel"/}"
        else echo "someone's" >"$target/${f#"$linkRel"/}"; fi
    done <<<"$installed"
}
someone () { (cd "$drive/Someone" && find . -printf '%p %y %s\n' | LC_ALL=C sort && find . -type f -exec md5sum {} + | LC_ALL=C sort -k 2); }
# (Wine's RMDir on a link to an empty folder removes the folder: an uninstaller must not try.)
# label | the link, in drive_c | what runs once it is there (after an install, for reinstall and
# uninstall) | the folder is empty
linkCases=(
    "the bundle's path a link, at install|$bundleRel|install|no"
    "the bundle's path a link, at uninstall|$bundleRel|uninstall|no"
    "the bundle's path a link to an empty folder, at install|$bundleRel|install|yes"
    "a folder in an earlier bundle a link, at install|$bundleRel/Contents/x86_64-win|install|no"
    "a folder in the bundle a link, at reinstall|$bundleRel/Contents/x86_64-win|reinstall|no"
    "a folder in the bundle a link, at uninstall|$bundleRel/Contents/x86_64-win|uninstall|no"
    "a folder in the bundle a link to an empty folder, at uninstall|$bundleRel/Contents/x86_64-win|uninstall|yes"
    "the VST3 folder a link, at install|$vst3Rel|install|no"
    "the VST3 folder a link, at uninstall|$vst3Rel|uninstall|no"
    "the CLAP folder a link, at install|$clapRel|install|no"
    "the CLAP folder a link, at reinstall|$clapRel|reinstall|no"
    "the CLAP folder a link, at uninstall|$clapRel|uninstall|no"
    "Sorvane.clap's place a link to a folder, at install|$clapRel/Sorvane.clap|install|no"
    "Sorvane.clap's place a link to a folder, at uninstall|$clapRel/Sorvane.clap|uninstall|no"
    "Keltrid's folder a link, at install|Program Files/Keltrid|install|no"
    "Keltrid's folder a link, at reinstall|Program Files/Keltrid|reinstall|no"
    "Keltrid's folder a link, at uninstall|Program Files/Keltrid|uninstall|no"
    "the program folder a link, at install|$appRel|install|no"
    "the program folder a link, at uninstall|$appRel|uninstall|no"
)
for entry in "${linkCases[@]}"; do
    IFS='|' read -r label linkRel action empty <<<"$entry"
    link=$drive/$linkRel
    target=$drive/Someone/folder
    copies=no
    if [ "$action" != install ]; then
        [ "$(run "$setup" /S)" = 0 ] || fail "$label: the first install failed"
        copies=yes
    fi
    if [ "$empty" = yes ]; then mkdir -p "$target"; else seedFolder "$target" "$linkRel" "$copies"; fi
    rm -rf "$link"
    mkdir -p "$(dirname "$link")"
    ln -s "$target" "$link"
    theirs=$(someone)
    before=$(snapshot)
    case $action in
        uninstall)
            # Run as Windows runs it: through the link, when the program folder is behind one.
            rc=$(run "$appDir/uninstall.exe" /S)
            [ "$rc" = 0 ] || fail "$label: the uninstaller exited with $rc"
            ! registered || fail "$label: the uninstall left the entry"
            outcome="uninstalled" ;;
        *)
            rc=$(run "$setup" /S)
            [ "$rc" != 0 ] || fail "$label: the $action went ahead through the link"
            if [ "$action" = install ]; then ! registered || fail "$label: the refused install registered Sorvane"
            else registered || fail "$label: the refused reinstall unregistered Sorvane"; fi
            [ "$(snapshot)" = "$before" ] || fail "$label: the refused $action changed the drive:"$'\n'"$(changes "$before")"
            outcome="refused with exit code $rc, the drive as before" ;;
    esac
    [ "$(someone)" = "$theirs" ] || fail "$label: the linked folder changed:"$'\n'"$(diff <(echo "$theirs") <(someone) || true)"
    echo "$me: $label: $outcome; the linked folder is as it was"
    rm -f "$link"
    resetDrive "$label"
    cases=$((cases + 1))
done

echo "== $me: only an empty or new program folder, and only Sorvane's own bundle"
# label | the install's arguments | someone's files, made by a shell command run in drive_c
foreignCases=(
    "/D= a folder of someone's with a LICENSE.txt|/D=C:\\Tools|mkdir Tools && echo mine >Tools/LICENSE.txt && echo mine >Tools/THIRD-PARTY-NOTICES.txt && echo mine >Tools/notes.txt"
    "someone's Sorvane.vst3|/S|mkdir -p '$bundleRel/Contents/x86_64-win' && echo theirs >'$bundleRel/Contents/x86_64-win/Sorvane.vst3' && echo theirs >'$bundleRel/notes.txt'"
    "someone's Sorvane.clap|/S|echo theirs >'$clapRel/Sorvane.clap'"
    "someone's folder named Sorvane.clap|/S|mkdir '$clapRel/Sorvane.clap' && echo theirs >'$clapRel/Sorvane.clap/keep.txt'"
)
for entry in "${foreignCases[@]}"; do
    IFS='|' read -r label argument make <<<"$entry"
    (cd "$drive" && bash -c "$make")
    before=$(snapshot)
    rc=$(run "$setup" /S "$argument")
    # An uninstaller the install left there gets its chance to delete too.
    for left in "$drive/Tools/uninstall.exe" "$appDir/uninstall.exe"; do
        [ ! -f "$left" ] || run "$left" /S >/dev/null
    done
    [ "$(snapshot)" = "$before" ] || fail "$label: someone's files changed:"$'\n'"$(changes "$before")"
    [ "$rc" != 0 ] || fail "$label: the install exited 0"
    ! registered || fail "$label: the refused install registered Sorvane"
    echo "$me: $label: refused with exit code $rc, the drive as before"
    resetDrive "$label"
    cases=$((cases + 1))
done

echo "== $me: a user's files stay through a reinstall and the uninstall"
# label | the user's change, a shell command run in drive_c | the reinstall (refused or installed)
# | the files it leaves that the uninstall must keep, in drive_c, separated by :
userCases=(
    "a file of the user's in the bundle|echo mine >'$bundleRel/Contents/notes.txt'|refused|$bundleRel/Contents/notes.txt"
    "a file of the bundle changed|echo mine >>'$bundleRel/Contents/x86_64-win/Sorvane.vst3'|refused|$bundleRel/Contents/x86_64-win/Sorvane.vst3"
    "Sorvane.clap changed|echo mine >>'$clapRel/Sorvane.clap'|refused|$clapRel/Sorvane.clap"
    "the installed licence changed, a file of the user's beside it|echo mine >>'$appRel/LICENSE.txt' && echo mine >'$appRel/notes.txt'|refused|$appRel/LICENSE.txt:$appRel/notes.txt"
    "a file of the user's beside the program|echo mine >'$appRel/notes.txt'|installed|$appRel/notes.txt"
)
for entry in "${userCases[@]}"; do
    IFS='|' read -r label make reinstall keptList <<<"$entry"
    [ "$(run "$setup" /S)" = 0 ] || fail "$label: the first install failed"
    (cd "$drive" && bash -c "$make")
    IFS=: read -r -a kept <<<"$keptList"
    keptSums=$(cd "$drive" && md5sum "${kept[@]}")
    before=$(snapshot)
    rc=$(run "$setup" /S)
    reinstallRc=$rc
    registered || fail "$label: the reinstall left Sorvane unregistered"
    if [ "$reinstall" = refused ]; then
        [ "$rc" != 0 ] || fail "$label: the reinstall went ahead"
        [ "$(snapshot)" = "$before" ] || fail "$label: the refused reinstall changed the drive:"$'\n'"$(changes "$before")"
    else
        [ "$rc" = 0 ] || fail "$label: the reinstall exited with $rc"
        [ "$(cd "$drive" && md5sum "${kept[@]}" 2>&1)" = "$keptSums" ] || fail "$label: the reinstall lost the user's files"
    fi
    rc=$(run "$appDir/uninstall.exe" /S)
    [ "$rc" = 0 ] || fail "$label: the uninstaller exited with $rc"
    ! registered || fail "$label: the uninstall left the entry"
    [ "$(cd "$drive" && md5sum "${kept[@]}" 2>&1)" = "$keptSums" ] || fail "$label: the uninstall did not keep the user's files"
    # Without them (and the folders that held only them) the drive is as at the start.
    (cd "$drive" && rm -- "${kept[@]}" && for k in "${kept[@]}"; do rmdir -p --ignore-fail-on-non-empty "$(dirname "$k")" 2>/dev/null || true; done)
    mkdir -p "$vst3Dir" "$clapDir"
    [ "$(snapshot)" = "$startSnapshot" ] || fail "$label: the uninstall left more than the user's files:"$'\n'"$(changes "$startSnapshot")"
    echo "$me: $label: reinstall $reinstall (exit code $reinstallRc), the uninstall kept the user's files and only them"
    resetDrive "$label"
    cases=$((cases + 1))
done

echo "== $me: a reinstall that cannot finish keeps the earlier install"
# label | made immutable after the first install, in drive_c
failedCases=(
    "the installed licence cannot be moved (as a file in use)|$appRel/LICENSE.txt"
    "the program folder cannot be written|$appRel"
    "the installed Sorvane.clap cannot be moved (as a file in use)|$clapRel/Sorvane.clap"
)
for entry in "${failedCases[@]}"; do
    IFS='|' read -r label lockRel <<<"$entry"
    [ "$(run "$setup" /S)" = 0 ] || fail "$label: the first install failed"
    [ "$(snapshot)" = "$installedSnapshot" ] || fail "$label: the first install differs from the plain one"
    lock "$drive/$lockRel"
    rc=$(run "$setup" /S)
    unlock "$drive/$lockRel"
    [ "$rc" != 0 ] || fail "$label: the reinstall exited 0"
    registered || fail "$label: the failed reinstall unregistered Sorvane"
    [ "$(snapshot)" = "$installedSnapshot" ] || fail "$label: the failed reinstall changed the install:"$'\n'"$(changes "$installedSnapshot")"
    [ "$(run "$appDir/uninstall.exe" /S)" = 0 ] || fail "$label: the earlier install's uninstaller failed afterwards"
    [ "$(snapshot)" = "$startSnapshot" ] || fail "$label: the uninstall afterwards left files:"$'\n'"$(changes "$startSnapshot")"
    echo "$me: $label: exit code $rc, the earlier install whole and registered, and it uninstalls"
    resetDrive "$label"
    cases=$((cases + 1))
done

echo "== $me: an uninstall that cannot remove a file keeps Sorvane listed, to be run again"
# label | made immutable after the install, in drive_c
inUseCases=(
    "the VST3 plug-in in use at uninstall|$bundleRel/Contents/x86_64-win/Sorvane.vst3"
    "Sorvane.clap in use at uninstall|$clapRel/Sorvane.clap"
)
for entry in "${inUseCases[@]}"; do
    IFS='|' read -r label lockRel <<<"$entry"
    [ "$(run "$setup" /S)" = 0 ] || fail "$label: the install failed"
    lock "$drive/$lockRel"
    # In place, so that its exit code is seen.
    rc=$(run "$appDir/uninstall.exe" /S "$(inPlace "$winApp")")
    unlock "$drive/$lockRel"
    [ "$rc" != 0 ] || fail "$label: the uninstaller exited 0"
    registered || fail "$label: the uninstaller unregistered Sorvane"
    [ -f "$appDir/uninstall.exe" ] || fail "$label: the uninstaller removed itself, so it cannot be run again"
    [ "$(run "$appDir/uninstall.exe" /S)" = 0 ] || fail "$label: the uninstaller, run again, failed"
    [ "$(snapshot)" = "$startSnapshot" ] || fail "$label: the uninstaller, run again, left files:"$'\n'"$(changes "$startSnapshot")"
    ! registered || fail "$label: the uninstaller, run again, left the entry"
    echo "$me: $label: exit code $rc, still listed; run again, it removed everything"
    resetDrive "$label"
    cases=$((cases + 1))
done

echo "== $me: a reinstall to another /D= moves the install"
# label | a shell command run in drive_c before the move | what the earlier folder holds after it
moveCases=(
    "the earlier folder left empty|true|"
    "a file of the user's in the earlier folder|echo mine >'$appRel/notes.txt'|notes.txt"
)
for entry in "${moveCases[@]}"; do
    IFS='|' read -r label make left <<<"$entry"
    [ "$(run "$setup" /S)" = 0 ] || fail "$label: the first install failed"
    (cd "$drive" && bash -c "$make")
    rc=$(run "$setup" /S '/D=C:\Tools\Sorvane')
    [ "$rc" = 0 ] || fail "$label: the move exited with $rc"
    registeredAt 'C:\Tools\Sorvane' || fail "$label: Sorvane is not registered in its new folder"
    [ "$(cd "$drive/Tools/Sorvane" && find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort | tr '\n' ' ')" = "LICENSE.txt THIRD-PARTY-NOTICES.txt sorvane-render.exe uninstall.exe " ] \
        || fail "$label: the new folder does not hold the program"
    inOld=$(cd "$drive" && { find "$appRel" -mindepth 1 -printf '%P\n' 2>/dev/null || true; } | tr '\n' ' ')
    [ "$inOld" = "${left:+$left }" ] || fail "$label: the earlier folder holds '$inOld', not '$left'"
    [ -n "$left" ] || [ ! -e "$drive/Program Files/Keltrid" ] || fail "$label: the earlier folders stay"
    [ -z "$left" ] || rm -r "$drive/Program Files/Keltrid"
    [ "$(run "$drive/Tools/Sorvane/uninstall.exe" /S)" = 0 ] || fail "$label: the moved install's uninstaller failed"
    [ "$(snapshot)" = "$startSnapshot" ] || fail "$label: the moved install's uninstall left files:"$'\n'"$(changes "$startSnapshot")"
    echo "$me: $label: moved, the earlier folder holds${left:+ only} ${left:-nothing}, and the uninstall leaves nothing"
    resetDrive "$label"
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
    "the real one with no install registered|$winApp\\uninstall.exe|$(inPlace "$winApp")"
)
for entry in "${uninstallCases[@]}"; do
    IFS='|' read -r label program argument <<<"$entry"
    [[ $label == *"no install registered"* ]] && wine reg delete "$key" /f >/dev/null 2>&1
    rc=$(run "$program" /S ${argument:+"$argument"})
    # Started without _?=, the uninstaller hands over to a copy of itself and exits 0 at once.
    [ -z "$argument" ] || [ "$rc" != 0 ] || fail "$label: exited 0"
    [[ $label == *"no install registered"* ]] || registered || fail "$label: unregistered the real install"
    [ "$(snapshot)" = "$installedSnapshot" ] || fail "$label: changed files:"$'\n'"$(changes "$installedSnapshot")"
    echo "$me: $label: exit code $rc, nothing removed"
    cases=$((cases + 1))
done
rm -rf "$drive/Elsewhere"
resetDrive "the uninstaller cases"

echo "== $me: an install that cannot write fails and leaves nothing"
# label | what stands in the way, made by a shell command run in drive_c | the folder it makes
# immutable, if any. (A read-only file does not stand in the way: Wine run by root writes it; an
# immutable one does.) The later the failure, the more the install takes back.
blockCases=(
    "a file named like the VST3 folder|rmdir '$vst3Rel' && echo someone >'$vst3Rel'|"
    "a file named like the CLAP folder|rmdir '$clapRel' && echo someone >'$clapRel'|"
    "a file named like Keltrid's folder|echo someone >'Program Files/Keltrid'|"
    "a folder named like the licence|mkdir -p '$appRel/LICENSE.txt' && echo someone >'$appRel/LICENSE.txt/keep.txt'|"
    "the VST3 folder cannot be written|chattr +i '$vst3Rel'|$vst3Rel"
    "the CLAP folder cannot be written|chattr +i '$clapRel'|$clapRel"
)
for entry in "${blockCases[@]}"; do
    IFS='|' read -r label make lockRel <<<"$entry"
    (cd "$drive" && bash -c "$make") || fail "$label: could not make the obstacle"
    [ -z "$lockRel" ] || locked+=("$drive/$lockRel")
    blocked=$(snapshot)
    rc=$(run "$setup" /S)
    [ -z "$lockRel" ] || unlock "$drive/$lockRel"
    [ "$rc" != 0 ] || fail "$label: the install exited 0"
    ! registered || fail "$label: the failed install registered Sorvane"
    [ "$(snapshot)" = "$blocked" ] || fail "$label: the failed install left files:"$'\n'"$(changes "$blocked")"
    echo "$me: $label: exit code $rc, nothing registered, the drive as before"
    rm -rf "$vst3Dir" "$clapDir" "$drive/Program Files/Keltrid"
    mkdir -p "$vst3Dir" "$clapDir"
    cases=$((cases + 1))
done
echo "$me: all $cases cases passed"
