#!/usr/bin/env bash
# Installs Sorvane from this folder: the VST3 and LV2 bundles and Sorvane.clap where Linux hosts
# look for plug-ins, and sorvane-render where the shell finds programs. uninstall.sh, beside it,
# takes them away.
#
#   ./install.sh            for you:       ~/.vst3, ~/.lv2, ~/.clap and ~/.local/bin
#   ./install.sh --system   for everyone:  /usr/local/lib/vst3, /usr/local/lib/lv2,
#                                          /usr/local/lib/clap and /usr/local/bin (as root,
#                                          e.g. through sudo)
#   --force                 also replace a Sorvane.vst3, Sorvane.lv2, Sorvane.clap or
#                           sorvane-render that install.sh did not put there (or that changed
#                           since); a link there is replaced, what it points to is never touched
#
# What it placed (each file with its SHA-256) is recorded in ~/.local/share/sorvane/installed-files
# (--system: /usr/local/share/sorvane/installed-files); uninstall.sh removes only that. Without
# --force it replaces only its own earlier install, and otherwise stops before changing anything.
# DESTDIR, when set, puts everything under that folder instead of / (for packaging and tests).
#
# Each item is copied into a hidden work folder where no host looks and renamed into place, the
# earlier one moved into that work folder first: a host finds the earlier install, the new one, or
# for an instant none, never half of one. A signal that stops a process (Ctrl-C, a closed
# terminal, kill) puts the earlier install and its record back; what a kill -9 or a power cut
# leaves in work folders, this script and uninstall.sh remove on their next run.
set -euo pipefail
me=install.sh
# cd and pwd do just that: CDPATH would send cd elsewhere and make it print where, and functions
# handed down in the environment could stand in for any command.
unset CDPATH
while read -r _ _ name; do unset -f "$name"; done < <(declare -F)

usage () { echo "$me: usage: ./install.sh [--system] [--force]" >&2; exit 2; }
fail () { echo "$me: $*" >&2; exit 1; }
system=0 force=0
for arg in "$@"; do
    case $arg in
        --system) system=1 ;;
        --force) force=1 ;;
        -h|--help) sed -n '2,18s/^# \{0,1\}//p' "$0"; exit 0 ;;
        *) echo "$me: unknown argument $arg" >&2; usage ;;
    esac
done

here=$(cd -P -- "$(dirname -- "$0")" >/dev/null && pwd -P)
for item in Sorvane.vst3 Sorvane.lv2 Sorvane.clap sorvane-render; do
    [ -e "$here/$item" ] || fail "$item is missing beside install.sh; unpack the whole archive"
done
[ -z "$(find "$here/Sorvane.vst3" "$here/Sorvane.lv2" "$here/Sorvane.clap" "$here/sorvane-render" ! -type f ! -type d)" ] \
    && [ -f "$here/Sorvane.clap" ] && [ -f "$here/sorvane-render" ] \
    || fail "the archive's bundles hold links or special files; unpack the archive afresh"
# Each archive is for one processor (x86_64 or aarch64): on another, hosts could not load the
# plug-ins and the renderer would not start.
kitArch=$(cd -P -- "$here/Sorvane.vst3/Contents" >/dev/null && find . -mindepth 1 -maxdepth 1 -type d -name '*-linux' \
              | sed 's|^\./||; s|-linux$||' | sort | tr '\n' ' ')
machine=$(uname -m)
[ -n "$kitArch" ] || fail "the archive's Sorvane.vst3 holds no Linux binary; unpack the whole archive"
[[ " $kitArch" == *" $machine "* ]] \
    || fail "this archive holds Sorvane for ${kitArch% }, and this machine is $machine: download Sorvane's $machine archive; nothing changed"

if [ "$system" -eq 1 ]; then
    vst3=/usr/local/lib/vst3 lv2=/usr/local/lib/lv2 clap=/usr/local/lib/clap bin=/usr/local/bin
    data=/usr/local/share/sorvane
    again="sudo ./uninstall.sh --system" hint="; --system needs root: sudo ./install.sh --system"
else
    [ -n "${HOME:-}" ] && [ -d "$HOME" ] || fail "HOME is not set to a folder"
    vst3=$HOME/.vst3 lv2=$HOME/.lv2 clap=$HOME/.clap bin=$HOME/.local/bin data=$HOME/.local/share/sorvane
    again="./uninstall.sh" hint=""
fi
root=${DESTDIR:-}
declare -A base=([vst3]=$root$vst3 [lv2]=$root$lv2 [clap]=$root$clap [bin]=$root$bin [data]=$root$data)
declare -A itemOf=([vst3]=Sorvane.vst3 [lv2]=Sorvane.lv2 [clap]=Sorvane.clap [bin]=sorvane-render)
# The items that are single files, with their modes; the others are bundle folders.
declare -A fileMode=([clap]=644 [bin]=755)
record=${base[data]}/installed-files
header="sorvane-installed-files 1"

