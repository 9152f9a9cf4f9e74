#!/usr/bin/env bash
# Installs Sorvane from this folder: the VST3 and LV2 bundles where Linux hosts look for plug-ins,
# and sorvane-render where the shell finds programs. uninstall.sh, beside it, takes them away.
#
#   ./install.sh            for you:       ~/.vst3, ~/.lv2 and ~/.local/bin
#   ./install.sh --system   for everyone:  /usr/local/lib/vst3, /usr/local/lib/lv2 and
#                                          /usr/local/bin (as root, e.g. through sudo)
#   --force                 also replace a Sorvane.vst3, Sorvane.lv2 or sorvane-render that
#                           install.sh did not put there (or that changed since); a link
#                           there is replaced, what it points to is never touched
#
# What it placed (each file with its SHA-256) is recorded in ~/.local/share/sorvane/installed-files
# (--system: /usr/local/share/sorvane/installed-files); uninstall.sh removes only that. Without
# --force it replaces only its own earlier install, and otherwise stops before changing anything.
# DESTDIR, when set, puts everything under that folder instead of / (for packaging and tests).
set -euo pipefail
me=install.sh

usage () { echo "$me: usage: ./install.sh [--system] [--force]" >&2; exit 2; }
fail () { echo "$me: $*" >&2; exit 1; }
system=0 force=0
for arg in "$@"; do
    case $arg in
        --system) system=1 ;;
        --force) force=1 ;;
        -h|--help) sed -n '2,15s/^# \{0,1\}//p' "$0"; exit 0 ;;
        *) echo "$me: unknown argument $arg" >&2; usage ;;
    esac
done

here=$(cd "$(dirname "$0")" && pwd)
for item in Sorvane.vst3 Sorvane.lv2 sorvane-render; do
    [ -e "$here/$item" ] || fail "$item is missing beside install.sh; unpack the whole archive"
done
[ -z "$(find "$here/Sorvane.vst3" "$here/Sorvane.lv2" "$here/sorvane-render" ! -type f ! -type d)" ] \
    || fail "the archive's bundles hold links or special files; unpack the archive afresh"
# Each archive is for one processor (x86_64 or aarch64): on another, hosts could not load the
# plug-ins and the renderer would not start.
kitArch=$(cd "$here/Sorvane.vst3/Contents" && find . -mindepth 1 -maxdepth 1 -type d -name '*-linux' \
              | sed 's|^\./||; s|-linux$||' | sort | tr '\n' ' ')
machine=$(uname -m)
[ -n "$kitArch" ] || fail "the archive's Sorvane.vst3 holds no Linux binary; unpack the whole archive"
[[ " $kitArch" == *" $machine "* ]] \
    || fail "this archive holds Sorvane for ${kitArch% }, and this machine is $machine: download Sorvane's $machine archive; nothing changed"

if [ "$system" -eq 1 ]; then
    vst3=/usr/local/lib/vst3 lv2=/usr/local/lib/lv2 bin=/usr/local/bin data=/usr/local/share/sorvane
    again="sudo ./uninstall.sh --system" hint="; --system needs root: sudo ./install.sh --system"
else
    [ -n "${HOME:-}" ] && [ -d "$HOME" ] || fail "HOME is not set to a folder"
    vst3=$HOME/.vst3 lv2=$HOME/.lv2 bin=$HOME/.local/bin data=$HOME/.local/share/sorvane
    again="./uninstall.sh" hint=""
fi
root=${DESTDIR:-}
declare -A base=([vst3]=$root$vst3 [lv2]=$root$lv2 [bin]=$root$bin [data]=$root$data)
declare -A itemOf=([vst3]=Sorvane.vst3 [lv2]=Sorvane.lv2 [bin]=sorvane-render)
record=${base[data]}/installed-files
header="sorvane-installed-files 1"

