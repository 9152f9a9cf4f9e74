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
#
# It also removes what an install or uninstall killed outright (kill -9, a power cut) left in its
# hidden work folders. Once it starts removing, a signal (Ctrl-C, kill) waits until it is done:
# the removal takes a moment, and half of it would leave a bundle a host lists but cannot load.
set -euo pipefail
me=uninstall.sh
# The environment does not steer the commands: CDPATH, or functions it hands down.
unset CDPATH
while read -r _ _ name; do unset -f "$name"; done < <(declare -F)

usage () { echo "$me: usage: ./uninstall.sh [--system]" >&2; exit 2; }
fail () { echo "$me: $*" >&2; exit 1; }
system=0
case $# in
    0) ;;
    1) case $1 in --system) system=1 ;; -h|--help) sed -n '2,13s/^# \{0,1\}//p' "$0"; exit 0 ;; *) echo "$me: unknown argument $1" >&2; usage ;; esac ;;
    *) usage ;;
esac

if [ "$system" -eq 1 ]; then
    vst3=/usr/local/lib/vst3 lv2=/usr/local/lib/lv2 clap=/usr/local/lib/clap bin=/usr/local/bin
    data=/usr/local/share/sorvane
    hint="; --system needs root: sudo ./uninstall.sh --system"
else
    [ -n "${HOME:-}" ] || fail "HOME is not set"
    vst3=$HOME/.vst3 lv2=$HOME/.lv2 clap=$HOME/.clap bin=$HOME/.local/bin data=$HOME/.local/share/sorvane
    hint=""
fi
root=${DESTDIR:-}
declare -A base=([vst3]=$root$vst3 [lv2]=$root$lv2 [clap]=$root$clap [bin]=$root$bin [data]=$root$data)
declare -A itemOf=([vst3]=Sorvane.vst3 [lv2]=Sorvane.lv2 [clap]=Sorvane.clap [bin]=sorvane-render)
# The items that are single files; the others are bundle folders.
declare -A isFile=([clap]=1 [bin]=1)
record=${base[data]}/installed-files
header="sorvane-installed-files 1"

# A signal waits until the end (see above); then the script stops by it.
deadly=(HUP INT QUIT PIPE ALRM TERM USR1 USR2 XCPU XFSZ VTALRM PROF)
pending=""
stopNow () {
    [ -n "$pending" ] || return 0
    echo "$me: stopped by SIG$pending once done" >&2
    trap - EXIT
    case $pending in QUIT|XCPU|XFSZ) ;; *) trap - "$pending"; kill -s "$pending" "$$" ;; esac
    exit $((128 + $(kill -l "$pending")))
}
trap stopNow EXIT
# shellcheck disable=SC2064  # each trap names its own signal
for sig in "${deadly[@]}"; do trap "pending=\${pending:-$sig}" "$sig"; done

# One run at a time, so that no run takes another's work folders for leftovers.
if [ -d "${base[data]}" ]; then
    exec 9<"${base[data]}"
    if command -v flock >/dev/null; then
        flock -n 9 || fail "another install.sh or uninstall.sh is at work on ${base[data]}; nothing removed"
    fi
fi

# Leftovers of a run that was killed outright: the work folders these scripts make, and the
# copies earlier versions of install.sh made beside the items, by mktemp's names. Only a real
# folder or file by such a name goes, never a link nor what it points to; a suffix that reads as
# a word (.Sorvane.lv2.backup) is someone's own name.
declare -A earlier=([vst3]=".Sorvane.vst3 .Sorvane.vst3.old" [lv2]=".Sorvane.lv2 .Sorvane.lv2.old"
                    [clap]="" [bin]=".sorvane-render .sorvane-render.old" [data]=".installed-files")
cleaned=0
cleanLeftovers () {
    local where path name suffix
    for where in vst3 lv2 clap bin data; do
        for path in "${base[$where]}"/.*; do
            name=${path##*/} suffix=${path##*.}
            [[ $suffix =~ ^[A-Za-z0-9]{6}$ ]] || continue
            case " .sorvane-install ${earlier[$where]} " in *" ${name%.*} "*) ;; *) continue ;; esac
            [ "${name%.*}" = .sorvane-install ] || [[ $suffix =~ [A-Z0-9] ]] || continue
            { [ -d "$path" ] || [ -f "$path" ]; } && [ ! -L "$path" ] || continue
            if rm -rf -- "$path"; then cleaned=$((cleaned + 1)); echo "$me: removed $path, left by an interrupted run"
            else failed=1; echo "$me: cannot remove $path, left by an interrupted run$hint" >&2; fi
        done
    done
}

failed=0
if [ ! -e "$record" ] && [ ! -L "$record" ]; then
    cleanLeftovers
    [ "$failed" -eq 0 ] || exit 1
    if [ "$cleaned" -gt 0 ]; then
        echo "$me: nothing installed by install.sh found (no $record); removed only the leftovers above"
    else
        echo "$me: nothing installed by install.sh found (no $record); nothing removed"
    fi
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
        dir) [[ $a =~ ^[1-9][0-9]*$ ]] && [[ $where =~ ^(vst3|lv2|clap|bin|data)$ ]] || fail "$record has a bad line: $kind $where $a $b"
             made+=("$where $a") ;;
        file)
            item=""
            [[ ! $where =~ ^(vst3|lv2|clap|bin)$ ]] || item=${itemOf[$where]}
            # A file item is that one file; a bundle's files lie inside it.
            [ -n "$item" ] && [[ $a =~ ^[0-9a-f]{64}$ ]] && { [ "$b" = "$item" ] || { [ -z "${isFile[$where]:-}" ] && [[ $b == "$item"/* ]]; }; } \
                && [[ /$b/ != *//* && /$b/ != */../* && /$b/ != */./* ]] || fail "$record has a bad line: $kind $where $a $b"
            # The LV2 manifest goes first: without it no host lists the bundle, so a run
            # killed halfway leaves no half of it that a host would take for Sorvane.
            if [ "$b" = Sorvane.lv2/manifest.ttl ]; then files=("$where $a $b" "${files[@]}"); else files+=("$where $a $b"); fi
            while [[ $b == */* ]]; do b=${b%/*}; folders+=("$where $b"); done ;;
        *) fail "$record has a bad line: $kind $where $a $b" ;;
    esac
done <<<"${lines#"$header"}"

cleanLeftovers
removed=0 kept=0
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
        [ -z "${isFile[$where]:-}" ] || echo "$me: removed $target"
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
