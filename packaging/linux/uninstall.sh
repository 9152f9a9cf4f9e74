#!/usr/bin/env bash
# Removes what install.sh put in place, as its record lists it (~/.local/share/sorvane/installed-files,
# or /usr/local/share/sorvane/installed-files with --system): each file that is still the one
# installed (same SHA-256, a plain file, reached through no link), then the bundles' folders and
# any folder install.sh made, once empty. Everything else stays: other plug-ins, files added or
# changed inside a bundle, links (never followed), and what is kept is named.
#
#   ./uninstall.sh            what ./install.sh installed for you
#   ./uninstall.sh --system   what ./install.sh --system installed (as root)
#
# With no record it removes nothing and says so (exit 0). It exits 1 when something could not
# be read or removed; the record then stays, so a second run finishes the job.
# DESTDIR, when set, is the folder install.sh was given.
set -euo pipefail
me=uninstall.sh

usage () { echo "$me: usage: ./uninstall.sh [--system]" >&2; exit 2; }
fail () { echo "$me: $*" >&2; exit 1; }
system=0
case $# in
    0) ;;
    1) case $1 in --system) system=1 ;; -h|--help) sed -n '2,13s/^# \{0,1\}//p' "$0"; exit 0 ;; *) echo "$me: unknown argument $1" >&2; usage ;; esac ;;
    *) usage ;;
esac

if [ "$system" -eq 1 ]; then
    vst3=/usr/local/lib/vst3 lv2=/usr/local/lib/lv2 bin=/usr/local/bin data=/usr/local/share/sorvane
    hint="; --system needs root: sudo ./uninstall.sh --system"
else
    [ -n "${HOME:-}" ] || fail "HOME is not set"
    vst3=$HOME/.vst3 lv2=$HOME/.lv2 bin=$HOME/.local/bin data=$HOME/.local/share/sorvane
    hint=""
fi
root=${DESTDIR:-}
declare -A base=([vst3]=$root$vst3 [lv2]=$root$lv2 [bin]=$root$bin [data]=$root$data)
declare -A itemOf=([vst3]=Sorvane.vst3 [lv2]=Sorvane.lv2 [bin]=sorvane-render)
record=${base[data]}/installed-files
header="sorvane-installed-files 1"

if [ ! -e "$record" ] && [ ! -L "$record" ]; then
    echo "$me: nothing installed by install.sh found (no $record); nothing removed"
    exit 0
fi
[ -f "$record" ] && [ ! -L "$record" ] || fail "$record is not a plain file; nothing removed"
lines=$(cat -- "$record") || fail "cannot read $record$hint; nothing removed"
[ "${lines%%$'\n'*}" = "$header" ] || fail "$record is not install.sh's record; nothing removed"