# Each folder must exist and be writable, or its nearest existing parent must be.
for where in vst3 lv2 clap bin data; do
    dir=${base[$where]}
    while [ ! -e "$dir" ] && [ ! -L "$dir" ]; do dir=${dir%/*}; dir=${dir:-/}; done
    [ -d "$dir" ] && [ -w "$dir" ] || fail "cannot write to $dir$hint; nothing changed"
done

# The earlier install's record: the checksum of each file by folder and path, and how many
# levels of each folder it made.
declare -A sum=() folders=() levels=() oldLines=()
bad=0
if [ -L "$record" ] || { [ -e "$record" ] && [ ! -f "$record" ]; }; then
    [ "$force" -eq 1 ] || fail "$record is not a plain file; nothing changed (--force replaces it)"
elif [ -e "$record" ]; then
    if ! lines=$(cat -- "$record") || [ "${lines%%$'\n'*}" != "$header" ]; then
        [ "$force" -eq 1 ] || fail "cannot read $record as install.sh's record; nothing changed (--force replaces it)"
    else
        while read -r kind where a b; do
            case $kind:$where in
                :) ;;
                dir:vst3|dir:lv2|dir:clap|dir:bin|dir:data) [[ $a =~ ^[0-9]+$ ]] && levels[$where]=$a || bad=1 ;;
                file:vst3|file:lv2|file:clap|file:bin)
                    sum[$where/$b]=$a oldLines[$where]+="file $where $a $b"$'\n'
                    while [[ $b == */* ]]; do b=${b%/*}; folders[$where/$b]=1; done ;;
                *) bad=1 ;;
            esac
        done <<<"${lines#*$'\n'}"
        [ "$bad" -eq 0 ] || [ "$force" -eq 1 ] || fail "$record has lines install.sh did not write; nothing changed (--force replaces it)"
    fi
fi

# Why what is at PATH, where ITEM goes, is not install.sh's own unchanged install (nothing when
# it is, or when nothing is there).
foreignReason () {
    local where=$1 path=$2 type rel
    if [ -L "$path" ]; then echo "it is a link"; return; fi
    [ -e "$path" ] || return 0
    if [ -n "${fileMode[$where]:-}" ]; then
        rel=${itemOf[$where]}
        [ -f "$path" ] || { echo "it is not a file"; return; }
        [ -n "${sum[$where/$rel]:-}" ] || { echo "install.sh did not put it there"; return; }
        [ "$(sha256sum <"$path" | cut -d' ' -f1)" = "${sum[$where/$rel]}" ] || echo "it changed since install.sh put it there"
        return
    fi
    [ -d "$path" ] || { echo "it is not a folder"; return; }
    find "$path" -mindepth 1 -printf '%y %P\0' >"$scratch/list" 2>/dev/null || { echo "cannot read all of it"; return; }
    while IFS= read -r -d '' entry; do
        type=${entry%% *} rel=${itemOf[$where]}/${entry#* }
        case $type in
            d) [ -n "${folders[$where/$rel]:-}" ] || { echo "it holds $rel, which install.sh did not put there"; return; } ;;
            f) if [ -z "${sum[$where/$rel]:-}" ]; then echo "it holds $rel, which install.sh did not put there"; return
               elif [ "$(sha256sum <"${base[$where]}/$rel" | cut -d' ' -f1)" != "${sum[$where/$rel]}" ]; then
                   echo "$rel changed since install.sh put it there"; return
               fi ;;
            l) echo "it holds $rel, which is a link"; return ;;
            *) echo "it holds $rel, which is not a plain file"; return ;;
        esac
    done <"$scratch/list"
}

# What this run changed, so that an interrupted one can put the earlier install back: the folders
# it made, its work folders (work[where] holds an item's new copy as new, the earlier one as old,
# or fresh when there was none), whether it wrote the record.
deadly=(HUP INT QUIT PIPE ALRM TERM USR1 USR2 XCPU XFSZ VTALRM PROF)
scratch=$(mktemp -d)
made=() works=() dataWork="" recordTmp="" recordWritten=0 committed=0
declare -A work=()

# Each earlier item returns from its work folder (what stands in its place then is this run's),
# or this run's goes when there was none; then the earlier record.
rollBack () {
    local where w place
    for where in bin clap lv2 vst3; do
        w=${work[$where]:-} place=${base[$where]}/${itemOf[$where]}
        [ -n "$w" ] || continue
        if [ -e "$w/old" ] || [ -L "$w/old" ]; then
            if [ -e "$place" ] || [ -L "$place" ]; then rm -rf -- "$place"; fi
            mv -T -- "$w/old" "$place" || echo "$me: cannot put the earlier $place back; it is in $w/old" >&2
        elif [ -e "$w/fresh" ] && [ ! -e "$w/new" ]; then
            rm -rf -- "$place"
        fi
    done
    [ "$recordWritten" -eq 1 ] || return 0
    if [ -e "$dataWork/record" ] || [ -L "$dataWork/record" ]; then
        mv -fT -- "$dataWork/record" "$record"
    else
        rm -f -- "$record"
    fi
}
finish () {
    trap '' "${deadly[@]}"  # a second signal must not cut the clean-up short
    set +e
    [ "$committed" -eq 1 ] || rollBack
    rm -rf -- "$scratch" "${works[@]}" ${recordTmp:+"$recordTmp"}
    [ "$committed" -eq 1 ] || for ((i = ${#made[@]} - 1; i >= 0; i--)); do rmdir -- "${made[i]}" 2>/dev/null; done
}
stop () {
    finish
    if [ "$committed" -eq 1 ]; then echo "$me: stopped by SIG$1; Sorvane is installed" >&2
    else echo "$me: stopped by SIG$1; nothing changed" >&2; fi
    trap - EXIT
    # Dying by the signal tells a calling shell to stop too; those that dump core end by status.
    case $1 in QUIT|XCPU|XFSZ) ;; *) trap - "$1"; kill -s "$1" "$$" ;; esac
    exit $((128 + $(kill -l "$1")))
}
trap finish EXIT
# shellcheck disable=SC2064  # each trap names its own signal
for sig in "${deadly[@]}"; do trap "stop $sig" "$sig"; done

# Leftovers of a run that was killed outright (kill -9, a crash, a power cut): the work folders
# these scripts make, and the copies earlier versions of install.sh made beside the items, by
# mktemp's names. Only a real folder or file by such a name goes, never a link nor what it
# points to; a suffix that reads as a word (.Sorvane.lv2.backup) is someone's own name.
declare -A earlier=([vst3]=".Sorvane.vst3 .Sorvane.vst3.old" [lv2]=".Sorvane.lv2 .Sorvane.lv2.old"
                    [clap]="" [bin]=".sorvane-render .sorvane-render.old" [data]=".installed-files")
cleanLeftovers () {
    local where path name suffix
    for where in vst3 lv2 clap bin data; do
        for path in "${base[$where]}"/.*; do
            name=${path##*/} suffix=${path##*.}
            [[ $suffix =~ ^[A-Za-z0-9]{6}$ ]] || continue
            case " .sorvane-install ${earlier[$where]} " in *" ${name%.*} "*) ;; *) continue ;; esac
            [ "${name%.*}" = .sorvane-install ] || [[ $suffix =~ [A-Z0-9] ]] || continue
            { [ -d "$path" ] || [ -f "$path" ]; } && [ ! -L "$path" ] || continue
            if rm -rf -- "$path"; then echo "$me: removed $path, left by an interrupted run"
            else echo "$me: cannot remove $path, left by an interrupted run" >&2; fi
        done
    done
}

