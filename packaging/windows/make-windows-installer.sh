#!/usr/bin/env bash
# Makes Sorvane's Windows installer from a staged folder (Sorvane.vst3, Sorvane.clap,
# sorvane-render.exe, LICENSE.txt, THIRD-PARTY-NOTICES.txt) with makensis and
# packaging/windows/sorvane.nsi. The bundle's files and folders are listed from the stage into an
# NSIS include, so that the installer writes, and records for the uninstaller, exactly those.
# packaging/make-release.sh runs it; so do the Wine checks, on a stand-in stage.
#
#   make-windows-installer.sh VERSION STAGE OUTFILE
set -euo pipefail
me=make-windows-installer
[ $# -eq 3 ] || { echo "$me: usage: make-windows-installer.sh VERSION STAGE OUTFILE" >&2; exit 2; }
version=$1 stage=$2 outFile=$3
fail () { echo "$me: $*" >&2; exit 1; }

[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "version $version is not X.Y.Z"
for needed in Sorvane.vst3 Sorvane.clap sorvane-render.exe LICENSE.txt THIRD-PARTY-NOTICES.txt; do
    [ -e "$stage/$needed" ] || fail "$stage has no $needed"
done
[ -d "$stage/Sorvane.vst3" ] && [ ! -L "$stage/Sorvane.vst3" ] || fail "$stage/Sorvane.vst3 is not a folder"
[ -f "$stage/Sorvane.clap" ] && [ ! -L "$stage/Sorvane.clap" ] || fail "$stage/Sorvane.clap is not a file"
stage=$(cd "$stage" && pwd)
command -v makensis >/dev/null || fail "makensis missing; scripts/build/install-deps.sh installs it"
nsi=$(cd "$(dirname "$0")" && pwd)/sorvane.nsi

# Names go into NSIS strings as they are: anything that NSIS would read as a variable or a
# quote, or a link, or a folder the file list cannot carry, stops the release here.
odd=$(cd "$stage" && find Sorvane.vst3 \( -name '*[!A-Za-z0-9._ ()+-]*' -o -type l -o -type d -empty \) -print)
[ -z "$odd" ] || fail "the staged bundle has names, links or empty folders the installer cannot carry: $odd"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
files=$(cd "$stage" && find Sorvane.vst3 -type f | LC_ALL=C sort | tr / '\\')
folders=$(cd "$stage" && find Sorvane.vst3 -type d | LC_ALL=C sort | tr / '\\')
{
    echo "; Sorvane.vst3's files and folders as staged, listed by $me."
    echo '; Written into the staging folder $R3, then swapped in whole.'
    echo '!macro InstallBundleFiles'
    while IFS= read -r f; do printf '    !insertmacro PutBundleFile "%s" "%s"\n' "${f%\\*}" "${f##*\\}"; done <<<"$files"
    echo '!macroend'
    echo '; What the record keeps, so that a reinstall and the uninstaller touch only these.'
    echo '!macro RecordBundle'
    while IFS= read -r d; do printf '    !insertmacro RecordBundleFolder "%s"\n' "$d"; done <<<"$folders"
    while IFS= read -r f; do printf '    !insertmacro RecordBundleFile "%s"\n' "$f"; done <<<"$files"
    echo '!macroend'
} >"$work/bundle-files.nsh"

makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DSTAGE="$stage" -DBUNDLE_FILES="$work/bundle-files.nsh" \
    -DOUTFILE="$work/setup.exe" "$nsi" >"$work/makensis.log" 2>&1 \
    || { cat "$work/makensis.log" >&2; fail "makensis failed"; }
mv "$work/setup.exe" "$outFile"
echo "$me: $outFile installs Sorvane.vst3 (files: $(echo "$files" | wc -l)), Sorvane.clap and the renderer"
