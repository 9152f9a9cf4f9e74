#!/usr/bin/env bash
# Removes what install.sh put in place: the files of Sorvane's VST3 and LV2 bundles and
# sorvane-render, as listed in this script, then the bundles' folders once empty. Anything else (other
# plug-ins, files added inside a bundle, the plug-in folders themselves) stays.
#
#   ./uninstall.sh            what ./install.sh installed for you
#   ./uninstall.sh --system   what ./install.sh --system installed (as root)
#
# DESTDIR, when set, is the folder install.sh was given.
set -euo pipefail
me=uninstall.sh

usage () { echo "$me: usage: ./uninstall.sh [--system]" >&2; exit 2; }
system=0
case $# in
    0) ;;
    1) case $1 in --system) system=1 ;; -h|--help) sed -n '2,9s/^# \{0,1\}//p' "$0"; exit 0 ;; *) echo "$me: unknown argument $1" >&2; usage ;; esac ;;
    *) usage ;;
esac

if [ "$system" -eq 1 ]; then
    vst3=/usr/local/lib/vst3 lv2=/usr/local/lib/lv2 bin=/usr/local/bin
else
    [ -n "${HOME:-}" ] || { echo "$me: HOME is not set" >&2; exit 1; }
    vst3=$HOME/.vst3 lv2=$HOME/.lv2 bin=$HOME/.local/bin
fi
root=${DESTDIR:-}

# What install.sh installs: each file, by the folder it went into. Written when the archive is made.
files=$(cat <<'LIST'
@FILES@
LIST
)

removed=0
while read -r where path; do
    case $where in vst3) dir=$vst3 ;; lv2) dir=$lv2 ;; bin) dir=$bin ;; *) continue ;; esac
    target=$root$dir/$path
    if [ -e "$target" ] || [ -L "$target" ]; then
        rm -f "$target" || { echo "$me: cannot remove $target; --system needs root: sudo ./uninstall.sh --system" >&2; exit 1; }
        removed=$((removed + 1))
        [ "$where" != bin ] || echo "$me: removed $target"
    fi
done <<<"$files"

# The bundles' folders, deepest first, where nothing else is left in them.
for bundle in "$root$vst3/Sorvane.vst3" "$root$lv2/Sorvane.lv2"; do
    [ -d "$bundle" ] || continue
    find "$bundle" -depth -type d -empty -delete
    if [ -e "$bundle" ]; then
        echo "$me: kept $bundle: it holds files Sorvane did not install" >&2
    else
        echo "$me: removed $bundle"
    fi
done

if [ "$removed" -eq 0 ]; then
    echo "$me: no file of Sorvane's found under $root$vst3, $root$lv2 or $root$bin"
else
    echo "$me: Sorvane uninstalled ($removed files)"
fi