# Each folder must exist and be writable, or its nearest existing parent must be.
for where in vst3 lv2 bin data; do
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
                dir:vst3|dir:lv2|dir:bin|dir:data) [[ $a =~ ^[0-9]+$ ]] && levels[$where]=$a || bad=1 ;;
                file:vst3|file:lv2|file:bin)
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
    if [ "$where" = bin ]; then
        [ -f "$path" ] || { echo "it is not a file"; return; }
        [ -n "${sum[bin/sorvane-render]:-}" ] || { echo "install.sh did not put it there"; return; }
        [ "$(sha256sum <"$path" | cut -d' ' -f1)" = "${sum[bin/sorvane-render]}" ] || echo "it changed since install.sh put it there"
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

scratch=$(mktemp -d)
staged=()
cleanUp () { rm -rf -- "$scratch" "${staged[@]}"; }
trap cleanUp EXIT

refused=0
for where in vst3 lv2 bin; do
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
for where in vst3 lv2 bin data; do
    dir=${base[$where]} missing=()
    while [ ! -e "$dir" ] && [ ! -L "$dir" ]; do missing+=("$dir"); dir=${dir%/*}; dir=${dir:-/}; done
    for ((i = ${#missing[@]} - 1; i >= 0; i--)); do
        mkdir -- "${missing[i]}" && chmod 755 -- "${missing[i]}" || fail "cannot make ${missing[i]}"
    done
    [ "${#missing[@]}" -le "${levels[$where]:-0}" ] || levels[$where]=${#missing[@]}
done

# The record, replaced whole (written beside and renamed), after each item is in place.
writeRecord () {
    local tmp where
    tmp=$(mktemp "${base[data]}/.installed-files.XXXXXX")
    {
        echo "$header"
        for where in vst3 lv2 bin data; do
            [ "${levels[$where]:-0}" -eq 0 ] || echo "dir $where ${levels[$where]}"
        done
        printf '%s' "${oldLines[vst3]:-}" "${oldLines[lv2]:-}" "${oldLines[bin]:-}"
    } >"$tmp"
    chmod 644 "$tmp"
    mv -fT -- "$tmp" "$record" || fail "cannot write $record"
}

# Each item is copied beside its place under a fresh name, its modes set, and renamed into place,
# so a host never sees half a bundle and no one else's file is ever in the way.
for where in vst3 lv2 bin; do
    item=${itemOf[$where]} dir=${base[$where]}
    if [ "$where" = bin ]; then
        stage=$(mktemp "$dir/.$item.XXXXXX")
        staged+=("$stage")
        cp -- "$here/$item" "$stage" && chmod 755 "$stage" || fail "cannot copy $item into $dir"
    else
        stage=$(mktemp -d "$dir/.$item.XXXXXX")
        staged+=("$stage")
        cp -R -- "$here/$item/." "$stage/" || fail "cannot copy $item into $dir"
        find "$stage" -type d -exec chmod 755 {} + && find "$stage" -type f -exec chmod 644 {} + \
            || fail "cannot set the modes of $item in $dir"
    fi
    lines=""
    while IFS= read -r -d '' rel; do
        rel=${rel%/}
        lines+="file $where $(sha256sum <"$stage${rel#"$item"}" | cut -d' ' -f1) $rel"$'\n'
    done < <(find "$stage" -type f -printf "$item/%P\\0" | LC_ALL=C sort -z)

    if [ -e "$dir/$item" ] || [ -L "$dir/$item" ]; then
        # The old one goes aside first (a folder cannot be renamed over a folder that has files).
        aside=$(mktemp -d "$dir/.$item.old.XXXXXX")
        staged+=("$aside")
        mv -- "$dir/$item" "$aside/" || fail "cannot move the earlier $dir/$item aside"
    fi
    mv -T -- "$stage" "$dir/$item" || fail "cannot move $item into $dir"
    oldLines[$where]=$lines
    writeRecord
    echo "$me: installed $dir/$item"
done

echo "$me: Sorvane installed; rescan plug-ins in your host. $again removes it."
case ":${PATH:-}:" in
    *":$bin:"*) ;;
    *) echo "$me: note: $bin is not in your PATH; run sorvane-render as $bin/sorvane-render" ;;
esac