# The record, checked whole before anything goes: each path stays inside its own bundle.
files=() folders=() made=()
while read -r kind where a b; do
    case $kind in
        "") ;;
        dir) [[ $a =~ ^[1-9][0-9]*$ ]] && [[ $where =~ ^(vst3|lv2|bin|data)$ ]] || fail "$record has a bad line: $kind $where $a $b"
             made+=("$where $a") ;;
        file)
            item=""
            [[ ! $where =~ ^(vst3|lv2|bin)$ ]] || item=${itemOf[$where]}
            [ -n "$item" ] && [[ $a =~ ^[0-9a-f]{64}$ ]] && { [ "$b" = "$item" ] || [[ $b == "$item"/* ]]; } \
                && [[ /$b/ != *//* && /$b/ != */../* && /$b/ != */./* ]] || fail "$record has a bad line: $kind $where $a $b"
            files+=("$where $a $b")
            while [[ $b == */* ]]; do b=${b%/*}; folders+=("$where $b"); done ;;
        *) fail "$record has a bad line: $kind $where $a $b" ;;
    esac
done <<<"${lines#"$header"}"

removed=0 kept=0 failed=0
declare -A told=() left=()
keep () { left[$where]=1; [ -n "${told[$1]:-}" ] || { kept=$((kept + 1)); echo "$me: kept $1: $2"; }; told[$1]=1; }
trouble () { left[$where]=1 failed=1; echo "$me: $*" >&2; }
files () { if [ "$1" -eq 1 ]; then echo "1 file"; else echo "$1 files"; fi; }

for entry in "${files[@]}"; do
    read -r where sum rel <<<"$entry"
    dir=${base[$where]} path=$rel on=""
    # No link on the way: the bundle and each folder in it must be a real folder.
    while [[ $path == */* ]]; do
        on=${on:+$on/}${path%%/*} path=${path#*/}
        if [ -L "$dir/$on" ]; then keep "$dir/$on" "a link, not what install.sh made; nothing behind it touched"; continue 2; fi
    done
    target=$dir/$rel
    if [ -L "$target" ]; then keep "$target" "a link, not what install.sh put there"; continue; fi
    [ -e "$target" ] || continue
    [ -f "$target" ] || { keep "$target" "not a plain file; install.sh did not put it there"; continue; }
    now=$(sha256sum <"$target" | cut -d' ' -f1) || { trouble "cannot read $target$hint"; continue; }
    [ "$now" = "$sum" ] || { keep "$target" "it changed since install.sh put it there"; continue; }
    if message=$(rm -f -- "$target" 2>&1); then
        removed=$((removed + 1))
        [ "$where" != bin ] || echo "$me: removed $target"
    else
        trouble "cannot remove $target: ${message##*: }$hint"
    fi
done

# A folder goes only when it is a real folder and empty; deepest first.
removeIfEmpty () {
    local path=$1 message entries
    [ -d "$path" ] && [ ! -L "$path" ] || return 1
    entries=$(ls -A -- "$path" 2>&1) || { trouble "cannot read $path: ${entries##*: }$hint"; return 1; }
    [ -z "$entries" ] || return 1
    message=$(rmdir -- "$path" 2>&1) || { trouble "cannot remove the empty folder $path: ${message##*: }$hint"; return 1; }
}
if [ "${#folders[@]}" -gt 0 ]; then
    while read -r where rel; do
        path=${base[$where]}/$rel
        if [ -L "$path" ]; then keep "$path" "a link, not what install.sh made; nothing behind it touched"
        elif removeIfEmpty "$path"; then [ "$rel" != "${itemOf[$where]}" ] || echo "$me: removed $path"
        elif [ -d "$path" ] && [ "$rel" = "${itemOf[$where]}" ] && [ -z "${left[$where]:-}" ]; then
            keep "$path" "it holds things install.sh did not put there"
        elif [ -d "$path" ] && [ "$rel" = "${itemOf[$where]}" ]; then
            echo "$me: kept $path: what is named above is still in it"
        fi
    done < <(printf '%s\n' "${folders[@]}" | LC_ALL=C sort -ru)
fi

if [ "$failed" -eq 1 ]; then
    fail "could not remove all of Sorvane ($(files "$removed") removed); $record stays for another run"
fi
rm -f -- "$record" || fail "cannot remove $record"
# The folders install.sh made, as far up as it made them, while they are empty; in the reverse
# of the order they were made, as later ones (~/.local/share) may sit in earlier ones (~/.local).
for ((m = ${#made[@]} - 1; m >= 0; m--)); do
    read -r where count <<<"${made[m]}"
    path=${base[$where]}
    for ((i = 0; i < count; i++)); do
        removeIfEmpty "$path" || break
        path=${path%/*}
    done
done
[ "$failed" -eq 0 ] || exit 1

if [ "$kept" -gt 0 ]; then
    echo "$me: Sorvane uninstalled: $(files "$removed") removed; what is kept above was not install.sh's to remove"
else
    echo "$me: Sorvane uninstalled ($(files "$removed") removed)"
fi