refused=0
for where in vst3 lv2 clap bin; do
    reason=$(foreignReason "$where" "${base[$where]}/${itemOf[$where]}")
    [ -n "$reason" ] || continue
    if [ "$force" -eq 1 ]; then
        echo "$me: replacing ${base[$where]}/${itemOf[$where]} (--force): $reason"
    else
        echo "$me: will not replace ${base[$where]}/${itemOf[$where]}: $reason" >&2
        refused=1
    fi
done
[ "$refused" -eq 0 ] || fail "nothing changed; move those away, or run again with --force to replace them"

# The folders, and any missing parents, 755 whatever the umask; a folder that exists is left as it is.
for where in vst3 lv2 clap bin data; do
    dir=${base[$where]} missing=()
    while [ ! -e "$dir" ] && [ ! -L "$dir" ]; do missing+=("$dir"); dir=${dir%/*}; dir=${dir:-/}; done
    for ((i = ${#missing[@]} - 1; i >= 0; i--)); do
        mkdir -- "${missing[i]}" && made+=("${missing[i]}") && chmod 755 -- "${missing[i]}" \
            || fail "cannot make ${missing[i]}; nothing changed"
    done
    [ "${#missing[@]}" -le "${levels[$where]:-0}" ] || levels[$where]=${#missing[@]}
done

# One run at a time, so that no run takes another's work folders for leftovers.
exec 9<"${base[data]}"
if command -v flock >/dev/null; then
    flock -n 9 || fail "another install.sh or uninstall.sh is at work on ${base[data]}; nothing changed"
fi
cleanLeftovers

# The work folders. One in the data folder, where no host looks, keeps the earlier record and, as a
# rename cannot cross filesystems, the items whose folders are on the data folder's filesystem.
# An item whose folder is elsewhere (a link to another disk) gets a hidden work folder in that
# folder, where its copy sits one level down under a name no host takes for a plug-in: LV2 hosts
# load each folder there that holds a manifest.ttl, VST3 and CLAP hosts any *.vst3 or *.clap at
# any depth.
dataWork=$(mktemp -d "${base[data]}/.sorvane-install.XXXXXX") || fail "cannot write to ${base[data]}; nothing changed"
works+=("$dataWork")
if [ -e "$record" ] || [ -L "$record" ]; then
    cp -PpR -- "$record" "$dataWork/record" || fail "cannot copy $record; nothing changed"
fi
dataDevice=$(stat -L -c %d -- "${base[data]}")
for where in vst3 lv2 clap bin; do
    if [ "$(stat -L -c %d -- "${base[$where]}")" = "$dataDevice" ]; then
        mkdir -- "$dataWork/$where" || fail "cannot write to $dataWork; nothing changed"
        work[$where]=$dataWork/$where
    else
        work[$where]=$(mktemp -d "${base[$where]}/.sorvane-install.XXXXXX") \
            || fail "cannot write to ${base[$where]}; nothing changed"
        works+=("${work[$where]}")
    fi
done

# The record, replaced whole (written beside and renamed), after each item is in place.
writeRecord () {
    local where
    recordTmp=$(mktemp "${base[data]}/.installed-files.XXXXXX")
    {
        echo "$header"
        for where in vst3 lv2 clap bin data; do
            [ "${levels[$where]:-0}" -eq 0 ] || echo "dir $where ${levels[$where]}"
        done
        printf '%s' "${oldLines[vst3]:-}" "${oldLines[lv2]:-}" "${oldLines[clap]:-}" "${oldLines[bin]:-}"
    } >"$recordTmp"
    chmod 644 "$recordTmp"
    recordWritten=1
    mv -fT -- "$recordTmp" "$record" || fail "cannot write $record; nothing changed"
    recordTmp=""
}

# Each item is copied into its work folder, its modes set, and renamed into place, the earlier one
# moved into the work folder just before: between those two renames a host finds no Sorvane, never
# half of one, and no one else's file is ever in the way.
for where in vst3 lv2 clap bin; do
    item=${itemOf[$where]} dir=${base[$where]} w=${work[$where]}
    place=$dir/$item stage=$w/new
    if [ -n "${fileMode[$where]:-}" ]; then
        cp -- "$here/$item" "$stage" && chmod "${fileMode[$where]}" "$stage" || fail "cannot copy $item into $w; nothing changed"
    else
        mkdir -- "$stage" && cp -R -- "$here/$item/." "$stage/" || fail "cannot copy $item into $w; nothing changed"
        find "$stage" -type d -exec chmod 755 {} + && find "$stage" -type f -exec chmod 644 {} + \
            || fail "cannot set the modes of $item in $w; nothing changed"
    fi
    lines=""
    while IFS= read -r -d '' rel; do
        rel=${rel%/}
        lines+="file $where $(sha256sum <"$stage${rel#"$item"}" | cut -d' ' -f1) $rel"$'\n'
    done < <(find "$stage" -type f -printf "$item/%P\\0" | LC_ALL=C sort -z)

    if [ -e "$place" ] || [ -L "$place" ]; then
        # Aside first: a folder cannot be renamed over a folder that has files.
        mv -T -- "$place" "$w/old" || fail "cannot move the earlier $place aside; nothing changed"
    else
        : >"$w/fresh"
    fi
    mv -T -- "$stage" "$place" || fail "cannot move $item into $dir; nothing changed"
    oldLines[$where]=$lines
    writeRecord
    echo "$me: installed $place"
done
committed=1

echo "$me: Sorvane installed; rescan plug-ins in your host. $again removes it."
case ":${PATH:-}:" in
    *":$bin:"*) ;;
    *) echo "$me: note: $bin is not in your PATH; run sorvane-render as $bin/sorvane-render" ;;
esac
# CLAP names ~/.clap and /usr/lib/clap (which is the package manager's) as the folders hosts
# search; /usr/local/lib/clap only some hosts search by themselves.
if [ "$system" -eq 1 ]; then
    case ":${CLAP_PATH:-}:" in
        *":$clap:"*) ;;
        *) echo "$me: note: a CLAP host that does not list Sorvane finds it with CLAP_PATH=$clap in its environment, or by adding $clap to its plug-in folders" ;;
    esac
fi
